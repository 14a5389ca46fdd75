/*
 * Tests the readable text form of a macro. writeMacroText writes every stored step; readMacro
 * parses the text back into an equal Macro or throws a MacroTextError carrying a message id and a
 * 1-based line and column; showMacro lays the steps out like the editor's list. Block heads are
 * written as indented blocks closed by end. Anything the named forms cannot express, such as
 * unknown kinds, out-of-range values or counts that do not nest, is written as a raw line that
 * still reads back exactly. IR library steps may leave out their code and take it from a
 * LibraryCodeSource callback.
 */
#include "model/MacroMessages.h"
#include "model/MacroText.h"

#include <gtest/gtest.h>

namespace kv::model {
namespace {

// Sets most code fields to nonzero values, so a round trip that drops or alters any of them shows
// up as an unequal step.
CodeObject irCode() {
    CodeObject c;
    c.period = 26316;
    c.categoryCount = 2;
    c.repeatStart = 2;
    c.repeatLength = 2;
    c.minRepeats = 2;
    c.flags = 1;
    c.dutyCycle = 50;
    c.portMask = 0x02;
    c.reserved1 = 3;
    c.framing = 4;
    c.codeKind = 1;
    c.manufacturer = "Acme";
    c.type = "Sat Box";
    c.model = "hold";          // a name that is also a flag word
    c.function = "Say \"Hi\"";  // quotes inside a name
    c.code = {0x60, 0xF0, 0x00, 0xA0, 0xFB, 0x00, 1, 2, 1, 2};
    return c;
}

// Builds a serial code whose repeatLength equals its byte count. This matches what reading an
// rs232 line gives: seven characters produce a repeatLength of 7 in ReadsTheDocumentedForms.
CodeObject rs232Code(std::vector<std::uint8_t> bytes) {
    CodeObject c;
    c.period = 6;
    c.framing = 0x10;
    c.codeKind = 1;
    c.portMask = 1;
    c.repeatLength = std::uint16_t(bytes.size());
    c.code = std::move(bytes);
    return c;
}

// Attaches an owned copy of the code object, which library steps carry beside their data bytes.
MacroStep withCode(MacroStep s, CodeObject c) {
    s.code = std::make_unique<CodeObject>(std::move(c));
    return s;
}

// Appends the steps in order; the block counts inside the data bytes, not this helper, decide the
// nesting.
Macro macroOf(std::initializer_list<MacroStep> steps) {
    Macro m;
    for (const auto& s : steps) m.append(s);
    return m;
}

// Every stored kind, nested, with values the readable forms must carry.
Macro everyKind() {
    // The quote, NUL, 0xFF and backslash bytes test escaping inside a written string.
    CodeObject odd = rs232Code({'"', 0x00, 0xFF, '\\'});
    odd.reserved2 = 9;  // not what the rs232 form makes: written in the ir form
    odd.function = "Odd";
    CodeObject sevenE2 = rs232Code({'P', 'W', 'R', '\r'});
    sevenE2.period = 10;
    sevenE2.framing = makeFraming(7, 'E', 2);
    sevenE2.portMask = 0x05;
    // The status test's counts of 7 inside and 3 before Else put the toggle and its two serial
    // codes in the first branch. The repeat and its three steps (wait-release, button test and the
    // odd code) fall in the Else branch. The test's zone byte 2 is written as zone=3.
    return macroOf({
        MacroStep(kStepEmpty, {}),
        withCode(MacroStep(kStepLibrary, {0, 0, 0, 0, 1, 7, 200}), irCode()),
        MacroStep(kStepStatusTest, {11, 2, 0, 7, 3}),  // zone 3, 7 inside, 3 before Else
        MacroStep(kStepToggle, {2, 5, 6}),
        withCode(MacroStep(kStepLibrary, {}), rs232Code({'A', 'B', '\r', '\n'})),
        withCode(MacroStep(kStepLibrary, {}), sevenE2),
        MacroStep(kStepRepeat, {kRepeatCount, 60, 3}),
        MacroStep(kStepWaitRelease, {0x7F}),
        MacroStep(kStepButtonTest, {1, 2, 3, 4, 5}),
        withCode(MacroStep(kStepLibrary, {}), odd),
        MacroStep(kStepDelay, {240, 0}),
        MacroStep(kStepDirect, {0x01, 0xAB, 0, 0, 0, 0, 0xFF}),
        MacroStep(kStepRepeat, {kRepeatUntilReleased, 4, 0}),
        MacroStep(kStepRepeat, {99, 7, 0}),
        MacroStep(kStepInternal, {9, 255, 253, 0x8B}),
        MacroStep(kStepInternal, {7, 0, 254, 2}),
        MacroStep(kStepInternal, {1, 3, 5, 3}),
        MacroStep(8, {1, 2, 3}),  // a kind no program makes
        MacroStep(kStepStop, {}),
    });
}

// Writing, reading and writing again must give the same macro and the same text. The finds check
// that the status test and toggle become indented blocks, that the repeat sits under else, and
// that the wait-release step, which has no named form, appears as raw.
TEST(MacroText, EveryStoredKindSurvivesWritingAndReading) {
    const Macro m = everyKind();
    const std::string text = writeMacroText(m);
    Macro back;
    ASSERT_NO_THROW(back = readMacro(text)) << text;
    EXPECT_EQ(back, m) << text;
    EXPECT_EQ(writeMacroText(back), text);
    // Structure survives as blocks, not as raw heads.
    EXPECT_NE(text.find("\nif 11 zone=3\n  toggle p1=5 p2=6\n    rs232 \"AB\\r\\n\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nelse\n  repeat 60\n"), std::string::npos) << text;
    EXPECT_NE(text.find("raw 2 7F 00"), std::string::npos) << text;
}

// Each macro holds something the named forms cannot represent, so the writer must fall back to raw
// and the reader must still return the identical Macro. The later cases include: a test whose zone
// byte is 9 rather than the default 253, a repeat claiming nine steps with one present, a toggle
// whose count runs past its repeat, and an Else count of 5 in a test holding one step.
TEST(MacroText, StepsOnlyRawCanExpressRoundTripAsRaw) {
    const Macro cases[] = {
        macroOf({MacroStep(kStepDelay, {1, 12})}),                // tenths above 9
        macroOf({MacroStep(kStepStop, {1})}),                     // stop with a byte set
        macroOf({MacroStep(kStepInternal, {2, 7, 0, 0x83})}),     // unit 8
        macroOf({MacroStep(kStepInternal, {2, 255, 9, 0x83})}),   // zone 10
        macroOf({MacroStep(kStepDirect, {1, 2, 3, 4, 5, 6, 7, 8})}),
        macroOf({MacroStep(kStepLibrary, {0, 0, 0, 0, 1})}),      // a library step without its code
        // Heads the readable forms cannot carry, and counts that do not nest:
        macroOf({MacroStep(kStepStatusTest, {1, 9, 0, 1, 1}), MacroStep(kStepStop, {})}),
        macroOf({MacroStep(kStepRepeat, {4, 0, 9}), MacroStep(kStepStop, {})}),
        macroOf({MacroStep(kStepRepeat, {4, 0, 1}), MacroStep(kStepToggle, {3}), MacroStep(kStepStop, {}),
                 MacroStep(kStepStop, {}), MacroStep(kStepStop, {})}),
        macroOf({MacroStep(kStepStatusTest, {1, 253, 0, 1, 5}), MacroStep(kStepStop, {})}),
    };
    for (const auto& m : cases) {
        const std::string text = writeMacroText(m);
        EXPECT_NE(text.find("raw"), std::string::npos) << text;
        Macro back;
        ASSERT_NO_THROW(back = readMacro(text)) << text;
        EXPECT_EQ(back, m) << text;
    }
}

// The comment line yields no step, so twelve lines make twelve stored steps. Unit and zone values
// are stored one lower: zone=2 stores 1 and unit=4 stores 3. An omitted unit stores 255 and an
// omitted zone 253, while unit=this and zone=party store 255 and 254.
TEST(MacroText, ReadsTheDocumentedForms) {
    const char* text =
        "# evening scene\n"
        "internal 1 0 zone=2\n"
        "rs232 \"PWR ON\\r\" baud=19200 format=7E2 port=2\n"
        "repeat 3\n"
        "  toggle\n"
        "    raw 2 01\n"
        "  end\n"
        "end\n"
        "if 10\n"
        "  delay 0.5\n"
        "else\n"
        "  direct 1 ab 0x0C 00 00 00 ff\n"
        "  stop\n"
        "end\n"
        "internal 7 2 unit=this zone=party\n"
        "internal 9 0x80 unit=4\n"
        "repeat forever\n"
        "end\n";
    const Macro m = readMacro(text);
    ASSERT_EQ(m.count, 12);
    struct Row {
        std::uint32_t kind;
        std::array<std::uint8_t, 7> data;
    };
    // Reading the rows: repeat 3 stores mode 3, count 3 and its two inner steps; delay 0.5 stores
    // 0 and 5; and if 10, with one step before else and two after, stores 3 inside and 1 before
    // the Else. Direct bytes are read as hex with or without 0x, in either case.
    const Row rows[] = {
        {15, {1, 255, 1, 0, 0, 0, 0}},       {1, {0, 0, 0, 0, 0, 0, 0}},
        {9, {3, 3, 2, 0, 0, 0, 0}},          {6, {1, 0, 0, 0, 0, 0, 0}},
        {2, {1, 0, 0, 0, 0, 0, 0}},          {10, {10, 253, 0, 3, 1, 0, 0}},
        {3, {0, 5, 0, 0, 0, 0, 0}},          {5, {1, 0xAB, 0x0C, 0, 0, 0, 0xFF}},
        {7, {0, 0, 0, 0, 0, 0, 0}},          {15, {7, 255, 254, 2, 0, 0, 0}},
        {15, {9, 3, 253, 0x80, 0, 0, 0}},    {9, {4, 0, 0, 0, 0, 0, 0}},
    };
    for (int i = 0; i < m.count; ++i) {
        const auto& s = m.steps[std::size_t(i)];
        EXPECT_EQ(s.kind, rows[i].kind) << "step " << i;
        for (std::size_t b = 0; b < 7; ++b) EXPECT_EQ(s.data[b], rows[i].data[b]) << "step " << i << " byte " << b;
    }
    // The rs232 line becomes a library step whose code holds the seven characters, with the \r
    // escape as 0x0D. Its repeatLength equals that length, port=2 becomes mask 0x02, and the
    // format word becomes the framing.
    ASSERT_TRUE(m.steps[1].code);
    const CodeObject& rs = *m.steps[1].code;
    EXPECT_TRUE(rs.isRs232());
    EXPECT_EQ(rs.code, (std::vector<std::uint8_t>{'P', 'W', 'R', ' ', 'O', 'N', 0x0D}));
    EXPECT_EQ(rs.repeatLength, 7);
    EXPECT_EQ(rs.period, 7u);  // 19200
    EXPECT_EQ(rs.framing, makeFraming(7, 'E', 2));
    EXPECT_EQ(rs.portMask, 0x02);
}

// The source records each key it is asked for. It returns nothing for the function "Missing", and
// for "Broken" a copy whose minimumRepeats of 30 the reader rejects as a corrupted code.
TEST(MacroText, IrStepsWithoutCodeComeFromTheLibrary) {
    LibraryFunction f;
    f.codeKind = 1;
    f.codeFormat = 2;
    f.period = 27778;
    f.categoryCount = 1;
    f.repeatStart = 1;
    f.repeatLength = 1;
    f.minimumRepeats = 1;
    f.sustain = 1;
    f.code = {0xA0, 0xFB, 0x00, 1, 1};
    std::vector<LibraryKey> asked;
    LibraryCodeSource lib = [&](const LibraryKey& k) -> std::optional<LibraryFunction> {
        asked.push_back(k);
        if (k.function == "Missing") return std::nullopt;
        LibraryFunction g = f;
        if (k.function == "Broken") g.minimumRepeats = 30;
        return g;
    };

    // Quoted names may hold spaces, and port=4 becomes mask 0x08, one bit per port, as port=2 gave
    // 0x02 above. The sel and target values land in data bytes 5 and 6.
    const Macro m = readMacro("ir \"Big Co\" TV \"Model 7\" \"Vol Up\" port=4 hold sel=2 target=3\n", lib);
    ASSERT_EQ(m.count, 1);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].manufacturer + "|" + asked[0].type + "|" + asked[0].model + "|" + asked[0].function,
              "Big Co|TV|Model 7|Vol Up");
    const CodeObject& c = *m.steps[0].code;
    EXPECT_EQ(c.portMask, 0x08);
    EXPECT_EQ(c.minRepeats, 2);
    EXPECT_EQ(c.code, f.code);
    EXPECT_EQ(m.steps[0].data[4], 1);
    EXPECT_EQ(m.steps[0].data[5], 2);
    EXPECT_EQ(m.steps[0].data[6], 3);
    // The written form embeds the code, so it reads back without a library.
    EXPECT_EQ(readMacro(writeMacroText(m)), m);

