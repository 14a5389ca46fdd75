#include <gtest/gtest.h>

#include "base/MessageError.h"
#include "ircode/Carrier.h"
#include "ircode/Duration.h"
#include "ircode/HexText.h"
#include "ircode/Messages.h"

using namespace kv::ircode;

namespace {

// The message number readHexText fails with, or 0 when it succeeds.
int errorOf(std::string_view text, std::string* message = nullptr) {
    try {
        readHexText(text);
        return 0;
    } catch (const kv::MessageError& e) {
        if (message) *message = e.what();
        return e.id();
    }
}

// A hex text with `pairs` repeated burst pairs whose lengths run 1, 2, 3, ...
// (so `2 * pairs` distinct durations).
std::string distinctBursts(int pairs) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X", unsigned(pairs));
    std::string t = std::string("0000 006D 0000 ") + buf;
    for (int i = 1; i <= 2 * pairs; ++i) {
        std::snprintf(buf, sizeof buf, " %04X", unsigned(i * 3));
        t += buf;
    }
    return t;
}

FunctionBlock timedCode(std::uint16_t period, std::vector<std::uint32_t> micros, std::vector<std::uint8_t> seq,
                        std::uint16_t repeatStart) {
    FunctionBlock f;
    f.codeKind = kCodeKindTimed;
    f.codeFormat = kCodeFormatTimed;
    f.period = period;
    f.categoryCount = static_cast<std::uint8_t>(micros.size());
    f.repeatStart = repeatStart;
    f.repeatLength = static_cast<std::uint16_t>(seq.size() - repeatStart);
    for (auto us : micros) {
        auto b = encodeMicros(us);
        f.code.insert(f.code.end(), b.begin(), b.end());
    }
    f.code.insert(f.code.end(), seq.begin(), seq.end());
    return f;
}

}  // namespace

TEST(HexTextReader, BuildsTheCodeOfARepeatOnlyText) {
    const auto f = readHexText("0000 006D 0000 0002 0156 00AB 0015 0040");
    EXPECT_EQ(f.codeKind, kCodeKindTimed);
    EXPECT_EQ(f.codeFormat, kCodeFormatTimed);
    EXPECT_EQ(f.period, 26295);  // 109 * 0.241246 us, truncated to ns
    EXPECT_EQ(f.repeatStart, 0);
    EXPECT_EQ(f.repeatLength, 4);
    EXPECT_EQ(f.minimumRepeats, 1);
    EXPECT_EQ(f.sustain, 1);
    EXPECT_EQ(f.dutyCycle, 50);
    EXPECT_EQ(f.reserved1 | f.reserved2 | f.zero | f.captureProtocolVersion, 0);
    ASSERT_TRUE(f.isWellFormed());
    EXPECT_EQ(f.code.size(), 3u * 4 + 4);
    EXPECT_EQ(f.tableMicros(), (std::vector<std::uint32_t>{8993, 4497, 552, 1683}));
    EXPECT_EQ(f.sequenceMicros(), (std::vector<std::uint32_t>{8993, 4497, 552, 1683}));
}

TEST(HexTextReader, SharesEqualDurationsAndSplitsOncePart) {
    // Tab, CR and LF separate too; 0x prefixes, lower case and leading zeros
    // are accepted.
    const auto f = readHexText("00000\t0x6d\r\n0001 0001  0156 00ab\n0015 0x0015 ");
    EXPECT_EQ(f.repeatStart, 2);
    EXPECT_EQ(f.repeatLength, 2);
    EXPECT_EQ(f.categoryCount, 3);
    const std::vector<std::uint8_t> seq{1, 2, 3, 3};
    EXPECT_EQ(std::vector<std::uint8_t>(f.sequence().begin(), f.sequence().end()), seq);
}

