/*
 * Tests the Zone Setup and Source Setup dialogs. Each zone or source has its own tab, and widgets
 * are found by the page's object name ("zone3", "source2") and then by the child's name. The tests
 * check that OK writes only the edited zones or sources, with one change event each. They also
 * check that a stored value beyond a slider's range survives until its zone is edited, that a name
 * that cannot be stored keeps the dialog open with nothing written, and that Cancel writes
 * nothing.
 */
#include "SetupTestSupport.h"

#include "designer/setup/SourceSetupDialog.h"
#include "designer/setup/ZoneSetupDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTabWidget>

namespace kv::designer::setup::test {
namespace {

using model::DeviceChange;
using model::DeviceChangeEvent;

template <class T>
T* in(QDialog& dialog, const char* page, const char* name) {
    QWidget* p = dialog.findChild<QWidget*>(page);
    // Returns nullptr when no page has that object name.
    if (!p) return nullptr;
    return p->findChild<T*>(name);
}

void recordChanges(model::DeviceDocument& doc, std::vector<DeviceChangeEvent>& events) {
    // The subscriber holds `events` by reference, so the vector must stay alive while the document
    // can still notify.
    doc.subscribe([&events](const DeviceChangeEvent& e) { events.push_back(e); });
}

class ZoneSetupDialogTest : public SetupDialogTest {};

TEST_F(ZoneSetupDialogTest, ShowsEachZoneOnItsTab) {
    auto doc = document(model::kDeviceTypeMZA1, [](model::DeviceData& d) {
        d.zoneNames[4] = "Patio";
        // d.zones[4] is shown on the page named "zone5".
        d.zones[4] = {.defaultVolume = 25, .pagingVolume = 40, .maximumVolume = 55, .bass = -3, .treble = 8,
                      .balance = -10, .partyMode = 0, .paging = 1};
    });
    ZoneSetupDialog dialog(*doc, nullptr, &settings());
    open(dialog);
    ASSERT_EQ(dialog.tabs()->count(), 6);
    EXPECT_EQ(dialog.tabs()->tabText(0), "Zone 1");
    EXPECT_EQ(dialog.tabs()->tabText(5), "Zone 6");
    EXPECT_EQ(in<QLineEdit>(dialog, "zone1", "name")->text(), "Zone 1");
    EXPECT_EQ(in<QLineEdit>(dialog, "zone5", "name")->text(), "Patio");
    EXPECT_EQ(in<QSlider>(dialog, "zone5", "defaultVolume")->value(), 25);
    EXPECT_EQ(in<QSlider>(dialog, "zone5", "maximumVolume")->value(), 55);
    EXPECT_EQ(in<QSlider>(dialog, "zone5", "pagingVolume")->value(), 40);
    EXPECT_EQ(in<QSlider>(dialog, "zone5", "bass")->value(), -3);
    EXPECT_EQ(in<QSlider>(dialog, "zone5", "treble")->value(), 8);
    EXPECT_EQ(in<QSlider>(dialog, "zone5", "balance")->value(), -10);
    EXPECT_EQ(in<QLabel>(dialog, "zone5", "balanceValue")->text(), "10 Left");
    EXPECT_FALSE(in<QCheckBox>(dialog, "zone5", "partyMode")->isChecked());
    EXPECT_TRUE(in<QCheckBox>(dialog, "zone5", "paging")->isChecked());

    struct Range {
        const char* slider;
        int low, high;
    };
    // The ranges checked here are the same ones asShown clamps to, each moving in steps of 1.
    for (Range r : {Range{"defaultVolume", 0, 60}, Range{"maximumVolume", 0, 60}, Range{"pagingVolume", 0, 60},
                    Range{"bass", -8, 8}, Range{"treble", -8, 8}, Range{"balance", -10, 10}}) {
        auto* s = in<QSlider>(dialog, "zone2", r.slider);
        EXPECT_EQ(s->minimum(), r.low) << r.slider;
        EXPECT_EQ(s->maximum(), r.high) << r.slider;
        EXPECT_EQ(s->singleStep(), 1) << r.slider;
    }
}

// Zone 3 is tab index 2 and is made current so its widgets can take clicks and keys. Home moves
// the maximum volume to its minimum of 0, Right raises bass one step from 0 to 1, and End moves
// balance to its maximum of 10. The expected value starts from a default ZoneSetup, so the new
// device's zone 3 must match that default apart from these edits.
TEST_F(ZoneSetupDialogTest, OkWritesTheChangedZonesOnly) {
    auto doc = document(model::kDeviceTypeMZA1);
    std::vector<DeviceChangeEvent> events;
    recordChanges(*doc, events);
    ZoneSetupDialog dialog(*doc, nullptr, &settings());
    open(dialog);
    dialog.tabs()->setCurrentIndex(2);
    retype(in<QLineEdit>(dialog, "zone3", "name"), "Kitchen");
    click(in<QCheckBox>(dialog, "zone3", "partyMode"));
    QTest::keyClick(in<QSlider>(dialog, "zone3", "maximumVolume"), Qt::Key_Home);
    QTest::keyClick(in<QSlider>(dialog, "zone3", "bass"), Qt::Key_Right);
    QTest::keyClick(in<QSlider>(dialog, "zone3", "balance"), Qt::Key_End);
    pressOk(dialog);

    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    model::ZoneSetup expected;
    expected.name = "Kitchen";
    expected.settings.partyMode = 0;
    expected.settings.maximumVolume = 0;
    expected.settings.bass = 1;
    expected.settings.balance = 10;
    EXPECT_EQ(doc->zoneSetup(2), expected);
    // The five untouched zones raise no events.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, DeviceChange::ZoneSetup);
    EXPECT_EQ(events[0].index, 2);
    EXPECT_TRUE(doc->modified());
}

// A bass of 12 lies beyond the ±8 slider and shows as 8. Zone 1 is left alone, so it keeps 12.
// Zone 2 is renamed, so it is written with 8.
TEST_F(ZoneSetupDialogTest, StoredValueBeyondASliderSurvivesUntilItsZoneIsChanged) {
    auto doc = document(model::kDeviceTypeMZA1, [](model::DeviceData& d) {
        d.zones[0].bass = 12;
        d.zones[1].bass = 12;
    });
    ZoneSetupDialog dialog(*doc, nullptr, &settings());
    open(dialog);
    EXPECT_EQ(in<QSlider>(dialog, "zone1", "bass")->value(), 8);
    retype(in<QLineEdit>(dialog, "zone2", "name"), "Den");
    pressOk(dialog);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(doc->zoneSetup(0).settings.bass, 12);  // untouched
    EXPECT_EQ(doc->zoneSetup(1).settings.bass, 8);   // written as shown
    EXPECT_EQ(doc->zoneSetup(1).name, "Den");
}

TEST_F(ZoneSetupDialogTest, CancelWritesNothing) {
    auto doc = document(model::kDeviceTypeK2210);
    const auto before = bytes(*doc);
    ZoneSetupDialog dialog(*doc, nullptr, &settings());
    open(dialog);
    retype(in<QLineEdit>(dialog, "zone1", "name"), "Hall");
    QTest::keyClick(in<QSlider>(dialog, "zone1", "treble"), Qt::Key_End);
    pressCancel(dialog);
    EXPECT_EQ(bytes(*doc), before);
    EXPECT_FALSE(doc->modified());
}

// Zone 1 holds a valid change, but zone 4 fails during the check phase, before anything is
// written. Zone 4 is tab index 3, which becomes current and takes focus.
TEST_F(ZoneSetupDialogTest, NameThatCannotBeStoredKeepsTheDialogOpen) {
    auto doc = document(model::kDeviceTypeMZA1);
    const auto before = bytes(*doc);
    ZoneSetupDialog dialog(*doc, nullptr, &settings());
    open(dialog);
    retype(in<QLineEdit>(dialog, "zone1", "name"), "Den");
    auto* bad = in<QLineEdit>(dialog, "zone4", "name");
    bad->setText(QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC"));  // no Windows-1252 form
    pressOk(dialog);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.tabs()->currentIndex(), 3);
    EXPECT_EQ(dialog.focusWidget(), bad);
    EXPECT_EQ(bytes(*doc), before);  // zone 1 not written either
}

class SourceSetupDialogTest : public SetupDialogTest {};

// The name list holds 91 stock names, with "<blank>" last. Only the controller's first tab carries
// "Internal Tuner". A stored name missing from the list shows as typed text.
TEST_F(SourceSetupDialogTest, TabsListsAndValues) {
    auto controller = document(model::kDeviceTypeMZA1, [](model::DeviceData& d) {
        d.sourceNames[1] = "SAT";
        d.sourceNames[2] = "Turntable";
        d.sourceVolumeOffsets[2] = -4;
    });
    SourceSetupDialog dialog(*controller, nullptr, &settings());
    open(dialog);
    ASSERT_EQ(dialog.tabs()->count(), 4);
    EXPECT_EQ(dialog.tabs()->tabText(0), "Source 1 / Internal Tuner");
    EXPECT_EQ(dialog.tabs()->tabText(3), "Source 4");
    auto* list = in<QComboBox>(dialog, "source1", "name");
    ASSERT_EQ(list->count(), 91);
    EXPECT_EQ(list->itemText(0), "ALARM");
    EXPECT_EQ(list->itemText(59), "TUNER");
    EXPECT_EQ(list->itemText(73), "DVD/CD");
    EXPECT_EQ(list->itemText(82), "iPOD");
    EXPECT_EQ(list->itemText(90), "<blank>");
    EXPECT_EQ(list->currentText(), "TUNER");
    EXPECT_EQ(in<QComboBox>(dialog, "source2", "name")->currentIndex(), 51);  // "SAT"
    EXPECT_EQ(in<QComboBox>(dialog, "source3", "name")->currentText(), "Turntable");
    EXPECT_EQ(in<QSlider>(dialog, "source3", "volumeOffset")->value(), -4);
    EXPECT_EQ(in<QSlider>(dialog, "source3", "volumeOffset")->minimum(), -10);
    EXPECT_EQ(in<QSlider>(dialog, "source3", "volumeOffset")->maximum(), 10);

    auto keypad = document(model::kDeviceTypeK2210);
    SourceSetupDialog keypadDialog(*keypad, nullptr, &settings());
    // The keypad dialog is never opened, because tab titles already exist once it is constructed.
    EXPECT_EQ(keypadDialog.tabs()->tabText(0), "Source 1");
    EXPECT_EQ(keypadDialog.tabs()->tabText(1), "Source 2");
}

// Source 2 takes a name picked from the list and source 4 one typed into the editable list, with
// its offset sent to -10 by Home. Only those two sources are written, in that order, and the typed
// name is not added to the stock list.
TEST_F(SourceSetupDialogTest, OkStoresTypedAndChosenNames) {
    auto doc = document(model::kDeviceTypeMZA1);
    std::vector<DeviceChangeEvent> events;
    recordChanges(*doc, events);
    SourceSetupDialog dialog(*doc, nullptr, &settings());
    open(dialog);
    dialog.tabs()->setCurrentIndex(1);
    choose(in<QComboBox>(dialog, "source2", "name"), "DVD/CD");
    dialog.tabs()->setCurrentIndex(3);
    auto* typed = in<QComboBox>(dialog, "source4", "name");
    retype(typed->lineEdit(), "Turntable");
    QTest::keyClick(in<QSlider>(dialog, "source4", "volumeOffset"), Qt::Key_Home);
    pressOk(dialog);

    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(doc->sourceSetup(0), (model::SourceSetup{"TUNER", 0}));
    EXPECT_EQ(doc->sourceSetup(1), (model::SourceSetup{"DVD/CD", 0}));
    // An untouched source 3 reads back as "<blank>".
    EXPECT_EQ(doc->sourceSetup(2), (model::SourceSetup{"<blank>", 0}));
    EXPECT_EQ(doc->sourceSetup(3), (model::SourceSetup{"Turntable", -10}));
    EXPECT_EQ(typed->count(), 91);  // the typed name did not join the stock list
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].index, 1);
    EXPECT_EQ(events[1].index, 3);
    EXPECT_TRUE(doc->modified());
}

TEST_F(SourceSetupDialogTest, CancelWritesNothing) {
    auto doc = document(model::kDeviceTypeK2210);
    const auto before = bytes(*doc);
    SourceSetupDialog dialog(*doc, nullptr, &settings());
    open(dialog);
    // The name is typed into the list's line edit, the same way a user would type it.
    retype(in<QComboBox>(dialog, "source1", "name")->lineEdit(), "RADIO");
    QTest::keyClick(in<QSlider>(dialog, "source2", "volumeOffset"), Qt::Key_End);
    pressCancel(dialog);
    EXPECT_EQ(bytes(*doc), before);
    EXPECT_FALSE(doc->modified());
}

}  // namespace
}  // namespace kv::designer::setup::test
