/*
 * Checks the IR code decoders end to end. Each test builds mark/space durations with the CodeGen
 * helpers and turns them into a CodeTiming with timingOf. It then compares the text from
 * encodingText, or from a single decode* function, against expected strings. Those come from
 * hand-worked examples, from formatters that restate each encoding's field layout, or from timings
 * one microsecond outside an accepted window. Codes no decoder takes must give
 * kUnknownEncodingText.
 */
#include <gtest/gtest.h>

#include "base/MessageError.h"

#include "CodeGen.h"
#include "ircode/Decoders.h"
#include "ircode/HexText.h"
#include "ircode/RemoteRecord.h"

using namespace kv::ircode;
using namespace kv::ircode::test;

namespace {

// Every encodingText expectation goes through this same durations-to-timing step.
std::string textOf(const Durations& d) { return encodingText(timingOf(d)); }

// Restates the SIRCS text from raw: cmd is the low 7 bits and addr the bits above, each printed
// most significant first and then in hex. For 12 bits and raw 0x95, cmd is 0010101 (0x15) and addr
// 00001 (0x1).
std::string sircsText(unsigned bits, std::uint32_t raw) {
    std::string cmd, addr;
    for (unsigned i = 7; i-- > 0;) cmd += (raw >> i) & 1 ? '1' : '0';
    // i runs from bits - 1 down to 7, so addr has bits - 7 digits: 5 for SIRCS12, 8 for SIRCS15,
    // 13 for SIRCS20.
    for (unsigned i = bits; i-- > 7;) addr += (raw >> i) & 1 ? '1' : '0';
    char head[64], cmdHex[32], addrHex[32];
    std::snprintf(head, sizeof head, "Encoding: SIRCS%u   raw: 0x%X   cmd: ", bits, raw);
    std::snprintf(cmdHex, sizeof cmdHex, " (0x%X)   addr: ", raw & 0x7F);
    std::snprintf(addrHex, sizeof addrHex, " (0x%X)", raw >> 7);
    return head + cmd + cmdHex + addr + addrHex;
}

}  // namespace

