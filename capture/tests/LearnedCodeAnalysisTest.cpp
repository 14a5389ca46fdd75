#include <gtest/gtest.h>

#include "CaptureBuilder.h"
#include "capture/LearnedCodeAnalysis.h"

using namespace kv;
using namespace kv::capture;
using namespace kv::capture::test;

namespace {

constexpr std::uint16_t k38kHz = 26315;

Bytes usedVarData(const KVOCode& c) {
    const std::size_t n = c.codeLength();
    return Bytes(c.var_data.begin(), c.var_data.begin() + static_cast<std::ptrdiff_t>(n));
}

// The 0-based category sequence of a result (index bytes minus one).
std::vector<int> sequenceOf(const KVOCode& c) {
    std::vector<int> s;
    for (int i = 0; i < c.repeat_start + c.repeat_length; ++i) s.push_back(c.var_data[3 * c.num_of_cat + i] - 1);
    return s;
}


// A 20-item frame ending with a long gap.
Items frame20(std::uint32_t gap) {
    Items f;
    for (int k = 0; k < 9; ++k) {
        f.push_back(1200);
        f.push_back(k % 3 ? 1200 : 2400);
    }
    f.push_back(1200);
    f.push_back(gap);
    return f;
}

}  // namespace

TEST(LearnedCodeAnalysis, WorkedExample) {
    const LearnResult r = analyseCapture(rawCapture({1000, 2000, 1000, 30000}), k38kHz);
    ASSERT_TRUE(r.ok());
    const KVOCode& c = r.code;
    EXPECT_EQ(c.period, k38kHz);
    EXPECT_EQ(c.num_of_cat, 3);
    EXPECT_EQ(c.repeat_start, 0);
    EXPECT_EQ(c.repeat_length, 4);
    EXPECT_EQ(c.min_repeat, 0);
    EXPECT_EQ(c.sustain, 0);
    EXPECT_EQ(c.duty_cycle, 50);
    EXPECT_EQ(c.reserved_1, 0);
    EXPECT_EQ(c.reserved_2, 0);
    EXPECT_EQ(c.functionName(), u"Learned Code");
    EXPECT_EQ(usedVarData(c), (Bytes{0x68, 0xFC, 0x00, 0xE0, 0xF7, 0x00, 0x80, 0x8A, 0x00, 0x01, 0x02, 0x01, 0x03}));
    // The rest of var_data stays zero.
    for (std::size_t i = 13; i < kVarDataSize; ++i) ASSERT_EQ(c.var_data[i], 0) << i;
}

TEST(LearnedCodeAnalysis, LearnedDurationForm) {
    struct Case {
        std::uint32_t ticks;
        std::array<std::uint8_t, 3> bytes;
    };
    const Case cases[] = {
        {0x012345, {0xBB, 0xDC, 0x01}}, {0x010000, {0xFF, 0xFF, 0x01}}, {920, {0x68, 0xFC, 0x00}},
        {0, {0xFF, 0xFF, 0x00}},        {0xFFFFFF, {0x01, 0x00, 0xFF}},
    };
    for (const auto& c : cases) {
        std::array<std::uint8_t, 3> b{};
        putLearnedDuration(b.data(), c.ticks);
        EXPECT_EQ(b, c.bytes) << c.ticks;
    }
}

