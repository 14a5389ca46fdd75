// Small pieces the setup dialogs build their pages from (private to the
// module).
#pragma once

#include <QString>

#include <string>
#include <string_view>

class QGridLayout;
class QLabel;
class QSlider;
class QWidget;

namespace kv::designer::setup {

// A stored Windows-1252 text as the widgets show it.
QString shownText(const std::string& stored);

// What to store for a text field: the stored bytes when the field still shows
// what it was given (so a name the widgets cannot show exactly survives an
// untouched OK), else the typed text in Windows-1252. Throws MessageError for
// a character that cannot be stored.
std::string storedText(const QString& typed, const std::string& stored, std::string_view what);

// One slider row of a grid: the label (its buddy the slider), the lowest
// value's text, the slider, the highest value's text and a read-out of the
// current value made by `readout`. Returns the slider, named `name`.
QSlider* addSliderRow(QGridLayout* grid, int row, const QString& label, const char* name, int low, int high,
                      const QString& lowText, const QString& highText, QString (*readout)(int));

// The name a screen reader gives a control labelled `label`: without the
// mnemonic marker and the closing colon ("&Bass:" -> "Bass").
QString accessibleLabel(QString label);

}  // namespace kv::designer::setup