TEST(Decoders, WorkedExamples) {
    struct Case {
        const char* what;
        Durations code;
        std::string text;
    };
    const Case cases[] = {
        {"12-bit SIRCS, one frame", sircs(bitsOf(0x95, 12)),
         "Encoding: SIRCS12   raw: 0x95   cmd: 0010101 (0x15)   addr: 00001 (0x1)"},
        {"NEC, check ok", nec(necBits(0x04, 0xFB, 0x08, 0xF7)),
         "Encoding: NEC T/3T-32   data: 0xF708FB04   group: 0x04FB   code: 0x08 (cksum ok)"},
        {"NEC, check bad", nec(necBits(0x04, 0xFB, 0x08, 0x00)),
         "Encoding: NEC T/3T-32   data: 0x0008FB04   group: 0x04FB   code: 0x08 (cksum bad)"},
        {"MITSUBISHI", mitsubishi(bitsOf(0x3C5A, 16)),
         "Encoding: MITSUBISHI16   raw: 0x3C5A   group: 0x5A   code: 0x3C"},
        // 40 bits: the last 8 bits are printed before the first 32.
        {"40-bit pulse distance", [] {
             // Each group is pushed most significant bit first, so the first 32 bits read as
             // 0xDEADBEEF and the last 8 as 0xA5.
             Bits b = bitsOf(0, 0);
             for (int i = 31; i >= 0; --i) b.push_back(int((0xDEADBEEFu >> i) & 1));
             for (int i = 7; i >= 0; --i) b.push_back(int((0xA5u >> i) & 1));
             return distance(b);
         }(),
         "Encoding: SPACE   number of bits: 40   data: 0xA5DEADBEEF"},
        {"12-bit pulse width", distance(Bits{1, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 1}, {.pulse = true}),
         "Encoding: PULSE   number of bits: 12   data: 0xB29"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(textOf(c.code), c.text);
    }
}

TEST(Decoders, GeneratedSircsCodes) {
    // Each duration in edges and otherEdges sits at one end of its window. NearMissesAreRefused
    // refuses header 2641, space 661, zero 439, one 1321 and gap 14999, each one microsecond past
    // a value accepted here.
    const SircsTiming edges{.header = 1760, .space = 440, .zero = 660, .one = 1320, .gap = 15000};
    const SircsTiming otherEdges{.header = 2640, .space = 660, .zero = 440, .one = 880, .gap = 40000};
    // 3 lengths x 6 seeds x 2 frame counts x 3 timings gives 108 codes; one frame and three frames
    // must give the same text.
    for (unsigned bits : {12u, 15u, 20u})
        for (std::uint32_t seed = 1; seed <= 6; ++seed)
            for (int frames : {1, 3})
                for (const SircsTiming& t : {SircsTiming{}, edges, otherEdges}) {
                    const Bits b = patternBits(bits, seed);
                    std::uint32_t raw = 0;
                    // b[k] becomes bit k of raw, so the first bit sent is the least significant
                    // one.
                    for (unsigned k = 0; k < bits; ++k) raw |= std::uint32_t(b[k]) << k;
                    SCOPED_TRACE(testing::Message() << bits << " bits, raw " << raw << ", frames " << frames
                                                    << ", header " << t.header);
                    EXPECT_EQ(textOf(sircs(b, frames, t)), sircsText(bits, raw));
                }
}

TEST(Decoders, GeneratedNecCodes) {
    // These values are window ends too: leaderMark and leaderSpace 1979, one 1981 and gap 14999
    // are refused below.
    const NecTiming edges{.leaderMark = 1980, .leaderSpace = 1980, .mark = 440, .zero = 660, .one = 1980, .gap = 15000};
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        const Bits b = patternBits(32, seed);
        std::uint32_t data = 0;
        for (unsigned k = 0; k < 32; ++k) data |= std::uint32_t(b[k]) << k;
        // code is the third byte sent, and the top byte must be its complement. For necBits(0x04,
        // 0xFB, 0x08, 0xF7), data is 0xF708FB04 and code is 0x08; ~0x08 & 0xFF = 0xF7, so the
        // result is ok.
        const unsigned code = (data >> 16) & 0xFF;
        const bool ok = (data >> 24) == (~code & 0xFFu);
        for (const NecTiming& t : {NecTiming{}, edges}) {
            char want[128];
            // group puts the first byte sent high and the second low: 0x04 * 256 + 0xFB = 0x04FB.
            std::snprintf(want, sizeof want,
                          "Encoding: NEC T/3T-32   data: 0x%08X   group: 0x%04X   code: 0x%02X (cksum %s)", data,
                          (data & 0xFF) * 256 + ((data >> 8) & 0xFF), code, ok ? "ok" : "bad");
            SCOPED_TRACE(want);
            EXPECT_EQ(textOf(nec(b, t)), want);
            // Without the stop mark and gap the 32 bits still stand.
            Durations cut = nec(b, t);
            cut.resize(cut.size() - 2);
            // Calls decodeNec directly; value_or turns a refusal into a failed comparison.
            EXPECT_EQ(decodeNec(timingOf(cut)).value_or(""), want);
        }
    }
    // Every command with its complement checks ok.
    for (unsigned cmd : {0x00u, 0x01u, 0x7Fu, 0x80u, 0xFEu, 0xFFu}) {
        // The commands cover both ends and the 0x7F/0x80 step; the uint8_t casts keep ~cmd to one
        // byte.
        const auto text = decodeNec(timingOf(nec(necBits(0x20, 0xDF, std::uint8_t(cmd), std::uint8_t(~cmd)))));
        // ASSERT stops the test before text is dereferenced if decodeNec refuses.
        ASSERT_TRUE(text);
        EXPECT_NE(text->find("(cksum ok)"), std::string::npos) << cmd;
    }
}