TEST(LearnedCodeAnalysis, AdjustmentAndMatching) {
    struct Case {
        const char* what;
        std::uint16_t period;
        LearnSettings settings;
        Items items;
        Bytes varData;
    };
    const Case cases[] = {
        // 1080 - 80 = 1000; 2000 + 80; 1200 - 80 = 1120 lies within 15 % of
        // 1000 and joins it: (1000 + 1120) / 2 = 1060.
        {"carrier moves 40 us from marks to spaces", k38kHz, {}, {1080, 2000, 1200},
         {0xDC, 0xFB, 0x00, 0xE0, 0xF7, 0x00, 1, 2, 1}},
        // Without a carrier the first item gains 6 ticks (64 -> 70) and any
        // two durations below 80 ticks are one: 10 joins 70, (70 + 10) / 2.
        {"tiny durations without a carrier", 0, {}, {64, 500, 10},
         {0xD8, 0xFF, 0x00, 0x0C, 0xFE, 0x00, 1, 2, 1}},
        // 1200 against 1000: outside 15 %, inside 25 %.
        {"2501 ns uses Tolerance", 2501, {}, {1080, 5000, 1280}, {0x18, 0xFC, 0x00, 0x28, 0xEC, 0x00, 0x50, 0xFB, 0x00, 1, 2, 3}},
        {"2501 ns, Tolerance 25", 2501, {.tolerance = 25}, {1080, 5000, 1280},
         {0xB4, 0xFB, 0x00, 0x28, 0xEC, 0x00, 1, 2, 1}},
        {"2500 ns uses LowFreqTolerance", 2500, {}, {1080, 5000, 1280}, {0xB4, 0xFB, 0x00, 0x28, 0xEC, 0x00, 1, 2, 1}},
        {"no carrier, LowFreqTolerance 15", 0, {.lowFreqTolerance = 15}, {994, 5000, 1200},
         {0x18, 0xFC, 0x00, 0x78, 0xEC, 0x00, 0x50, 0xFB, 0x00, 1, 2, 3}},
        // A mark shorter than the stretch stays 0 rather than turning
        // negative; a space near the 24-bit limit stays within it.
        {"durations kept within the 3-byte form", k38kHz, {}, {50, 0xFFFFFE, 50},
         {0xFF, 0xFF, 0x00, 0x01, 0x00, 0xFF, 1, 2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const LearnResult r = analyseCapture(rawCapture(c.items), c.period, c.settings);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(usedVarData(r.code), c.varData);
    }
}

TEST(LearnedCodeAnalysis, RepeatSearch) {
    const Items necCapture = necFrame(0xF708FB04) + repeated(kNecRepeatFrame, 4);
    // Blocks ending with a short space: the first pass takes the rotation
    // that ends with the long one.
    const Items shortLast = repeated({1200, 200000, 1200, 2400}, 4);
    struct Case {
        const char* what;
        Items items;
        std::uint8_t flags;
        LearnSettings settings;
        int repeatStart, repeatLength, minRepeat, sustain;
    };
    const Case cases[] = {
        {"NEC frame then four repeat frames", necCapture, 0, {}, 68, 4, 1, 1},
        {"three identical frames", repeated(frame20(200000), 3), 0, {}, 0, 20, 3, 1},
        {"three identical frames, flags 0x04", repeated(frame20(200000), 3), 0x04, {}, 0, 20, 1, 1},
        {"two frames and a part", repeated(frame20(400000), 2) + Items{1200, 2400, 1200}, 0, {}, 0, 20, 2, 1},
        {"shorter than 300 ms", repeated(frame20(20000), 3), 0, {}, 0, 60, 0, 0},
        {"shorter than 300 ms, flags 0x04", repeated(frame20(20000), 3), 0x04, {}, 0, 20, 1, 1},
        {"NeverMatch", necCapture, 0x0C, {.neverMatch = 1}, 0, 84, 0, 0},
        {"first pass wants the longest space last", shortLast, 0, {}, 2, 4, 3, 1},
        // A final item of its own is left out of the search unless 0x04.
        {"unique last item left out", repeated(frame20(200000), 3) + Items{1200, 900000}, 0, {}, 0, 20, 3, 1},
        {"nothing repeats", Items{1000, 300000, 2000, 300000, 4000, 300000, 8000, 300000}, 0, {}, 0, 8, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const LearnResult r = analyseCapture(rawCapture(c.items, c.flags), k38kHz, c.settings);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.code.repeat_start, c.repeatStart);
        EXPECT_EQ(r.code.repeat_length, c.repeatLength);
        EXPECT_EQ(r.code.min_repeat, c.minRepeat);
        EXPECT_EQ(r.code.sustain, c.sustain);
    }
}

TEST(LearnedCodeAnalysis, RepeatStartLimitWhenARepeatIsRequired) {
    // A prefix that never repeats (values the tail does not use), then three
    // copies of a 2-item block: the repeat starts right after the prefix.
    auto capture = [](int prefixItems) {
        const std::uint32_t marks[] = {1000, 1500, 2300, 3500}, spaces[] = {5300, 8000, 12000, 18000};
        Items items;
        std::uint32_t x = 12345;
        for (int i = 0; i < prefixItems; ++i) {
            x = x * 1103515245u + 12345u;
            items.push_back(i % 2 ? spaces[(x >> 16) % 4] : marks[(x >> 16) % 4]);
        }
        return items + repeated({600, 400000}, 3);
    };
    struct Case {
        int prefix;
        std::uint8_t flags;
        int error, repeatStart;
    };
    const Case cases[] = {
        {200, 0x04, kLearnOk, 200},   // first pass
        {250, 0x08 | 0x04, kLearnOk, 250},
        {260, 0x04, kLearnOk, 260},   // second pass only
        {376, 0x04, kLearnNoRepeat, 0},
        {376, 0x00, kLearnOk, 376},   // no limit without the flags
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.prefix << " flags " << int(c.flags));
        const LearnResult r = analyseCapture(rawCapture(capture(c.prefix), c.flags), k38kHz);
        ASSERT_EQ(r.error, c.error);
        if (r.ok()) {
            EXPECT_EQ(r.code.repeat_start, c.repeatStart);
            EXPECT_EQ(r.code.repeat_length, 2);
            EXPECT_EQ(r.code.min_repeat, c.flags ? 1 : 3);
        }
    }
}

TEST(LearnedCodeAnalysis, LearnErrors) {
    Items distinct;
    double v = 1000;
    for (int i = 0; i < 23; ++i, v *= 1.4) distinct.push_back(static_cast<std::uint32_t>(v));
    const Items twentyTwo(distinct.begin(), distinct.end() - 1);
    EXPECT_TRUE(analyseCapture(rawCapture(twentyTwo), k38kHz).ok());
    EXPECT_EQ(analyseCapture(rawCapture(distinct), k38kHz).error, kLearnTooManyDurations);

    const Items noRepeat{1000, 300000, 2000, 300000, 4000, 300000, 8000, 300000};
    EXPECT_EQ(analyseCapture(rawCapture(noRepeat, 0x08), k38kHz).error, kLearnNoRepeat);
    EXPECT_EQ(analyseCapture(rawCapture(noRepeat, 0x04), k38kHz).error, kLearnNoRepeat);
    // The 0x04 search includes the unique last item, so nothing repeats.
    EXPECT_EQ(analyseCapture(rawCapture(repeated(frame20(200000), 3) + Items{1200, 900000}, 0x04), k38kHz).error,
              kLearnNoRepeat);

    EXPECT_EQ(analyseCapture(rawCapture({}), k38kHz).error, kLearnNothingCaptured);
    EXPECT_EQ(analyseCapture(ByteSpan(), k38kHz).error, kLearnNothingCaptured);
}

TEST(LearnedCodeAnalysis, StaysWithinTheCapture) {
    // 532 whole items, the end marker and the flags fill the 1600 bytes exactly.
    Items alternating;
    for (int i = 0; i < 532; ++i) alternating.push_back(i % 2 ? 3000 : 1000);
    const Bytes full = rawCapture(alternating, 0x04);
    ASSERT_EQ(full.size(), kRawCaptureSize);
    const LearnResult r = analyseCapture(full, k38kHz);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.code.repeat_start, 0);
    EXPECT_EQ(r.code.repeat_length, 2);
    EXPECT_EQ(r.code.min_repeat, 1);

    // 533 items and no end marker: refused, and an end marker and flags
    // beyond the 1600 bytes are not looked at.
    alternating.push_back(1000);
    const Bytes unended = rawCapture(alternating, 0, false);
    ASSERT_EQ(unended.size(), kRawCaptureSize);
    EXPECT_EQ(analyseCapture(unended, k38kHz).error, kLearnNoEndMarker);
    Bytes longer = unended;
    longer[1599] = 0xFF;
    longer.insert(longer.end(), {0xFF, 0xFF, 0x0C});
    EXPECT_EQ(analyseCapture(longer, k38kHz).error, kLearnNoEndMarker);

    // A capture cut short before its end marker is refused as well.
    EXPECT_EQ(analyseCapture(ByteSpan(full).first(7), 0).error, kLearnNoEndMarker);
}