TEST(HexTextReader, Errors) {
    struct Case {
        const char* text;
        int id;
    };
    const Case cases[] = {
        {"", kMsgBadTokenCount},
        {" \t\r\n ", kMsgBadTokenCount},
        {"0000 006D 0000", kMsgBadTokenCount},
        {"0000 006D 0000 0003 0156 00AB 0015 0040", kMsgBadTokenCount},
        {"0000 006D 0000 0001 0156", kMsgBadTokenCount},
        {"0001 006D 0000 0001 0010 0010", kMsgUnknownCodeType},
        {"0000 0009 0000 0001 0010 0010", kMsgCarrierOutOfRange},
        {"0000 0115 0000 0001 0010 0010", kMsgCarrierOutOfRange},
        {"0000 0000 0000 0001 0010 0010", kMsgCarrierOutOfRange},
        {"0000 006D 0000 0001 0000 0010", kMsgZeroLengthTime},
        {"0000 006D 0001 0000 00G1 0010", kMsgInvalidCharacter},
        // Token by token: the first bad token decides, before any count check.
        {"0000 006D 0000 0001 0000 00G0", kMsgZeroLengthTime},
        {"0000 006D 0000 0001 00G0 0000", kMsgInvalidCharacter},
        {"0000 zz", kMsgInvalidCharacter},
        {"0001 0000 0000 0000 0000", kMsgZeroLengthTime},
        // Word 0 and one of the counts may be 0, but a code needs a burst.
        {"0000 006D 0000 0000", kMsgBadTokenCount},
        {"0000 006D 0001 0000 0010 0010", 0},
        {"0000 000A 0000 0001 0010 0010", 0},
        {"0000 0114 0000 0001 0010 0010", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.text), c.id) << '"' << c.text << '"';
}

TEST(HexTextReader, MessagesNameTheStoppingCharacter) {
    std::string msg;
    EXPECT_EQ(errorOf("0000 006D 0001 0000 00G1 0010", &msg), kMsgInvalidCharacter);
    EXPECT_EQ(msg, "Invalid character 'G' found while scanning tokens");
    // "0x" without a digit behind it is the number 0 stopped at the x.
    EXPECT_EQ(errorOf("0x", &msg), kMsgInvalidCharacter);
    EXPECT_EQ(msg, "Invalid character 'x' found while scanning tokens");
    EXPECT_EQ(errorOf("-1", &msg), kMsgInvalidCharacter);
    EXPECT_EQ(msg, "Invalid character '-' found while scanning tokens");
    EXPECT_EQ(errorOf("0000 006D 0000 0001 0000 0010", &msg), kMsgZeroLengthTime);
    EXPECT_EQ(msg, "Invalid zero-length time detected");
    for (int id = 30000; id <= 30006; ++id) EXPECT_FALSE(messageText(id).empty()) << id;
    EXPECT_EQ(messageText(kMsgNoFunctionName), "No function name specified");
}

TEST(HexTextReader, RefusesWordsAbove16BitsNamingTheToken) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"10000 006D 0000 0001 0010 0010", "Token 1 (10000) is larger than FFFF: each word holds 16 bits"},
        {"0000 006D 0000 0001 0010 0x10010", "Token 6 (0x10010) is larger than FFFF: each word holds 16 bits"},
        {"0000 006D 0000 0001 0010 123456789ABCDEF0",
         "Token 6 (123456789ABCDEF0) is larger than FFFF: each word holds 16 bits"},
    };
    for (const auto& c : cases) {
        std::string msg;
        EXPECT_EQ(errorOf(c.text, &msg), kMsgWordTooLarge) << c.text;
        EXPECT_EQ(msg, c.message);  // empty when the text was accepted
    }
    // Leading zeros do not make a word too large; a bad character still decides first.
    EXPECT_EQ(readHexText("0000 006D 0000 0001 00000010 0010").tableMicros().size(), 1u);
    EXPECT_EQ(errorOf("0000 006D 0000 0001 1000G 0010"), kMsgInvalidCharacter);
}

TEST(HexTextReader, CountErrorsNameTheTokenLimit) {
    std::string msg;
    // The counts ask for 4 + 2 * 250 tokens, more than are ever read.
    std::string t = "0000 006D 0000 00FA";
    for (int i = 0; i < 500; ++i) t += " 0010";
    EXPECT_EQ(errorOf(t, &msg), kMsgBadTokenCount);
    EXPECT_EQ(msg, "Invalid total number of tokens detected: the counts ask for 504 tokens; a code holds at most 500");

    // The counts ask for 402, the text has 600: the cut is named.
    std::string u = "0000 006D 0000 00C7";
    for (int i = 0; i < 596; ++i) u += " 0010";
    EXPECT_EQ(errorOf(u, &msg), kMsgBadTokenCount);
    EXPECT_EQ(msg, "Invalid total number of tokens detected: the text holds more than 500 tokens; only the first 500 "
                   "are read");

    // A plain miscount keeps the plain text.
    EXPECT_EQ(errorOf("0000 006D 0000 0003 0156 00AB 0015 0040", &msg), kMsgBadTokenCount);
    EXPECT_EQ(msg, "Invalid total number of tokens detected");
}

