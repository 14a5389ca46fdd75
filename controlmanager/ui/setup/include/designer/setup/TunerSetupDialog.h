// "Tuner Setup" (the controller's built-in tuner): "Tuner &Mode:" with
// "North &America" and "&Other" (the region messages call "Europe"), twelve
// groups "Preset 1" ... "Preset 12", each with "Name:", "Frequency:" and the
// units "kHz AM" / "MHz FM", and "Enable Tuner Auto-Mute".
//
// Frequencies. A stored preset is shown as "101.10" (FM, MHz) or "1010" (AM,
// kHz) with its unit checked; an unset one as an empty field. A typed
// frequency with a decimal point is FM, one without is AM, and the unit
// follows the typing; choosing the other unit converts the text ("101"
// becomes "101.0", "101.1" becomes "101"). On OK every preset must lie in
// the band of the chosen region, on its raster (model/Tuner.h): a preset that
// does not is refused with 21401 (FM) or 21402 (AM), and the dialog stays
// open with that preset's frequency selected. A field left as it was shown
// keeps the stored word exactly.
//
// Controls are named for tests and tools: "northAmerica", "other",
// "autoMute", and the groups "preset1" ... "preset12", in each "name",
// "frequency", "am" and "fm".
//
// Threads: the interface thread only.
#pragma once

#include "designer/setup/SetupDialog.h"

#include <array>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;

namespace kv::designer::setup {

class TunerSetupDialog : public SetupDialog {
    Q_OBJECT
public:
    explicit TunerSetupDialog(model::DeviceDocument& document, QWidget* parent = nullptr,
                              desktop::Settings* settings = nullptr);

protected:
    bool commit() override;

private:
    struct PresetGroup {
        QLineEdit* name = nullptr;
        QLineEdit* frequency = nullptr;
        QRadioButton* am = nullptr;
        QRadioButton* fm = nullptr;
        QButtonGroup* unit = nullptr;
        QString shownFrequency;
    };
    QGroupBox* buildPreset(int index);
    void showUnitOf(PresetGroup& preset);
    void convertTo(PresetGroup& preset, bool fm);

    model::TunerSetup shown_;  // the document's tuner when the dialog opened
    QRadioButton* northAmerica_;
    QRadioButton* other_;
    QCheckBox* autoMute_;
    std::array<PresetGroup, model::kPresetCount> presets_;
};

}  // namespace kv::designer::setup
