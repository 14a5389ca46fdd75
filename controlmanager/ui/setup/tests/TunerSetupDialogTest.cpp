/*
 * Tests the Tuner Setup dialog. It covers the region choice (the "other" radio is checked when the
 * device is set to Europe), the auto-mute switch, and twelve presets. Each preset has its own
 * group box holding a name field, a frequency field and AM/FM radios. FM words show as MHz with
 * two decimals and AM words as kHz. On OK each frequency is checked against the chosen region; a
 * refusal shows a message and leaves the offending field focused with its text selected.
 */
#include "SetupTestSupport.h"

#include "designer/setup/TunerSetupDialog.h"
#include "model/Tuner.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

namespace kv::designer::setup::test {
namespace {

using model::amPresetWord;
using model::fmPresetWord;

// Groups are numbered from 1, so `number` 1 reaches presetNames[0] and presetFrequencies[0]. The
// result is nullptr if there is no such group.
template <class T>
T* preset(QDialog& dialog, int number, const char* name) {
    auto* group = dialog.findChild<QGroupBox*>(QStringLiteral("preset%1").arg(number));
    return group ? group->findChild<T*>(name) : nullptr;
}

class TunerSetupDialogTest : public SetupDialogTest {};

TEST_F(TunerSetupDialogTest, ShowsPresetsWithTheirUnits) {
    auto doc = document(model::kDeviceTypeMZA1, [](model::DeviceData& d) {
        d.tunerEurope = true;
        d.autoMute = true;
        d.presetNames[0] = "Jazz";
        // fmPresetWord(10110) shows as "101.10", in hundredths of a MHz, while amPresetWord(1008)
        // shows as "1008".
        d.presetFrequencies[0] = fmPresetWord(10110);
        d.presetFrequencies[1] = amPresetWord(1008);
    });
    TunerSetupDialog dialog(*doc, nullptr, &settings());
    open(dialog);
    EXPECT_EQ(dialog.windowTitle(), "Tuner Setup");
    EXPECT_TRUE(dialog.findChild<QRadioButton*>("other")->isChecked());
    EXPECT_TRUE(dialog.findChild<QCheckBox*>("autoMute")->isChecked());
    EXPECT_EQ(dialog.findChild<QGroupBox*>("preset12")->title(), "Preset 12");
    EXPECT_EQ(preset<QLineEdit>(dialog, 1, "name")->text(), "Jazz");
    EXPECT_EQ(preset<QLineEdit>(dialog, 1, "frequency")->text(), "101.10");
    EXPECT_TRUE(preset<QRadioButton>(dialog, 1, "fm")->isChecked());
    EXPECT_EQ(preset<QLineEdit>(dialog, 2, "frequency")->text(), "1008");
    EXPECT_TRUE(preset<QRadioButton>(dialog, 2, "am")->isChecked());
    // An empty preset has a blank frequency and neither unit checked.
    EXPECT_EQ(preset<QLineEdit>(dialog, 3, "frequency")->text(), "");
    EXPECT_FALSE(preset<QRadioButton>(dialog, 3, "am")->isChecked());
    EXPECT_FALSE(preset<QRadioButton>(dialog, 3, "fm")->isChecked());
}

TEST_F(TunerSetupDialogTest, OkStoresTypedPresets) {
    auto doc = document(model::kDeviceTypeMZA1, [](model::DeviceData& d) {
        d.presetNames[11] = "Old";
        d.presetFrequencies[11] = amPresetWord(600);
    });
    TunerSetupDialog dialog(*doc, nullptr, &settings());
    open(dialog);
    click(dialog.findChild<QRadioButton*>("other"));
    // "101.1" is stored as fmPresetWord(10110) and "531" as amPresetWord(531). "101" becomes
    // "101.0" once FM is clicked and is stored as 10100.
    retype(preset<QLineEdit>(dialog, 1, "name"), "News");
    retype(preset<QLineEdit>(dialog, 1, "frequency"), "101.1");
    EXPECT_TRUE(preset<QRadioButton>(dialog, 1, "fm")->isChecked());  // the unit follows the typing
    retype(preset<QLineEdit>(dialog, 2, "frequency"), "531");
    EXPECT_TRUE(preset<QRadioButton>(dialog, 2, "am")->isChecked());
    retype(preset<QLineEdit>(dialog, 3, "frequency"), "101");
    click(preset<QRadioButton>(dialog, 3, "fm"));  // meant as MHz
    EXPECT_EQ(preset<QLineEdit>(dialog, 3, "frequency")->text(), "101.0");
    // Clearing a frequency stores word 0 but leaves the preset's name ("Old") as it was.
    retype(preset<QLineEdit>(dialog, 12, "frequency"), "");  // clears the preset
    click(dialog.findChild<QCheckBox*>("autoMute"));
    pressOk(dialog);

    ASSERT_EQ(dialog.result(), QDialog::Accepted) << (shown().empty() ? "" : shown()[0].what());
    const model::TunerSetup t = doc->tunerSetup();
    EXPECT_TRUE(t.europe);
    EXPECT_TRUE(t.autoMute);
    EXPECT_EQ(t.presetNames[0], "News");
    EXPECT_EQ(t.presetWords[0], fmPresetWord(10110));
    EXPECT_EQ(t.presetWords[1], amPresetWord(531));
    EXPECT_EQ(t.presetWords[2], fmPresetWord(10100));
    EXPECT_EQ(t.presetWords[11], 0);
    EXPECT_EQ(t.presetNames[11], "Old");
    EXPECT_TRUE(doc->modified());
}

TEST_F(TunerSetupDialogTest, PresetOutOfBandIsRefusedAndFocused) {
    // Each case gives the preset, the typed text, whether Europe is chosen first, and the message
    // id and text that OK must raise.
    struct Case {
        const char* what;
        int presetNumber;
        QString typed;
        bool chooseOther;
        int message;
        const char* text;
    };
    const Case cases[] = {
        {"FM off the raster", 4, "101.15", false, 21401,
         "101.15 in preset 4 is not a valid FM frequency for North America."},
        {"AM beyond the band", 9, "1710", false, 21402, "1710 in preset 9 is not a valid AM frequency for North America."},
        {"zero AM", 1, "0", true, 21402, "0 in preset 1 is not a valid AM frequency for Europe."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = document(model::kDeviceTypeMZA1);
        const auto before = bytes(*doc);
        TunerSetupDialog dialog(*doc, nullptr, &settings());
        // The recorded messages pile up across cases in the same fixture, so each case counts only
        // the ones it adds.
        const std::size_t seen = shown().size();
        open(dialog);
        if (c.chooseOther) click(dialog.findChild<QRadioButton*>("other"));
        auto* field = preset<QLineEdit>(dialog, c.presetNumber, "frequency");
        retype(field, c.typed);
        pressOk(dialog);
        ASSERT_EQ(shown().size(), seen + 1);
        EXPECT_EQ(shown().back().id(), c.message);
        EXPECT_STREQ(shown().back().what(), c.text);
        // A refusal keeps the dialog open, focuses the field, selects its whole text and writes
        // nothing.
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.focusWidget(), field);
        EXPECT_EQ(field->selectedText(), c.typed);
        EXPECT_EQ(bytes(*doc), before);
    }
}

// The check runs on stored presets too, not only on edited ones. Switching to Europe makes OK
// refuse preset 7, at 530 kHz, while preset 8 passes.
TEST_F(TunerSetupDialogTest, ChangingTheRegionChecksTheStoredPresets) {
    // 530 kHz lies on the North American AM raster, not on the European one;
    // 101.00 MHz on the European FM raster only.
    auto doc = document(model::kDeviceTypeMZA1, [](model::DeviceData& d) {
        d.presetFrequencies[6] = amPresetWord(530);
        d.presetFrequencies[7] = fmPresetWord(10100);
    });
    {
        // Untouched, the stored presets are accepted as they are.
        TunerSetupDialog dialog(*doc, nullptr, &settings());
        open(dialog);
        pressOk(dialog);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        // An untouched dialog accepts its stored presets and writes nothing.
        EXPECT_FALSE(doc->modified());
    }
    TunerSetupDialog dialog(*doc, nullptr, &settings());
    open(dialog);
    click(dialog.findChild<QRadioButton*>("other"));
    pressOk(dialog);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].id(), 21402);
    EXPECT_STREQ(shown()[0].what(), "530 in preset 7 is not a valid AM frequency for Europe.");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.focusWidget(), preset<QLineEdit>(dialog, 7, "frequency"));
    // The refused OK left the region unchanged in the document.
    EXPECT_FALSE(doc->tunerSetup().europe);

    // Moved onto the European raster, it goes through.
    retype(preset<QLineEdit>(dialog, 7, "frequency"), "531");
    pressOk(dialog);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(doc->tunerSetup().europe);
    EXPECT_EQ(doc->tunerSetup().presetWords[6], amPresetWord(531));
    // Preset 8 is kept as stored, since it was valid in the new region.
    EXPECT_EQ(doc->tunerSetup().presetWords[7], fmPresetWord(10100));
}

TEST_F(TunerSetupDialogTest, CancelWritesNothing) {
    auto doc = document(model::kDeviceTypeMZA1);
    const auto before = bytes(*doc);
    TunerSetupDialog dialog(*doc, nullptr, &settings());
    open(dialog);
    click(dialog.findChild<QRadioButton*>("other"));
    retype(preset<QLineEdit>(dialog, 2, "frequency"), "99.5");
    retype(preset<QLineEdit>(dialog, 2, "name"), "Pop");
    pressCancel(dialog);
    EXPECT_EQ(bytes(*doc), before);
    EXPECT_FALSE(doc->modified());
}

}  // namespace
}  // namespace kv::designer::setup::test
