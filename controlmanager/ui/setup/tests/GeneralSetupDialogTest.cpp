#include "SetupTestSupport.h"

#include "designer/setup/GeneralSetupDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include <functional>

namespace kv::designer::setup::test {
namespace {

using model::GeneralSetup;

class GeneralSetupDialogTest : public SetupDialogTest {};

TEST_F(GeneralSetupDialogTest, ShowsTheDeviceAndHidesTheFrontPanelOnAKeypad) {
    auto controller = document(model::kDeviceTypeMZA1, [](model::DeviceData& d) {
        d.frontPanelIrZone = 2;
        d.paging = false;
        d.unitId = 3;
    });
    GeneralSetupDialog dialog(*controller, nullptr, &settings());
    open(dialog);
    auto* zone = dialog.findChild<QComboBox*>("frontPanelIrZone");
    auto* unit = dialog.findChild<QComboBox*>("unitId");
    ASSERT_TRUE(zone && unit);
    EXPECT_EQ(dialog.windowTitle(), "General Setup");
    EXPECT_TRUE(zone->isVisible());
    EXPECT_EQ(zone->count(), 7);
    EXPECT_EQ(zone->itemText(0), "<none>");
    EXPECT_EQ(zone->itemText(6), "Zone 6");
    EXPECT_EQ(zone->currentText(), "Zone 3");
    EXPECT_FALSE(dialog.findChild<QCheckBox*>("paging")->isChecked());
    // Four unit ids are listed, 1 to 4. A stored 3 shows as "4".
    EXPECT_EQ(unit->count(), 4);
    EXPECT_EQ(unit->currentText(), "4");

    auto keypad = document(model::kDeviceTypeK2210);
    GeneralSetupDialog keypadDialog(*keypad, nullptr, &settings());
    open(keypadDialog);
    EXPECT_FALSE(keypadDialog.findChild<QComboBox*>("frontPanelIrZone")->isVisible());
    // On a keypad the whole front-panel row is hidden, its label included, while the unit id row
    // stays visible.
    for (auto* label : keypadDialog.findChildren<QLabel*>())
        EXPECT_FALSE(label->isVisible() && label->text().startsWith("Front panel")) << "front panel label shown";
    EXPECT_TRUE(keypadDialog.findChild<QComboBox*>("unitId")->isVisible());
}

TEST_F(GeneralSetupDialogTest, OkWritesWhatWasEntered) {
    struct Case {
        const char* what;
        int storedZone, storedUnit;
        std::function<void(GeneralSetupDialog&)> enter;
        // The fields are, in order, the front-panel IR zone, paging and unit id, as the cases
        // below show.
        GeneralSetup expected;
    };
    auto zone = [](const char* text) {
        return [text](GeneralSetupDialog& d) { choose(d.findChild<QComboBox*>("frontPanelIrZone"), text); };
    };
    auto togglePaging = [](GeneralSetupDialog& d) {
        click(d.findChild<QCheckBox*>("paging"));
    };
    // A stored zone of 9 lies past the six zones, so OK writes -1. A unit id of 200 has no valid
    // form, so OK writes 0.
    const Case cases[] = {
        {"<none> stores -1", 0, 0, zone("<none>"), {-1, true, 0}},
        {"last zone", 0, 0, zone("Zone 6"), {5, true, 0}},
        {"unit id from its row", 0, 0, [](GeneralSetupDialog& d) { choose(d.findChild<QComboBox*>("unitId"), "4"); },
         {0, true, 3}},
        {"paging off", 0, 0, togglePaging, {0, false, 0}},
        // The list offers 1-4; a stored 8 (id 7) is the device's and stays.
        {"unit id beyond the list kept", 1, 7, togglePaging, {1, false, 7}},
        // Nothing selected and nothing valid stored: 0.
        {"invalid unit id stores 0", 1, 200, togglePaging, {1, false, 0}},
        {"invalid zone stores none", 9, 1, togglePaging, {-1, false, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh document, so the cases do not affect one another.
        auto doc = document(model::kDeviceTypeMZA1, [&](model::DeviceData& d) {
            d.frontPanelIrZone = c.storedZone;
            d.unitId = c.storedUnit;
        });
        GeneralSetupDialog dialog(*doc, nullptr, &settings());
        open(dialog);
        c.enter(dialog);
        pressOk(dialog);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(doc->generalSetup(), c.expected);
        // Every case changes something, so the document is marked modified each time.
        EXPECT_TRUE(doc->modified());
    }
    // No case made the dialog show a message.
    EXPECT_TRUE(shown().empty());
}

TEST_F(GeneralSetupDialogTest, UnitIdBeyondTheListIsShownAndKeptWhenUntouched) {
    auto doc = document(model::kDeviceTypeMZA1, [](model::DeviceData& d) { d.unitId = 7; });
    GeneralSetupDialog dialog(*doc, nullptr, &settings());
    open(dialog);
    auto* unit = dialog.findChild<QComboBox*>("unitId");
    // Id 7 has no row, so nothing is selected and the placeholder "8" shows it. Pressing OK
    // untouched keeps 7 and leaves the document unmodified.
    EXPECT_EQ(unit->currentIndex(), -1);
    EXPECT_EQ(unit->placeholderText(), "8");
    pressOk(dialog);
    EXPECT_EQ(doc->generalSetup().unitId, 7);
    EXPECT_FALSE(doc->modified());
}

TEST_F(GeneralSetupDialogTest, CancelWritesNothing) {
    auto doc = document(model::kDeviceTypeMZA1);
    const auto before = bytes(*doc);
    GeneralSetupDialog dialog(*doc, nullptr, &settings());
    open(dialog);
    choose(dialog.findChild<QComboBox*>("frontPanelIrZone"), "<none>");
    choose(dialog.findChild<QComboBox*>("unitId"), "3");
    click(dialog.findChild<QCheckBox*>("paging"));
    pressCancel(dialog);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // bytes compares the whole serialized device, not just the fields the dialog edits.
    EXPECT_EQ(bytes(*doc), before);
    EXPECT_FALSE(doc->modified());
}

}  // namespace
}  // namespace kv::designer::setup::test
