// "Zone Setup": a sheet of six tabs, "Zone 1" ... "Zone 6", each bound to its
// zone record and zone name: "&Name:", "Allow pa&ging in this zone", "Allow
// &party mode in this zone", and the sliders "Default &Volume:", "&Maximum
// Volume:", "P&age Volume:" (0 to 60), "&Bass:", "&Treble:" (-8 to +8) and
// "Ba&lance:" (-10 to +10, left to right), all in steps of 1. OK writes each
// zone whose page the user changed, as the page shows it (one announced
// change per zone, which the keypad view follows). A stored value outside
// its slider's range is shown at the nearest end; it survives as long as its
// zone's page is left as it was.
//
// Controls are named for tests and tools: the pages "zone1" ... "zone6",
// in each "name", "paging", "partyMode", "defaultVolume", "maximumVolume",
// "pagingVolume", "bass", "treble", "balance".
//
// Threads: the interface thread only.
#pragma once

#include "designer/setup/SetupDialog.h"

#include <array>

class QCheckBox;
class QLineEdit;
class QSlider;
class QTabWidget;

namespace kv::designer::setup {

class ZoneSetupDialog : public SetupDialog {
    Q_OBJECT
public:
    explicit ZoneSetupDialog(model::DeviceDocument& document, QWidget* parent = nullptr,
                             desktop::Settings* settings = nullptr);

    QTabWidget* tabs() const { return tabs_; }

protected:
    bool commit() override;

private:
    struct ZonePage {
        model::ZoneSetup shown;  // the document's zone when the dialog opened
        QLineEdit* name = nullptr;
        QCheckBox* paging = nullptr;
        QCheckBox* partyMode = nullptr;
        QSlider* defaultVolume = nullptr;
        QSlider* maximumVolume = nullptr;
        QSlider* pagingVolume = nullptr;
        QSlider* bass = nullptr;
        QSlider* treble = nullptr;
        QSlider* balance = nullptr;
    };
    QWidget* buildPage(ZonePage& page);
    // The zone as entered; throws MessageError for a name that cannot be stored.
    static model::ZoneSetup entered(const ZonePage& page);

    QTabWidget* tabs_;
    std::array<ZonePage, model::kZoneCount> pages_;
};

}  // namespace kv::designer::setup