// The low byte is group and the high byte is code, so raw 0x3C5A gives group 0x5A and code 0x3C.
// mark 361, one 2341 and gap 19999 are refused below.
TEST(Decoders, GeneratedMitsubishiCodes) {
    const MitsubishiTiming edges{.mark = 240, .zero = 960, .one = 1560, .gap = 20000};
    const MitsubishiTiming otherEdges{.mark = 360, .zero = 640, .one = 2340, .gap = 60000};
    for (std::uint32_t seed = 1; seed <= 10; ++seed)
        for (const MitsubishiTiming& t : {MitsubishiTiming{}, edges, otherEdges}) {
            const Bits b = patternBits(16, seed);
            unsigned raw = 0;
            for (unsigned k = 0; k < 16; ++k) raw |= unsigned(b[k]) << k;
            char want[96];
            std::snprintf(want, sizeof want, "Encoding: MITSUBISHI16   raw: 0x%X   group: 0x%X   code: 0x%X", raw,
                          raw & 0xFF, raw >> 8);
            SCOPED_TRACE(want);
            EXPECT_EQ(textOf(mitsubishi(b, t)), want);
        }
}

// The lengths sit on and beside 32, 64 and 128 bits. They are tried with and without a leader, in
// both the pulse and the space variant.
TEST(Decoders, GeneratedPulseAndSpaceCodes) {
    for (unsigned bits : {8u, 9u, 16u, 24u, 31u, 32u, 33u, 40u, 48u, 63u, 64u, 65u, 80u, 96u, 97u, 112u, 127u, 128u})
        for (bool pulse : {false, true})
            for (bool leader : {true, false}) {
                const Bits b = patternBits(bits, bits * 7 + pulse);
                SCOPED_TRACE(testing::Message() << bits << " bits, pulse " << pulse << ", leader " << leader);
                const std::string want = std::string("Encoding: ") + (pulse ? "PULSE" : "SPACE") +
                                         "   number of bits: " + std::to_string(bits) + "   data: " + dataTextOf(b);
                EXPECT_EQ(textOf(distance(b, {.pulse = pulse, .leader = leader})), want);
            }
}

TEST(Decoders, PulseSpaceReadsAtMost128Bits) {
    const Bits b = patternBits(140, 3);
    const Bits first(b.begin(), b.begin() + 128);
    EXPECT_EQ(textOf(distance(b)), "Encoding: SPACE   number of bits: 128   data: " + dataTextOf(first));
}

// A code without a leader keeps its first bit: the first pair reads as a bit
// and is no leader, however long its mark is against the constant one.
TEST(Decoders, PulseSpaceLeaderIsAPairThatIsNoBit) {
    // Reading 1101001011 most significant first gives 0x34B; all three forms must report all 10
    // bits.
    const Bits b{1, 1, 0, 1, 0, 0, 1, 0, 1, 1};
    EXPECT_EQ(textOf(distance(b, {.leader = false})), "Encoding: SPACE   number of bits: 10   data: 0x34B");
    EXPECT_EQ(textOf(distance(b, {.pulse = true, .leader = false})),
              "Encoding: PULSE   number of bits: 10   data: 0x34B");
    EXPECT_EQ(textOf(distance(b)), "Encoding: SPACE   number of bits: 10   data: 0x34B");
}

