// "General Setup": the settings that affect the entire unit -- the zone whose
// commands the front panel's IR receiver gives (controller only; the list and
// its label are hidden for a keypad), whether the page trigger input may
// start page mode, and the unit id.
//
// Lists: "Front panel IR receiver controls:" offers "<none>", "Zone 1" ...
// "Zone 6" (list index = stored zone + 1, "<none>" stores -1); "Unit ID:"
// offers "1" ... "4" (list index = stored id). A stored unit id the list
// does not offer (the device allows 0-9) is shown as its number in grey with
// no entry selected and is kept on OK unless the user picks an entry; with
// no entry selected and no valid id stored, OK stores 0. A stored front-panel
// zone outside -1..5 is likewise shown unselected and stored as -1 (none).
//
// Threads: the interface thread only.
#pragma once

#include "designer/setup/SetupDialog.h"

class QCheckBox;
class QComboBox;
class QLabel;

namespace kv::designer::setup {

class GeneralSetupDialog : public SetupDialog {
    Q_OBJECT
public:
    explicit GeneralSetupDialog(model::DeviceDocument& document, QWidget* parent = nullptr,
                                desktop::Settings* settings = nullptr);

    // The setup OK would write, from the controls and what they were given.
    model::GeneralSetup enteredSetup() const;

protected:
    bool commit() override;

private:
    model::GeneralSetup shown_;  // the document's setup when the dialog opened
    QLabel* frontPanelLabel_;
    QComboBox* frontPanel_;
    QCheckBox* paging_;
    QComboBox* unitId_;
};

}  // namespace kv::designer::setup
