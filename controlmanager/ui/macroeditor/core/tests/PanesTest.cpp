/*
 * Checks the widget-free pane logic of the macro editor: which step types are offered, which
 * choices each pane fills its lists from, and how each pane's values are parsed, validated and
 * built into an edit step. Each built step is checked through model::stepText. Refused input must
 * surface as a MessageError (or the Rs232EntryError form) carrying a message id; RS-232 errors
 * also carry the caret offset where parsing stopped. The helpers flatten choice lists to their
 * texts or item data so a whole list compares in one assertion.
 */
#include "designer/macroeditor/MacroEditorMessages.h"
#include "designer/macroeditor/Panes.h"

#include <gtest/gtest.h>

namespace kv::designer::macroeditor {
namespace {

// Each entry's sortedLabel, which the expectations below show as the two-digit sort number
// followed by the name, e.g. "04Stop Macro".
std::vector<std::string> names(const std::vector<StepTypeEntry>& types) {
    std::vector<std::string> out;
    for (const auto& t : types) out.push_back(t.sortedLabel());
    return out;
}

// Item data in list order; the expected lists below are compared against this rather than against
// the shown texts.
std::vector<int> itemData(const std::vector<Choice>& list) {
    std::vector<int> out;
    for (const auto& c : list) out.push_back(c.data);
    return out;
}

std::vector<std::string> texts(const std::vector<Choice>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.text);
    return out;
}

TEST(StepTypes, ListedBySortNumberWithDirectEntryOnlyInEngineeringMode) {
    // Sort number 02 is the only gap in the normal list; engineering mode fills it with direct
    // entry, which is why the expected list gets it inserted at position 2.
    const std::vector<std::string> normal = {"00Command from Library", "01Time Delay", "03Toggle IR Code",
                                             "04Stop Macro", "05RS-232 Command", "06Repeat Steps",
                                             "07Status Test", "08Internal Command"};
    EXPECT_EQ(names(offeredStepTypes(false)), normal);
    auto engineering = normal;
    engineering.insert(engineering.begin() + 2, "02Direct Command Entry");
    EXPECT_EQ(names(offeredStepTypes(true)), engineering);
    // The table holds all nine types in its own order, not sort order: entry 1 is Internal
    // Command, whose sort number is 08.
    EXPECT_EQ(stepTypeTable().size(), 9u);
    EXPECT_EQ(stepTypeTable()[1].name(), "Internal Command");
}

TEST(InternalPane, EachFunctionRefillsZoneAndValueListsWithTheirItemData) {
    struct Case {
        const char* function;
        std::vector<int> zones;  // empty: list disabled
        std::vector<int> values;
    };
    // withAll differs from plain only by 255 in second place; the check after the loop shows that
    // entry's text is "All Zones".
    const std::vector<int> plain = {253, 254, 0, 1, 2, 3, 4, 5};
    const std::vector<int> withAll = {253, 255, 254, 0, 1, 2, 3, 4, 5};
    // Tuner values: presets 0..11, seven further codes, then 0x80 + preset for 0..11, so 0x8B is
    // the last of them.
    std::vector<int> tuner;
    for (int p = 0; p < 12; ++p) tuner.push_back(p);
    for (int v : {0x22, 0x20, 0x21, 0x24, 0x23, 0x28, 0x27}) tuner.push_back(v);
    for (int p = 0; p < 12; ++p) tuner.push_back(0x80 + p);
    const std::vector<Case> cases = {
        {"Volume", plain, {0x83, 0x84}},
        {"Source", plain, {0, 1, 2, 3}},
        {"Tuner Control", {}, tuner},
        {"Mute", plain, {2, 1, 0}},
        {"Power Off", withAll, {}},
        {"Bass", plain, {0x83, 0x84, 0}},
        {"Treble", plain, {0x83, 0x84, 0}},
        {"Balance", plain, {0x83, 0x84, 0}},
        {"Paging Volume", plain, {0x83, 0x84}},
        {"Lock Zone", withAll, {0, 1}},
    };
    // Functions are listed in display order, not by item data; the MZA1 offers ten, with Tuner
    // Control (data 9) third.
    InternalPane pane(model::kDeviceTypeMZA1);
    ASSERT_EQ(texts(pane.functions).size(), cases.size());
    EXPECT_EQ(itemData(pane.functions), (std::vector<int>{2, 1, 9, 7, 8, 3, 4, 5, 6, 11}));
    EXPECT_EQ(itemData(pane.units), (std::vector<int>{255, 0, 1, 2, 3}));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].function);
        // Non-zero selections are set first so each case proves chooseFunction resets them: to 0
        // for a filled list, to -1 for an empty one.
        pane.zone = 3;
        pane.value = 1;
        pane.chooseFunction(int(i));
        EXPECT_EQ(pane.functions[i].text, cases[i].function);
        EXPECT_EQ(itemData(pane.zones), cases[i].zones);
        EXPECT_EQ(itemData(pane.values), cases[i].values);
        EXPECT_EQ(pane.zone, cases[i].zones.empty() ? -1 : 0);
        EXPECT_EQ(pane.value, cases[i].values.empty() ? -1 : 0);
        // Every function's default selection must build without throwing.
        EXPECT_NO_THROW(pane.build());
    }
    EXPECT_EQ(texts(internalValueChoices(5)), (std::vector<std::string>{"Step Right", "Step Left", "Reset to 0"}));
    EXPECT_EQ(texts(pane.zones)[1], "All Zones");  // Lock Zone, last chosen

    // The keypad has no tuner.
    InternalPane keypad(model::kDeviceTypeK2210);
    // The same order with data 9, Tuner Control, left out.
    EXPECT_EQ(itemData(keypad.functions), (std::vector<int>{2, 1, 7, 8, 3, 4, 5, 6, 11}));
}