// Codes that come close to an encoding but must not be taken for it.
TEST(Decoders, NearMissesAreRefused) {
    using Decoder = std::optional<std::string> (*)(const CodeTiming&);
    struct Case {
        const char* what;
        Decoder decoder;
        Durations code;
    };
    // Each near miss starts from a valid code and changes one thing: the bit count, the first
    // entry, or one timing field.
    const Bits b12 = patternBits(12, 1), b32 = patternBits(32, 2), b16 = patternBits(16, 3);
    Durations sircsHeaderLate = sircs(b12);
    // Prepends a 600/600 pair, so the first entry is no longer the header.
    sircsHeaderLate.insert(sircsHeaderLate.begin(), {600, 600});
    Durations nec33 = nec(patternBits(33, 4));
    const Case cases[] = {
        {"SIRCS 13 bits", decodeSircs, sircs(patternBits(13, 1))},
        {"SIRCS 11 bits", decodeSircs, sircs(patternBits(11, 1))},
        {"SIRCS first entry not the header category", decodeSircs, sircsHeaderLate},
        {"SIRCS short gap before the next frame", decodeSircs, sircs(b12, 2, {.gap = 14999})},
        {"SIRCS long mark outside its window", decodeSircs, sircs(b12, 1, {.one = 1321})},
        {"SIRCS short space outside its window", decodeSircs, sircs(b12, 1, {.space = 661})},
        {"SIRCS header outside its window", decodeSircs, sircs(b12, 1, {.header = 2641})},
        {"SIRCS Tmin below its window", decodeSircs, sircs(b12, 1, {.zero = 439})},
        {"NEC 31 bits", decodeNec, nec(patternBits(31, 2))},
        {"NEC 33 bits", decodeNec, nec33},
        {"NEC leader space too short", decodeNec, nec(b32, {.leaderSpace = 1979})},
        {"NEC leader mark too short", decodeNec, nec(b32, {.leaderMark = 1979})},
        {"NEC one space outside its window", decodeNec, nec(b32, {.one = 1981})},
        {"NEC gap too short", decodeNec, nec(b32, {.gap = 14999})},
        {"NEC mark too long", decodeNec, nec(b32, {.mark = 661})},
        {"MITSUBISHI 15 bits", decodeMitsubishi, mitsubishi(patternBits(15, 3))},
        {"MITSUBISHI 17 bits", decodeMitsubishi, mitsubishi(patternBits(17, 3))},
        {"MITSUBISHI gap too short", decodeMitsubishi, mitsubishi(b16, {.gap = 19999})},
        {"MITSUBISHI one space outside its window", decodeMitsubishi, mitsubishi(b16, {.one = 2341})},
        {"MITSUBISHI mark outside its window", decodeMitsubishi, mitsubishi(b16, {.mark = 361})},
        {"pulse distance of 7 bits", decodePulseSpace, distance(patternBits(7, 5))},
        {"16 entries", decodePulseSpace, distance(patternBits(7, 5), {.leader = false})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.decoder(timingOf(c.code)), std::nullopt);
    }
}

// Each code must pass through every decoder, the general pulse/space analysis included, and end as
// kUnknownEncodingText.
TEST(Decoders, CodesNothingTakesStayUnknown) {
    // Marks that alternate between two lengths: neither half is constant.
    Durations wobble;
    for (int i = 0; i < 24; ++i) {
        wobble.push_back(i % 2 ? 430 : 860);
        // Spaces are 1300 at every third pair and 430 otherwise, so marks and spaces both vary.
        wobble.push_back(i % 3 ? 430 : 1300);
    }
    // {9000, 4500, 560, 40000} is a leader and one mark before a gap, with no bits.
    const Durations cases[] = {
        sircs(patternBits(7, 1)),              // 16 entries: too short for the general analysis
        distance(patternBits(7, 5)),           // 7 bits
        wobble,
        Durations{9000, 4500, 560, 40000},
        Durations{},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(textOf(cases[i]), kUnknownEncodingText);
    }
}

TEST(Decoders, FunctionBlocks) {
    // A NEC code as hex text at 38 kHz: durations come out a little off the
    // nominal values but within the windows.
    std::string hex = "0000 006D 0022 0000 0156 00AB";
    // 0x22 is 34, the pairs appended here: the leader 0156 00AB, 32 bit pairs, and the closing
    // 0015 05F7.
    const Bits b = necBits(0x04, 0xFB, 0x08, 0xF7);
    // A one is a short mark with a long space; a zero is two short entries.
    for (int bit : b) hex += bit ? " 0015 0040" : " 0015 0015";
    hex += " 0015 05F7";
    EXPECT_EQ(encodingText(readHexText(hex)),
              "Encoding: NEC T/3T-32   data: 0xF708FB04   group: 0x04FB   code: 0x08 (cksum ok)");

    FunctionBlock none;
    none.name = "Placeholder";
    EXPECT_EQ(encodingText(none), kUnknownEncodingText);
    FunctionBlock broken = readHexText(hex);
    broken.code.back() = 0;  // an index naming no category
    EXPECT_EQ(encodingText(broken), kUnknownEncodingText);

    // CodeTiming throws for an index naming no category: 2 with one duration, and 0.
    EXPECT_THROW(CodeTiming({500}, {1, 2}), kv::MessageError);
    EXPECT_THROW(CodeTiming({500}, {0}), kv::MessageError);
}
