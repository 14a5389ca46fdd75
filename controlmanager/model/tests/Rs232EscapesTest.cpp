/*
 * parseRs232Text turns text into the bytes of an RS-232 string and reports a failure as a message
 * id, a message and an offset into the text; formatRs232Text turns bytes back into text. The
 * Escaped form spells bytes as characters and backslash escapes in hex or decimal, and the Hex
 * form spells them as pairs of hex digits. A parsed string holds at most 60 bytes. legacyResult
 * folds the outcome into one int: the byte count on success, the negated offset on failure.
 */
#include "model/MacroMessages.h"
#include "model/Rs232Escapes.h"

#include <gtest/gtest.h>

namespace kv::model {
namespace {

using B = std::vector<std::uint8_t>;

// Every text here is in the canonical spelling, so parsing and then formatting gives back the same
// text: upper-case hex escapes, printable characters raw.
TEST(Rs232Escapes, EscapedTextParsesAndFormatsBack) {
    struct Case {
        std::string text;
        B bytes;
    };
    const Case cases[] = {
        {R"(AB\r\n)", {0x41, 0x42, 0x0D, 0x0A}},
        {R"(\\\a\b\e\f\n\r\t\v)", {0x5C, 0x07, 0x08, 0x1B, 0x0C, 0x0A, 0x0D, 0x09, 0x0B}},
        {R"(\x00\xFF\x7F)", {0x00, 0xFF, 0x7F}},
        {"PWR ON~", {'P', 'W', 'R', ' ', 'O', 'N', '~'}},
        {"", {}},
    };
    for (const auto& c : cases) {
        auto r = parseRs232Text(c.text, Rs232TextForm::Escaped);
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.message;
        EXPECT_EQ(r.bytes, c.bytes) << c.text;
        // For example four bytes for the first case and zero for the empty text.
        EXPECT_EQ(r.legacyResult(), int(c.bytes.size()));
        EXPECT_EQ(formatRs232Text(c.bytes, Rs232TextForm::Escaped), c.text);
    }
}

TEST(Rs232Escapes, AlternativeSpellingsParse) {
    // Lower-case hex digits and decimal escapes are accepted; formatting uses
    // the canonical spelling of the chosen radix.
    auto r = parseRs232Text(R"(\xab\d255\d000\d065)", Rs232TextForm::Escaped);
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(r.bytes, (B{0xAB, 0xFF, 0x00, 0x41}));
    // The byte parsed from \d065 is printable and formats as a raw A in either radix. Decimal
    // escapes always take three digits, as \d000 shows.
    EXPECT_EQ(formatRs232Text(r.bytes, Rs232TextForm::Escaped, 16), R"(\xAB\xFF\x00A)");
    EXPECT_EQ(formatRs232Text(r.bytes, Rs232TextForm::Escaped, 10), R"(\d171\d255\d000A)");
    // A raw character of the upper half is one byte and formats as an escape.
    EXPECT_EQ(parseRs232Text("\xE9", Rs232TextForm::Escaped).bytes, B{0xE9});
}

// The offset points at the first unusable character or at the end of the text. The bad digit of
// \xG1 is at 2, the end of the five-character ab\x4 at 5, and the first digit of an out-of-range
// \d256 at 2. It is the character after a lone or unknown backslash at 1 or 2, and 60 for the
// length limit, where byte 61 would begin, even when that byte is an escape.
TEST(Rs232Escapes, EscapedErrorsGiveMessageAndOffset) {
    struct Case {
        std::string text;
        int id;
        std::size_t offset;
    };
    const Case cases[] = {
        {R"(\xG1)", 21450, 2},  {R"(\x4G)", 21450, 3},   {R"(ab\x4)", 21450, 5},  {R"(\x)", 21450, 2},
        {R"(\d25)", 21451, 4},  {R"(\d2a5)", 21451, 3},  {R"(\d256)", 21454, 2}, {R"(x\d999)", 21454, 3},
        {R"(a\q)", 21452, 2},   {"\\", 21452, 1},        {R"(\X41)", 21452, 1},
        {std::string(61, 'a'), 21453, 60},               {std::string(60, 'a') + R"(\r)", 21453, 60},
    };
    for (const auto& c : cases) {
        auto r = parseRs232Text(c.text, Rs232TextForm::Escaped);
        EXPECT_EQ(r.messageId, c.id) << c.text;
        EXPECT_EQ(r.offset, c.offset) << c.text;
        EXPECT_EQ(r.legacyResult(), -int(c.offset)) << c.text;
        EXPECT_FALSE(r.message.empty());
    }
    // Exactly 60 bytes is within the limit.
    EXPECT_EQ(parseRs232Text(std::string(60, 'a'), Rs232TextForm::Escaped).legacyResult(), 60);
}

TEST(Rs232Escapes, MessagesNameTheCulprit) {
    EXPECT_EQ(parseRs232Text(R"(\q)", Rs232TextForm::Escaped).message,
              R"(The invalid escape sequence \q was detected.  Consult the user's manual or help for a list of valid escape sequences.  If you meant to use a normal backslash, you must type it twice ( \\ ).)");
    EXPECT_NE(parseRs232Text(std::string(61, 'a'), Rs232TextForm::Escaped)
                  .message.find("The maximum length of a single string is 60 bytes."),
              std::string::npos);
}

TEST(Rs232Escapes, HexFormSkipsSeparatorsAndDropsLoneDigit) {
    auto r = parseRs232Text("0d0A 1", Rs232TextForm::Hex);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.bytes, (B{0x0D, 0x0A}));
    EXPECT_EQ(parseRs232Text("41,42;0d-0a", Rs232TextForm::Hex).bytes, (B{0x41, 0x42, 0x0D, 0x0A}));
    EXPECT_EQ(formatRs232Text({0x41, 0x42, 0x0D, 0x0A}, Rs232TextForm::Hex), "41 42 0D 0A");
    EXPECT_EQ(formatRs232Text({}, Rs232TextForm::Hex), "");

    std::string sixty;
    for (int i = 0; i < 60; ++i) sixty += "ab ";
    auto full = parseRs232Text(sixty, Rs232TextForm::Hex);  // trailing blank after byte 60 is harmless
    EXPECT_TRUE(full.ok());
    EXPECT_EQ(full.bytes.size(), 60u);
    // A lone digit past the 60th byte is not dropped: it counts against the limit and is reported
    // at its own offset.
    auto over = parseRs232Text(sixty + "c", Rs232TextForm::Hex);
    EXPECT_EQ(over.messageId, 21453);
    EXPECT_EQ(over.offset, sixty.size());
}

TEST(Rs232Escapes, EveryByteSurvivesBothFormsAndRadixes) {
    B all(60);
    // Blocks start at 0, 60, 120, 180 and 240; the mask wraps the last one to 240..255 and then
    // 0..43, so every value appears and each block is exactly the 60-byte maximum.
    for (int start = 0; start < 256; start += 60) {
        for (int i = 0; i < 60; ++i) all[i] = std::uint8_t((start + i) & 0xFF);
        for (int radix : {10, 16}) {
            auto text = formatRs232Text(all, Rs232TextForm::Escaped, radix);
            EXPECT_EQ(parseRs232Text(text, Rs232TextForm::Escaped).bytes, all) << text;
        }
        EXPECT_EQ(parseRs232Text(formatRs232Text(all, Rs232TextForm::Hex), Rs232TextForm::Hex).bytes, all);
    }
}

}  // namespace
}  // namespace kv::model