TEST(InternalPane, BuildsTheStepOfItsSelectionAndReadsOneBack) {
    InternalPane pane(model::kDeviceTypeMZA1);
    // select takes item data, not indexes: function 7 (Mute), unit 255, zone 254 and value 2,
    // which stepText names This Unit, Party Mode and Toggle; it returns false for a value the
    // lists do not offer, as with 0x25 below.
    ASSERT_TRUE(pane.select(7, 255, 254, 2));
    const model::EditStep step = pane.build();
    EXPECT_EQ(model::stepText(step).first, "[This Unit] [Party Mode] Mute Toggle");
    EXPECT_EQ(InternalPane::fromStep(step, model::kDeviceTypeMZA1).value, pane.value);
    // A tuner command keeps "this zone" in the zone byte its list cannot set.
    ASSERT_TRUE(pane.select(9, 1, 0, 0x8B));
    const model::EditStep tuner = pane.build();
    EXPECT_EQ(tuner.data[2], model::kZoneThis);
    EXPECT_EQ(model::stepText(tuner).first, "[Unit 2] Store current frequency in tuner preset 12");
    EXPECT_FALSE(pane.select(9, 0, 0, 0x25));  // a scan is not offered
    // unit is an index into the five-entry units list, so 9 is out of range and build refuses it.
    pane.unit = 9;
    EXPECT_THROW(pane.build(), MessageError);
}

TEST(IrOutput, DefaultPortFollowsTheFrontPanelKey) {
    struct Case {
        std::uint32_t groupKey, slot;
        int port;
    };
    // slot = key + 1 (+ 76 for the next page of keys)
    const Case cases[] = {{254, 5, 1},  {254, 9, 1},   {254, 25, 1},  {254, 6, 2},   {254, 26, 2},  {254, 42, 2},
                          {254, 7, 3},  {254, 43, 3},  {254, 58, 3},  {254, 8, 4},   {254, 59, 4},  {254, 76, 4},
                          {254, 1, 1},  {254, 4, 1},   {254, 77, 1},  {254, 81, 1},  {254, 82, 2},  {254, 152, 4},
                          {0, 6, 1},    {3, 43, 1}};
    // With group key 254, slots 6, 7 and 8 give ports 2, 3 and 4; 26 and 42 give 2, 43 and 58 give
    // 3, 59 and 76 give 4; other slots give 1. A slot above 76 repeats the first page: 82 = 76 + 6
    // gives 2 and 152 = 76 + 76 gives 4. The other group keys here give port 1.
    for (const auto& c : cases)
        EXPECT_EQ(defaultIrPort(c.groupKey, c.slot), c.port) << c.groupKey << "/" << c.slot;
    EXPECT_EQ(texts(irOutputChoices()), (std::vector<std::string>{"Port 1", "Port 2", "Port 3", "Port 4"}));
}

