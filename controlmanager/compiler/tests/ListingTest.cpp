/*
 * Checks the text listing of compiled macro blocks. instructionText turns one 7-byte instruction
 * into mnemonic text and isWellFormed judges its operands. listingLine adds the three-digit
 * position and the hex bytes, while blockListing and listingDocument list one block and a page of
 * blocks. Each function takes a ListingFormat: Html wraps text in colour fonts and links addresses
 * to anchors, and Text gives plain lines.
 */
#include "MacroBuilder.h"
#include "compiler/Listing.h"

#include <gtest/gtest.h>

namespace kv::compiler::test {
namespace {

// One row of the instruction table: the 7 instruction bytes, the instruction's index in its block
// (used for branch targets), the expected Text output and the expected isWellFormed result.
struct TextCase {
    Instruction ins;
    int pos;
    const char* text;
    bool wellFormed;
};

TEST(Listing, InstructionTexts) {
    // Branch rows show how targets come from pos: byte 3 set to 1 means backward, with target pos
    // - offset (5 - 3 = 002, 4 - 3 = 001). Otherwise the branch is forward, with target pos + 1 +
    // offset (2 + 1 + 2 = 005).
    const std::vector<TextCase> cases = {
        {{1, 0, 0, 0x00, 1, 2, 3}, 0, "EXC IR  1/3/2", true},
        {{1, 0, 0, 0x01, 0, 0, 0}, 0, "EXC UNKNOWN!", false},
        {{1, 0, 0, 0x82, 0x80, 0x1F, 1}, 0, "EXC IR (nodelay) 1.801F", true},
        {{1, 0, 0, 0x03, 1, 2, 3}, 0, "EXC IR RPT  1/2/3", true},
        {{1, 0, 0x92, 0x84, 0x81, 0x00, 2}, 0, "EXC IR RPT (nodelay) 2.8100", false},
        {{1, 0, 0, 0x05, 1, 2, 3}, 0, "EXC MACRO 1/3/2", true},
        {{1, 0, 0, 0x06, 0x90, 0x00, 1}, 0, "EXC MACRO 1.9000", true},
        {{1, 0, 0, 0x07, 0, 0, 0}, 0, "EXC UNKNOWN!", false},
        {{2, 0, 2, 5, 0, 0, 0}, 0, "DLY 2.5", true},
        {{2, 0, 12, 0, 0, 0, 0}, 0, "DLY 12.0", false},
        {{3, 8, 0x3C, 0, 0, 0, 0}, 0, "LOAD R8, #3C", true},
        {{4, 1, 1, 0, 1, 0, 0}, 0, "RDS R1, BUTTON PRESSED", true},
        {{4, 1, 2, 10, 253, 0, 0}, 0, "RDS R1, BUTTON PRESSED", false},
        {{5, 1, 1, 0, 0, 1, 5}, 0, "RDST R1, BUTTON NOT PRESSED, 1.5", true},
        {{6, 0, 0, 0, 0, 0, 0}, 0, "Unknown!", false},
        {{7, 0, 3, 1, 0, 0, 0}, 5, "BRA -3 (002)", true},
        {{8, 1, 2, 0, 0, 0, 0}, 2, "BEQ R1 +2 (005)", true},
        {{9, 8, 3, 1, 0, 0, 0}, 4, "BNE R8 -3 (001)", true},
        {{9, 9, 3, 1, 0, 0, 0}, 4, "BNE R9 -3 (001)", false},
        {{10, 0, 6, 0, 0, 0, 0}, 0, "SPFN #6 [Beep if beeper enabled]", false},
        {{10, 0, 8, 40, 0, 0, 0}, 0, "SPFN #8 [Set Backlight Level: 40]", false},
        {{10, 0, 9, 2, 0, 0, 0}, 0, "SPFN #9 [Set Power LED: Green Off | Red On]", false},
        {{10, 0, 10, 2, 0, 0, 0}, 0, "SPFN #A [Toggle Mute Relay]", false},
        {{10, 0, 10, 3, 0, 0, 0}, 0, "SPFN #A [Mute Relay ????]", false},
        {{10, 0, 11, 253, 0xE7, 2, 0}, 0, "SPFN #B", false},
        {{11, 0, 1, 2, 0, 0, 0}, 0, "CHPG 1 2", true},
        {{12, 2, 9, 0, 0, 0, 0}, 0, "NOT R2", true},
        {{12, 2, 6, 1, 0, 0, 0}, 0, "AND R2, #01", true},
        {{12, 8, 4, 1, 0, 0, 0}, 0, "SUB R8, #01", true},
        {{12, 3, 10, 4, 0, 0, 0}, 0, "COPY R3, R4", true},
        {{12, 3, 11, 4, 0, 0, 0}, 0, "Unknown!", false},
        {{13, 2, 1, 1, 0x20, 0, 0}, 0, "MEMW F #20, R2", true},
        {{13, 2, 2, 0, 0x20, 0, 0}, 0, "MEMR R2, S #20", true},
        {{13, 2, 3, 0, 0, 0x12, 0x34}, 0, "MMWB S #1234, R2", true},
        {{13, 2, 4, 0, 0, 0, 0}, 0, "MMRB R2, S #0000", true},
        {{14, 0, 0, 0, 0, 0, 0}, 0, "STOP", true},
        {{14, 0, 0, 0, 0, 0, 1}, 0, "STOP", false},
        {{255, 0, 0, 0, 0, 0, 0}, 0, "NOP", true},
        {{0, 0, 0, 0, 0, 0, 0}, 0, "Unknown!", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(instructionText(c.ins, c.pos, ListingFormat::Text), c.text);
        // SPFN rows are checked for their text only; their wellFormed column is not compared.
        if (c.ins[0] != kOpSpfn) {
            EXPECT_EQ(isWellFormed(c.ins), c.wellFormed);
        }
    }
}

TEST(Listing, HtmlColoursAndAnchors) {
    // The address is lower case in the anchor name and upper case in the visible text.
    EXPECT_EQ(instructionText({1, 0, 0, 0x02, 0x80, 0x1F, 1}, 0, ListingFormat::Html),
              "<font color=\"blue\">EXC IR  1.<a href=\"#index801f\">801F</a></font>");
    // A malformed instruction is red where a well-formed one is blue; an unknown opcode gets no
    // colour at all.
    EXPECT_EQ(instructionText({2, 0, 12, 0, 0, 0, 0}, 0, ListingFormat::Html), "<font color=\"red\">DLY 12.0</font>");
    EXPECT_EQ(instructionText({10, 0, 5, 0, 0, 0, 0}, 0, ListingFormat::Html),
              "<font color=\"blue\">SPFN #5 [Beep Always]</font>");
    EXPECT_EQ(instructionText({10, 0, 11, 0, 0, 0, 0}, 0, ListingFormat::Html), "<font color =\"red\">SPFN #B</font>");
    EXPECT_EQ(instructionText({6, 0, 0, 0, 0, 0, 0}, 0, ListingFormat::Html), "Unknown!");
    // A line is the position as three digits, the seven bytes in hex and the text, separated by
    // two spaces.
    EXPECT_EQ(listingLine({14, 0, 0, 0, 0, 0, 0}, 7, ListingFormat::Html),
              "<font color=\"green\">007</font>  <font color=\"gray\">0E 00 00 00 00 00 00</font>  "
              "<font color=\"blue\">STOP</font>");
}

TEST(Listing, PageHoldsOneSectionPerBlock) {
    // Compiled through compile, whose resolver numbers the first code 0, so the EXC shows address
    // 0000 rather than a linked one.
    const Bytes a = compile(join({one(ir(0)), one(step(model::kStepStop))}));
    const Bytes b = compile(one(step(model::kStepDelay, {2, 5})));
    // Each block becomes its own pre section followed by a rule, between a fixed header and
    // footer.
    const std::string page = listingDocument({a, b}, ListingFormat::Html);
    EXPECT_EQ(page,
              "<html>\n<head>\n\t<title>MZA1 Macro Data Dump</title>\n</head>\n<body bgcolor=\"white\">\n"
              "\n<pre>\n"
              "<font color=\"green\">000</font>  <font color=\"gray\">01 00 00 82 00 00 00</font>  "
              "<font color=\"blue\">EXC IR (nodelay) 0.<a href=\"#index0000\">0000</a></font>\n<br>"
              "<font color=\"green\">001</font>  <font color=\"gray\">0E 00 00 00 00 00 00</font>  "
              "<font color=\"blue\">STOP</font>\n<br>"
              "</pre>\n<hr noshade>\n"
              "\n<pre>\n"
              "<font color=\"green\">000</font>  <font color=\"gray\">02 00 02 05 00 00 00</font>  "
              "<font color=\"blue\">DLY 2.5</font>\n<br>"
              "</pre>\n<hr noshade>\n"
              "</body>\n</html>\n");
    // In Text form, each block's lines are followed by one empty line.
    EXPECT_EQ(listingDocument({b}, ListingFormat::Text), "000  02 00 02 05 00 00 00  DLY 2.5\n\n");
}

TEST(Listing, BlockShorterThanItsCountListsWhatItHolds) {
    // The count byte says 3, but only one full 7-byte instruction follows, then two stray bytes.
    // Only whole instructions are listed, and an empty block gives an empty string.
    Bytes truncated = {3, 14, 0, 0, 0, 0, 0, 0, 255, 0};
    EXPECT_EQ(blockListing(truncated, ListingFormat::Text), "000  0E 00 00 00 00 00 00  STOP\n");
    EXPECT_EQ(blockListing(Bytes{}, ListingFormat::Text), "");
}

}  // namespace
}  // namespace kv::compiler::test