TEST(HexTextReader, TwentyDistinctDurationsAtMost) {
    EXPECT_EQ(errorOf(distinctBursts(10)), 0);
    EXPECT_EQ(readHexText(distinctBursts(10)).categoryCount, 20);
    std::string msg;
    EXPECT_EQ(errorOf(distinctBursts(11), &msg), kMsgTooManyTimeCounts);
    EXPECT_EQ(msg, "Too many time counts created");
}

TEST(HexTextReader, LooksAtTheFirst500TokensAnd16383CharactersOnly) {
    // 4 + 2 * 248 = 500 tokens, then junk that is never scanned.
    std::string t = "0000 006D 0000 00F8";
    for (int i = 0; i < 496; ++i) t += " 0010";
    EXPECT_EQ(errorOf(t + " GG"), 0);
    EXPECT_EQ(readHexText(t + " GG").repeatLength, 496);

    std::string padded = "0000 006D 0000 0001 0010 0010";
    padded.resize(kMaxHexTextLength, ' ');
    EXPECT_EQ(errorOf(padded + "GG"), 0);
    // Text behind a NUL is not part of the box's text either.
    EXPECT_EQ(errorOf(std::string("0000 006D 0000 0001 0010 0010\0GG", 32)), 0);
}

TEST(HexTextReader, SlowestCarriersSaturateThePeriodField) {
    // 0110..0114 stand for periods above 65535 ns; they must not wrap round.
    for (const char* word : {"0110", "0114"}) {
        const auto f = readHexText(std::string("0000 ") + word + " 0000 0001 0010 0020");
        EXPECT_EQ(f.period, 65535) << word;
        EXPECT_EQ(formatCarrier(f.period), "15.0 KHz");
        EXPECT_EQ(writeHexText(f).substr(0, 10), "0000 0114 ");
    }
    EXPECT_EQ(readHexText("0000 010F 0000 0001 0010 0020").period, 65377);  // 271 * 241.246 ns
}

TEST(HexTextWriter, WritesFourDigitUpperCaseWords) {
    const auto f = timedCode(26316, {560, 1690, 9000}, {3, 1, 1, 2, 1, 1}, 2);
    EXPECT_EQ(writeHexText(f), "0000 006D 0001 0002 0156 0015 0015 0040 0015 0015");
}

TEST(HexTextWriter, ReadingWhatWasWrittenGivesTheSameText) {
    for (const char* text : {"0000 006D 0000 0002 0156 00AB 0015 0040", "0000 000A 0001 0000 0100 0001",
                             "0000 0114 0002 0001 0001 0002 0003 0004 0005 0006"}) {
        EXPECT_EQ(writeHexText(readHexText(text)), text);
    }
}

TEST(HexTextWriter, SlowCarrierUsesTheFifteenKilohertzPeriod) {
    // 6667 us / 66.666... us = 100.005 -> 0064
    const auto f = timedCode(65500, {6667}, {1, 1}, 0);
    EXPECT_EQ(writeHexText(f), "0000 0114 0000 0001 0064 0064");
}

TEST(HexTextWriter, CodesWithoutAHexForm) {
    FunctionBlock none;
    none.name = "Mute";
    EXPECT_EQ(writeHexText(none), "");

    struct Case {
        const char* what;
        FunctionBlock f;
    };
    auto malformed = timedCode(26316, {560}, {1, 1}, 0);
    malformed.code.back() = 2;
    const Case cases[] = {
        {"odd once part", timedCode(26316, {560, 900}, {1, 2, 1}, 1)},
        {"odd repeated part", timedCode(26316, {560, 900}, {1, 2, 1}, 0)},
        {"no carrier value", timedCode(0, {560}, {1, 1}, 0)},
        {"index outside the table", malformed},
        {"burst beyond 16 bits", timedCode(2500, {8000000}, {1, 1}, 0)},
        // FFFF periods of 2.41246 us are stored as 158101 us with a 2412 ns
        // carrier: 65548 periods, which a 16-bit word cannot hold.
        {"burst just beyond 16 bits", readHexText("0000 000A 0000 0001 FFFF 0001")},
    };
    for (const auto& c : cases) EXPECT_EQ(writeHexText(c.f), kNotRepresentableText) << c.what;
}