    struct Case {
        std::string text;
        int id;
        std::size_t column;
    };
    // Columns count from 1. A name the library lacks or rejects is reported at the function name,
    // column 10; port=7 is reported at its value; and period= without a code is reported at the
    // word itself.
    const Case failures[] = {
        {"ir A B C Missing", kMsgTextNotInLibrary, 10},
        {"ir A B C Broken", kMsgIrCodeCorrupted, 10},
        {"ir A B C D port=7", kMsgTextNumberRange, 17},
        {"ir A B C D period=5", kMsgTextNeedsCode, 12},
    };
    for (const auto& c : failures) {
        try {
            readMacro(c.text, lib);
            ADD_FAILURE() << c.text;
        } catch (const MacroTextError& e) {
            EXPECT_EQ(e.id(), c.id) << c.text << ": " << e.what();
            EXPECT_EQ(e.line(), 1u);
            EXPECT_EQ(e.column(), c.column) << c.text << ": " << e.what();
        }
    }
    EXPECT_THROW(readMacro("ir A B C D"), MacroTextError);  // no library at all
}

// Columns count from 1 and point at the offending token. In "repeat 61" column 8 is the number; 0
// fails as well, while 60 is written and read in everyKind. Escape errors point at the character
// after the backslash or at the first bad hex digit. The 61-character string fails at its 61st
// character, column 68, and an unclosed quote is reported at the opening quote.
TEST(MacroText, ErrorsNameLineAndColumn) {
    struct Case {
        std::string text;
        std::size_t line, column;
        int id;
    };
    const Case cases[] = {
        {"stop\nfly away\n", 2, 1, kMsgTextUnknownStep},
        {"repeat 61\nend", 1, 8, kMsgTextNumberRange},
        {"repeat 0\nend", 1, 8, kMsgTextNumberRange},
        {"delay 1.25", 1, 7, kMsgTextDelay},
        {"delay 256.0", 1, 7, kMsgTextDelay},
        {"  rs232 \"ab\\q\"", 1, 13, kMsgRs232UnknownEscape},
        {"rs232 \"a\"\"b\\xZZ\"", 1, 14, kMsgRs232BadHexEscape},
        {"rs232 \"" + std::string(61, 'x') + "\"", 1, 68, kMsgRs232TooLong},
        {"rs232 \"abc", 1, 7, kMsgTextQuoteNotClosed},
        {"rs232 \"a\" baud=9601", 1, 16, kMsgTextBaud},
        {"rs232 \"a\" format=8X1", 1, 18, kMsgTextFormat},
        {"rs232 \"a\" speed=1", 1, 11, kMsgTextNotKnownHere},
        {"internal 1 0 zone=7", 1, 19, kMsgTextZone},
        {"internal 1 0 unit=5", 1, 19, kMsgTextNumberRange},
        {"internal 1", 1, 11, kMsgTextExpected},
        {"direct 1 2 3 4 5 6 1FF", 1, 20, kMsgTextByte},
        {"if 1\nelse\nelse\nend", 3, 1, kMsgTextElse},
        {"repeat 2\nelse\nend", 2, 1, kMsgTextElse},
        {"end", 1, 1, kMsgTextNothingToClose},
        {"stop\n  toggle\n", 2, 3, kMsgTextBlockNotClosed},
        {"raw 2 1 2 3 4 5 6 7 8 9 10 11", 1, 28, kMsgTextUnexpectedWord},
        {"stop zone=1", 1, 6, kMsgTextNotKnownHere},
        {"ir A B C D code=0 period=1", 1, 17, kMsgTextCodeDigits},
        {"ir A B C " + std::string(21, 'n') + " code=00", 1, 10, kMsgTextNameTooLong},
    };
    for (const auto& c : cases) {
        try {
            readMacro(c.text);
            ADD_FAILURE() << "read: " << c.text;
        } catch (const MacroTextError& e) {
            EXPECT_EQ(e.line(), c.line) << c.text << ": " << e.what();
            EXPECT_EQ(e.column(), c.column) << c.text << ": " << e.what();
            EXPECT_EQ(e.id(), c.id) << c.text << ": " << e.what();
        }
    }
}

