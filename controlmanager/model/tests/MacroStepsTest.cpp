/*
 * Exercises the conversion between a stored Macro, whose block heads carry counts of the stored
 * steps they enclose, and the editing list, where each entry's level shows the nesting and
 * unstored Else and End markers close the blocks. Table cases build lists with listOf and store
 * them with macroFromEditList. They compare the kind and first five data bytes of each step
 * through storedShape. They then convert back with editListFromMacro and require the same kinds
 * and levels and an identical re-stored Macro. Further tests cover library steps, kinds the editor
 * has no form for, damaged counts, and the display text from stepText.
 */
#include "model/MacroSteps.h"

#include <gtest/gtest.h>

namespace kv::model {
namespace {

// Builds a library code object with fixed timing and naming fields. Only the function name and
// port mask vary, so two calls with the same arguments give equal objects.
CodeObject irCode(const std::string& function, std::uint8_t portMask = 1) {
    CodeObject c;
    c.period = 26316;
    c.categoryCount = 2;
    c.repeatStart = 2;
    c.repeatLength = 2;
    c.portMask = portMask;
    c.codeKind = 1;
    c.manufacturer = "Acme";
    c.type = "TV";
    c.model = "T 100";
    c.function = function;
    c.code = {0x60, 0xF0, 0x00, 0xA0, 0xFB, 0x00, 1, 2, 1, 2};
    return c;
}

// Builds a list from (level, step) pairs.
EditList listOf(std::initializer_list<std::pair<int, EditStep>> entries) {
    EditList l;
    // Each pair is taken by value, so setting the level changes only the copy pushed into the
    // list.
    for (auto [level, s] : entries) {
        s.level = level;
        l.push_back(s);
    }
    return l;
}
// Kind and level of each entry, e.g. "7@0 2@1 10@1".
std::string shape(const EditList& l) {
    std::string out;
    // Each entry adds its numeric kind, '@', its level and a trailing space. Two lists give the
    // same string only when they have the same length and every entry agrees in kind and level.
    for (const auto& s : l) out += std::to_string(int(s.kind)) + "@" + std::to_string(s.level) + " ";
    return out;
}
// Markers are created at level 0 here; listOf then gives them the level each case lists them with.
EditStep end() { return EditStep::marker(EditKind::End, 0); }
EditStep els() { return EditStep::marker(EditKind::Else, 0); }

// Collects, for each of the count stored steps, the kind followed by data bytes 0 to 4, which hold
// the block counts the cases check. It assumes every step's data has at least five bytes.
std::vector<std::vector<std::uint8_t>> storedShape(const Macro& m) {
    std::vector<std::vector<std::uint8_t>> out;
    for (int i = 0; i < m.count; ++i) {
        std::vector<std::uint8_t> row{std::uint8_t(m.steps[std::size_t(i)].kind)};
        row.insert(row.end(), m.steps[std::size_t(i)].data.begin(), m.steps[std::size_t(i)].data.begin() + 5);
        out.push_back(row);
    }
    return out;
}

// A stored block head counts every stored step inside it, nested ones included, while End and Else
// markers add nothing. In the first case the repeat row {9, 3, 2, 3} holds the kind, the mode
// given as kRepeatCount, the count 2, and the three steps inside it: the toggle and its two codes.
// The toggle row then holds 2.
TEST(MacroSteps, BlockCountsFollowTheNesting) {
    struct Case {
        const char* what;
        EditList list;
        std::vector<std::vector<std::uint8_t>> stored;  // kind, data bytes 0-4
    };
    // For a status test, byte 4 counts the steps inside and byte 5 those before the Else. In the
    // second case {10, 10, 253, 0, 3, 2} means three steps inside (two delays and the Stop) with
    // two before the Else, and the final delay at level 0 lies outside. In the last case the delay
    // ends both repeats and the test's first branch at once, so the inner repeat counts 1, the
    // outer 2, and the test 4 with 3 before its Else.
    const Case cases[] = {
        {"repeat holding a toggle of two codes counts 3",
         listOf({{0, EditStep::repeat(kRepeatCount, 2)},
                 {1, EditStep::toggle()},
                 {2, EditStep::library(irCode("On"))},
                 {2, EditStep::library(irCode("Off"))},
                 {2, end()},
                 {1, end()}}),
         {{9, 3, 2, 3, 0, 0}, {6, 2, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}}},
        {"status test with two before its Else and one after",
         listOf({{0, EditStep::statusTest(10)},
                 {1, EditStep::delay(1, 0)},
                 {1, EditStep::stop()},
                 {1, els()},
                 {1, EditStep::delay(0, 5)},
                 {1, end()},
                 {0, EditStep::delay(2, 0)}}),
         {{10, 10, 253, 0, 3, 2}, {3, 1, 0, 0, 0, 0}, {7, 0, 0, 0, 0, 0}, {3, 0, 5, 0, 0, 0}, {3, 2, 0, 0, 0, 0}}},
        {"empty blocks and an Else right after the head",
         listOf({{0, EditStep::toggle()},
                 {1, end()},
                 {0, EditStep::statusTest(1)},
                 {1, els()},
                 {1, EditStep::stop()},
                 {1, end()}}),
         {{6, 0, 0, 0, 0, 0}, {10, 1, 253, 0, 1, 0}, {7, 0, 0, 0, 0, 0}}},
        {"three blocks closing after the same step, with an outer Else after them",
         listOf({{0, EditStep::statusTest(12)},
                 {1, EditStep::repeat(kRepeatForever, 0)},
                 {2, EditStep::repeat(kRepeatCount, 4)},
                 {3, EditStep::delay(0, 1)},
                 {3, end()},
                 {2, end()},
                 {1, els()},
                 {1, EditStep::stop()},
                 {1, end()}}),
         {{10, 12, 253, 0, 4, 3}, {9, 4, 0, 2, 0, 0}, {9, 3, 4, 1, 0, 0}, {3, 0, 1, 0, 0, 0}, {7, 0, 0, 0, 0, 0}}},
    };
    // Each case is checked three ways: the stored rows, the kinds and levels after reading back,
    // and that storing the read-back list reproduces the same Macro. Together these show that
    // counts and markers survive a full round trip.
    for (const auto& c : cases) {
        const Macro m = macroFromEditList(c.list);
        EXPECT_EQ(storedShape(m), c.stored) << c.what;
        // Back to the editing list: the same entries at the same levels.
        EXPECT_EQ(shape(editListFromMacro(m)), shape(c.list)) << c.what;
        EXPECT_EQ(macroFromEditList(editListFromMacro(m)), m) << c.what;
    }
}

TEST(MacroSteps, LibraryStepKeepsItsCodeAndClearsTheLink) {
    EditStep s = EditStep::library(irCode("Power"), true, 7, 9);
    s.data[0] = 0xAA;  // a stale memory link
    const Macro m = macroFromEditList({s});
    ASSERT_EQ(m.count, 1);
    EXPECT_EQ(m.steps[0].kind, kStepLibrary);
    // Byte 0 was set to 0xAA above but must come back as 0, while bytes 4 to 6 carry the true flag
    // as 1 and the two numbers passed to library().
    EXPECT_EQ((std::array<std::uint8_t, 7>{m.steps[0].data[0], m.steps[0].data[1], m.steps[0].data[2],
                                           m.steps[0].data[3], m.steps[0].data[4], m.steps[0].data[5],
                                           m.steps[0].data[6]}),
              (std::array<std::uint8_t, 7>{0, 0, 0, 0, 1, 7, 9}));
    // The stored step still owns a code object equal to the one it was built from.
    ASSERT_TRUE(m.steps[0].code);
    EXPECT_EQ(*m.steps[0].code, irCode("Power"));
}

// The repeat's third byte, 3, makes it enclose the wait-release, button-test and Stop steps. The
// editing list therefore shows the repeat, three inner entries and an End before the empty step.
// Kinds the editor has no form for appear as Foreign entries that keep their stored kind and have
// empty text.
TEST(MacroSteps, ForeignKindsAreShownEmptyAndDroppedByTheEditor) {
    Macro m;
    m.append(MacroStep(kStepRepeat, {kRepeatCount, 2, 3}));
    m.append(MacroStep(kStepWaitRelease, {5}));
    m.append(MacroStep(kStepButtonTest, {1, 2, 3, 4, 5}));
    m.append(MacroStep(kStepStop, {}));
    m.append(MacroStep(kStepEmpty, {}));
    const EditList l = editListFromMacro(m);
    ASSERT_EQ(l.size(), 6u);  // repeat, 3 inner steps, end, empty
    EXPECT_EQ(l[1].kind, EditKind::Foreign);
    EXPECT_EQ(l[1].storedKind, 2u);
    EXPECT_EQ(stepText(l[1]).first, "");
    EXPECT_EQ(l[4].kind, EditKind::End);

    // With ForeignSteps::Keep the foreign entries are stored again unchanged; by default they are
    // left out and the repeat's inner count shrinks to match.
    const Macro kept = macroFromEditList(l, ForeignSteps::Keep);
    EXPECT_EQ(kept, m);
    const Macro dropped = macroFromEditList(l);
    // A count of 2 means only the repeat and the Stop remain, so the trailing empty step is not
    // stored either.
    ASSERT_EQ(dropped.count, 2);
    EXPECT_EQ(dropped.steps[0].data[2], 1);  // the repeat now holds only the Stop
}

// Each case stores counts that disagree with the steps actually present. They are: a toggle
// claiming nine steps with one after it, an inner repeat claiming five inside an outer that claims
// two, an Else count of seven in a test holding one step, and a test as the final step claiming
// three.
TEST(MacroSteps, DamagedCountsStillGiveAWellFormedList) {
    struct Case {
        const char* what;
        std::vector<MacroStep> steps;
    };
    const Case cases[] = {
        {"count past the end", {MacroStep(kStepToggle, {9}), MacroStep(kStepStop, {})}},
        {"inner block longer than the outer",
         {MacroStep(kStepRepeat, {4, 0, 2}), MacroStep(kStepRepeat, {4, 0, 5}), MacroStep(kStepStop, {}),
          MacroStep(kStepStop, {}), MacroStep(kStepStop, {})}},
        {"Else count beyond the total", {MacroStep(kStepStatusTest, {1, 253, 0, 1, 7}), MacroStep(kStepStop, {})}},
        {"head as the last step", {MacroStep(kStepStop, {}), MacroStep(kStepStatusTest, {1, 253, 0, 3, 1})}},
    };
    for (const auto& c : cases) {
        Macro m;
        for (const auto& s : c.steps) m.append(s);
        const EditList l = editListFromMacro(m);
        // Every head has an end marker at its inner level and every level
        // step is at most one deeper than the entry before.
        int depth = 0;
        // depth is the deepest level the next entry may have. A head raises it to one below the
        // head, an End (which sits at the inner level) drops it back to the head's level, and Else
        // leaves it unchanged. Finishing at 0 means every block was closed.
        for (std::size_t i = 0; i < l.size(); ++i) {
            EXPECT_LE(l[i].level, depth) << c.what << " entry " << i;
            if (l[i].isBlockHead()) {
                // For each head, blockEnd must find the block's End inside the list.
                EXPECT_LT(blockEnd(l, i), l.size()) << c.what;
                depth = l[i].level + 1;
            } else if (l[i].kind == EditKind::End) {
                depth = l[i].level - 1;
            }
        }
        EXPECT_EQ(depth, 0) << c.what;
        // Once re-stored, the list is stable.
        const Macro again = macroFromEditList(l, ForeignSteps::Keep);
        EXPECT_EQ(again.count, m.count) << c.what;
        EXPECT_EQ(macroFromEditList(editListFromMacro(again), ForeignSteps::Keep), again) << c.what;
    }
}

// Concatenates n copies of s; zero or a negative n gives an empty string.
std::string repeated(const std::string& s, int n) {
    std::string out;
    while (n-- > 0) out += s;
    return out;
}

// The expected texts pair a serial code's period 6 with 9600 baud and period 10 with 115200, and
// show the framing as data bits, parity letter and stop bits. Port mask 0x04 is shown as Port 3, a
// delay of 2 and 5 reads as 2.5 seconds, and direct bytes appear as two-digit uppercase hex.
TEST(MacroSteps, StepTexts) {
    CodeObject rs;
    rs.period = 6;
    rs.framing = makeFraming(8, 'N', 1);
    rs.code = {'P', 'W', 'R', 0x0D};
    rs.repeatLength = 4;
    CodeObject rsLong = rs;
    rsLong.period = 10;
    rsLong.framing = makeFraming(7, 'E', 2);
    rsLong.code.assign(40, 0x01);  // 40 escapes of 4 characters, cut to 70

    struct Case {
        EditStep step;
        std::string first, second;
    };
    // In the rsLong case, 18 copies of the four-character escape make 72 characters, which are cut
    // to the 70 that stepText keeps. The carriage return in the short code is shown as
    // backslash-r.
    const Case cases[] = {
        {EditStep::library(irCode("Vol Up", 0x04)), "Port 3: Acme / TV / T 100", "Vol Up"},
        {EditStep::library(rs), "Serial Port (9600 8N1):", "PWR\\r"},
        {EditStep::library(rsLong), "Serial Port (115200 7E2):", repeated(R"(\x01)", 18).substr(0, 70)},
        {EditStep::delay(2, 5), "Pause for 2.5 seconds", ""},
        {EditStep::direct({0x01, 0xAB, 0, 0, 0, 0, 0xFF}), "Command Bytes: 01 AB 00 00 00 00 FF", ""},
        {EditStep::stop(), "Stop running the macro at this point", ""},
        {EditStep::toggle(), "Toggle between the following two codes", ""},
        {EditStep::repeat(kRepeatUntilReleased, 0), "Repeat until button is released", ""},
        {EditStep::repeat(kRepeatUntilPressed, 0), "Repeat until button is pressed", ""},
        {EditStep::repeat(kRepeatForever, 0), "Repeat Forever", ""},
        {EditStep::repeat(kRepeatCount, 1), "Repeat 1 time", ""},
        {EditStep::repeat(kRepeatCount, 5), "Repeat 5 times", ""},
        {EditStep::statusTest(3), "If Source 3 is selected then", ""},
        {EditStep::statusTest(15), "If Page Trigger is set then", ""},
        {EditStep::internal(7, 2, 255, 254), "[This Unit] [Party Mode] Mute Toggle", ""},
        {EditStep::internal(1, 3, 0, 5), "[Unit 1] [Zone 6] Select Source 4", ""},
        {EditStep::internal(5, 0x84, 255, 253), "[This Unit] [This Zone] Balance Left", ""},
        {EditStep::internal(3, 0, 255, 255), "[This Unit] [All Zones] Bass Reset to 0", ""},
        {EditStep::internal(9, 11, 255, 253), "[This Unit] Select tuner preset 12", ""},
        {EditStep::internal(9, 0x8B, 1, 0), "[Unit 2] Store current frequency in tuner preset 12", ""},
        {EditStep::internal(9, 0x22, 255, 0), "[This Unit] Toggle AM/FM band", ""},
        {EditStep::internal(11, 1, 255, 2), "[This Unit] [Zone 3] Unlock", ""},
        {EditStep::internal(8, 0, 255, 255), "[This Unit] [All Zones] Power Off", ""},
    };
    // Both lines of stepText are compared: the first holds the main text, and the second is empty
    // except for a library step's function name or serial data. Internal steps show unit and zone
    // one above the stored byte (unit 0 as Unit 1, zone 5 as Zone 6), with unit 255 as This Unit
    // and zones 255, 254 and 253 as All Zones, Party Mode and This Zone.
    for (const auto& c : cases) {
        const auto [a, b] = stepText(c.step);
        EXPECT_EQ(a, c.first);
        EXPECT_EQ(b, c.second) << c.first;
    }
}

}  // namespace
}  // namespace kv::model
