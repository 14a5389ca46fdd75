// "Source Setup": a sheet of four tabs, one per source -- "Source 1 /
// Internal Tuner" on a controller (its first source is the built-in tuner),
// "Source 1" on a keypad, then "Source 2" ... "Source 4". Each tab has
// "Source Name:", an editable list offering the stock names (designer/setup/
// SetupTexts.h) in which any name of up to 63 characters may be typed and is
// stored as typed, and "Volume Offset:", a slider from -10 to +10 in steps
// of 1. OK writes each source that changed; a stored offset outside the
// slider's range survives while its tab is left as it was.
//
// Controls are named for tests and tools: the pages "source1" ... "source4",
// in each "name" (the list) and "volumeOffset".
//
// Threads: the interface thread only.
#pragma once

#include "designer/setup/SetupDialog.h"

#include <array>

class QComboBox;
class QSlider;
class QTabWidget;

namespace kv::designer::setup {

class SourceSetupDialog : public SetupDialog {
    Q_OBJECT
public:
    explicit SourceSetupDialog(model::DeviceDocument& document, QWidget* parent = nullptr,
                               desktop::Settings* settings = nullptr);

    QTabWidget* tabs() const { return tabs_; }

protected:
    bool commit() override;

private:
    struct SourcePage {
        model::SourceSetup shown;  // the document's source when the dialog opened
        QComboBox* name = nullptr;
        QSlider* volumeOffset = nullptr;
    };
    QWidget* buildPage(SourcePage& page);

    QTabWidget* tabs_;
    std::array<SourcePage, model::kSourceCount> pages_;
};

}  // namespace kv::designer::setup