TEST(MacroText, AMacroHoldsAtMost64Steps) {
    std::string text = "repeat forever\n";
    for (int i = 0; i < 63; ++i) text += "  stop\n";
    text += "end\n";
    EXPECT_EQ(readMacro(text).count, 64);
    try {
        readMacro(text + "stop\n");
        ADD_FAILURE();
    } catch (const MacroTextError& e) {
        EXPECT_EQ(e.id(), kMsgMacroFull);
        EXPECT_EQ(e.line(), 66u);
        EXPECT_EQ(e.text(), "The macro is full.");
    }
}

// showMacro prints each entry's first stepText line, indented two spaces per level, and puts a
// library step's second line one level deeper. It shows Else and End at the inner level, as the
// editor's list does.
TEST(MacroText, ShowsTheStepListAsTheEditorDoes) {
    const Macro m = readMacro(
        "if 1\n"
        "  rs232 \"PWR\\r\"\n"
        "else\n"
        "  internal 7 2 unit=this zone=party\n"
        "end\n"
        "repeat 1\n"
        "  delay 2.5\n"
        "end\n");
    EXPECT_EQ(showMacro(m),
              "If Source 1 is selected then\n"
              "  Serial Port (9600 8N1):\n"
              "    PWR\\r\n"
              "  Else\n"
              "  [This Unit] [Party Mode] Mute Toggle\n"
              "  End\n"
              "Repeat 1 time\n"
              "  Pause for 2.5 seconds\n"
              "  End\n");
}

}  // namespace
}  // namespace kv::model