TEST(LearnedCodeAnalysis, ACaptureWithoutSignalIsALearnError) {
    // What a unit that saw nothing sends: zero bytes throughout, or zero
    // items before the end marker. Neither may become a code of zero-length
    // durations, with or without a carrier.
    const Bytes zeros(kRawCaptureSize, 0);
    const Bytes zeroItems = rawCapture(Items(40, 0));
    for (std::uint16_t period : {std::uint16_t(0), k38kHz}) {
        EXPECT_EQ(analyseCapture(zeros, period).error, kLearnNothingCaptured) << period;
        EXPECT_EQ(analyseCapture(zeroItems, period).error, kLearnNothingCaptured) << period;
    }
    // One real item among zeros is a (short) signal.
    EXPECT_TRUE(analyseCapture(rawCapture(Items{0, 0, 1000, 0}), 0).ok());
}

TEST(LearnedCodeAnalysis, SequenceFollowsTheCategories) {
    const LearnResult r = analyseCapture(rawCapture(necFrame(0x0000FFFF)), k38kHz);
    ASSERT_TRUE(r.ok());
    // 17920 leader, 9080, 1040 marks (1200 spaces join them), 3460, 80080.
    EXPECT_EQ(r.code.num_of_cat, 5);
    const std::vector<int> seq = sequenceOf(r.code);
    ASSERT_EQ(seq.size(), 68u);
    EXPECT_EQ(seq[0], 0);
    EXPECT_EQ(seq[1], 1);
    for (int k = 0; k < 32; ++k) {
        EXPECT_EQ(seq[2 + 2 * k], 2);
        EXPECT_EQ(seq[3 + 2 * k], k < 16 ? 3 : 2) << k;
    }
    EXPECT_EQ(seq[67], 4);
}