TEST(DelayPane, ParsesSecondsAndTenthsWithinItsRange) {
    struct Case {
        const char* text;
        int tenths;  // 0: refused
    } cases[] = {{"0.1", 1}, {"2.5", 25}, {"2", 20}, {".5", 5}, {" 240.0 ", 2400}, {"3.50", 35},
                 {"0", 0},   {"0.0", 0},  {"240.1", 0}, {"2.55", 0}, {"abc", 0}, {"", 0}, {"1.2.3", 0}, {"-1", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A tenths value of 0 marks refusal, so "0" and "0.0" are expected to throw rather than
        // parse to zero.
        if (c.tenths) {
            EXPECT_EQ(parseDelay(c.text), c.tenths);
        } else {
            try {
                parseDelay(c.text);
                ADD_FAILURE() << "accepted";
            } catch (const MessageError& e) {
                EXPECT_EQ(e.id(), kMsgDelayRange);
                // Every refusal reports the same message naming the allowed range, whether the
                // text is too large, has two decimals, is junk, empty or negative.
                EXPECT_NE(std::string(e.what()).find("0.1 and 240.0"), std::string::npos) << e.what();
            }
        }
    }
    EXPECT_EQ(formatDelay(25), "2.5");
    EXPECT_EQ(model::stepText(DelayPane{2400}.build()).first, "Pause for 240.0 seconds");
    // build checks the range again, so a pane set directly to 2401 tenths is refused.
    EXPECT_THROW(DelayPane{2401}.build(), MessageError);
}

TEST(Rs232Pane, EntryErrorsCarryTheirMessageAndCaretOffset) {
    struct Case {
        std::string text;
        bool hex;
        int message;
        std::size_t offset;
    };
    // Offsets index the entered text: in AB\xG1 offset 4 is the G, in AB\d25 offset 6 is its end,
    // and the length cases stop at 60 characters, or 120 digits in hex mode.
    const std::vector<Case> cases = {
        {"AB\\xG1", false, 21450, 4},  {"AB\\d256", false, 21454, 4}, {"AB\\d25", false, 21451, 6},
        {"A\\q", false, 21452, 2},      {std::string(61, 'x'), false, 21453, 60},
        {std::string(122, '1'), true, 21453, 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Rs232Pane pane;
        pane.text = c.text;
        pane.hex = c.hex;
        try {
            pane.build();
            ADD_FAILURE() << "built";
        } catch (const Rs232EntryError& e) {
            EXPECT_EQ(e.id(), c.message);
            EXPECT_EQ(e.offset(), c.offset);
        }
    }
}

TEST(Rs232Pane, HexSwitchRewritesTheTextOnlyWhenItParses) {
    Rs232Pane pane;
    pane.text = "AB\\r\\n";
    // A, B, CR and LF as space-separated ASCII hex bytes.
    pane.setHex(true);
    EXPECT_EQ(pane.text, "41 42 0D 0A");
    pane.text += " 00";
    // Back in text mode, CR and LF return as escapes and the appended 00 as \x00.
    pane.setHex(false);
    EXPECT_EQ(pane.text, "AB\\r\\n\\x00");
    EXPECT_FALSE(pane.hex);

    pane.text = "bad \\q";
    // A failed switch throws and leaves both the text and the hex flag as they were.
    EXPECT_THROW(pane.setHex(true), Rs232EntryError);
    EXPECT_FALSE(pane.hex);
    EXPECT_EQ(pane.text, "bad \\q");

    pane.text = "";
    try {
        pane.build();
        ADD_FAILURE();
    } catch (const MessageError& e) {
        EXPECT_EQ(e.id(), kMsgRs232Empty);
    }

    pane.text = "PWR\\r";
    pane.baudIndex = 10;
    // Framing is stored as the choice's item data, not its index.
    pane.framing = std::uint8_t(formatChoices()[3].data);  // 8E2
    const model::EditStep step = pane.build();
    EXPECT_EQ(model::stepText(step), (std::pair<std::string, std::string>{"Serial Port (115200 8E2):", "PWR\\r"}));
    EXPECT_EQ(formatChoices().size(), 20u);
    EXPECT_EQ(baudRateChoices().front().text, "110");
    ASSERT_EQ(escapeMenu().size(), 6u);
    EXPECT_EQ(escapeMenu()[5].insert, "\\\\");
}

TEST(DirectPane, TakesOneOrTwoHexDigitsPerByte) {
    DirectPane pane;
    pane.fields = {"0b", "1", "FF", "00", "7f", "a", "10"};
    // Single digits are padded to two and lowercase letters are shown in uppercase.
    EXPECT_EQ(model::stepText(pane.build()).first, "Command Bytes: 0B 01 FF 00 7F 0A 10");
    // An empty field, three digits, a non-hex digit and a leading space are each refused; the
    // message names the one-based field, so index 4 is Byte 5.
    for (const char* bad : {"", "123", "g0", " 1"}) {
        pane.fields[4] = bad;
        try {
            pane.build();
            ADD_FAILURE() << bad;
        } catch (const MessageError& e) {
            EXPECT_EQ(e.id(), kMsgDirectByte);
            EXPECT_NE(std::string(e.what()).find("Byte 5"), std::string::npos);
        }
    }
}

TEST(RepeatPane, ModesAndCountLimits) {
    struct Case {
        std::uint8_t mode;
        int count;
        const char* text;  // nullptr: refused
    } cases[] = {{1, 0, "Repeat until button is released"}, {2, 0, "Repeat until button is pressed"},
                 {4, 0, "Repeat Forever"}, {3, 1, "Repeat 1 time"}, {3, 60, "Repeat 60 times"},
                 {3, 0, nullptr}, {3, 61, nullptr}, {5, 2, nullptr}};
    for (const auto& c : cases) {
        // Modes 1, 2 and 4 ignore the count, even 0; only mode 3 needs a count from 1 to 60, and
        // mode 5 is refused.
        const RepeatPane pane{c.mode, c.count};
        if (c.text)
            EXPECT_EQ(model::stepText(pane.build()).first, c.text);
        else
            EXPECT_THROW(pane.build(), MessageError) << int(c.mode) << " " << c.count;
    }
    EXPECT_EQ(itemData(statusConditionChoices()), (std::vector<int>{1, 2, 3, 4, 10, 11, 12, 15}));
    // Condition 5 is not among the offered status conditions, so build refuses it.
    EXPECT_THROW(StatusTestPane{5}.build(), MessageError);
}

}  // namespace
}  // namespace kv::designer::macroeditor
