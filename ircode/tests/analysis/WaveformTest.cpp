/*
 * Checks how Waveform lays out a code's durations for drawing. The shortest duration, Tmin, sets a
 * microseconds-per-pixel scale. Over-long entries are drawn shortened but keep their real length
 * in micros and in the tip texts, and the scale grows so the width stays within 32767 pixels.
 * Further tests cover the tip text formats, hit-testing with entryAt, and building from a
 * FunctionBlock.
 */
#include <gtest/gtest.h>

#include "CodeGen.h"
#include "ircode/HexText.h"
#include "ircode/RemoteRecord.h"
#include "ircode/Waveform.h"

using namespace kv::ircode;
using namespace kv::ircode::test;

TEST(Waveform, LongGapIsShortenedButItsTipIsNot) {
    // Tmin 100 us: scale 12 us per pixel; 50 ms is far beyond 300 * Tmin.
    const Waveform w(timingOf({100, 200, 100, 50000, 100, 200}), 4);
    EXPECT_EQ(w.tmin(), 100u);
    EXPECT_EQ(w.scale(), 12u);
    ASSERT_EQ(w.entries().size(), 6u);
    // The shortened 50000 us gap adds only 400 us, so totalMicros is 1100 and widthPixels is 1100
    // / 12 = 91, rounded down.
    const std::uint64_t ends[] = {100, 300, 400, 800, 900, 1100};
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(w.entries()[i].end, ends[i]);
        EXPECT_EQ(w.entries()[i].shortened, i == 3);
        EXPECT_EQ(w.entries()[i].mark, i % 2 == 0);
        EXPECT_EQ(w.entries()[i].repeated, i >= 4);
    }
    EXPECT_EQ(w.entries()[3].micros, 50000u);
    EXPECT_EQ(w.tipText(3), "50.0 ms (500.0 T)");
    EXPECT_EQ(w.totalMicros(), 1100u);
    EXPECT_EQ(w.widthPixels(), 91);
    EXPECT_EQ(w.bitmapWidth(), 103);
    EXPECT_EQ(w.scrollMinimum(), -6);
    EXPECT_EQ(w.scrollMaximum(), 98);
}

TEST(Waveform, ShorteningLimitIsComparedInPixels) {
    // Tmin 800: scale 100; 300 * Tmin = 240000 us, i.e. 2400 pixels. 240099
    // us is still 2400 pixels and keeps its length; 240100 is one more.
    const Waveform keep(timingOf({800, 240099}), 2);
    EXPECT_FALSE(keep.entries()[1].shortened);
    EXPECT_EQ(keep.totalMicros(), 240899u);
    const Waveform cut(timingOf({800, 240100}), 2);
    EXPECT_TRUE(cut.entries()[1].shortened);
    // Here, as above, a shortened entry counts 400 us: 800 + 400 = 1200.
    EXPECT_EQ(cut.totalMicros(), 1200u);
}

TEST(Waveform, ScaleGrowsToKeepTheWidthWithin32767Pixels) {
    // Tmin 8: scale 1. Twenty entries of 2000 us (not shortened: at most
    // 2400) are 40000 pixels, so the scale becomes 40000 / 32767 + 1 = 2.
    EXPECT_EQ(Waveform(timingOf({8, 2000}), 0).scale(), 1u);
    Durations d(20, 2000);
    d.push_back(8);
    const Waveform wide(timingOf(d), 0);
    EXPECT_EQ(wide.tmin(), 8u);
    EXPECT_EQ(wide.scale(), 2u);
    // (40000 + 8) / 2 = 20004 pixels at scale 2.
    EXPECT_EQ(wide.widthPixels(), 20004);
    EXPECT_FALSE(wide.entries()[0].shortened);
}

TEST(Waveform, TipTexts) {
    struct Case {
        std::uint32_t micros, tmin;
        const char* text;
    };
    // Up to 1000 us the text is in microseconds. Above that it is in ms, with two decimals below
    // 10 ms and one decimal from 10 ms. T is micros / tmin to one decimal, and tmin 0 reports
    // micros itself as T.
    const Case cases[] = {
        {560, 560, "560 \xB5s (1.0 T)"},    {1000, 400, "1000 \xB5s (2.5 T)"},
        {1001, 500, "1.00 ms (2.0 T)"},     {9994, 1000, "9.99 ms (10.0 T)"},
        {10000, 1000, "10.0 ms (10.0 T)"},  {40000, 560, "40.0 ms (71.4 T)"},
        {0, 0, "0 \xB5s (0.0 T)"},         {50, 0, "50 \xB5s (50.0 T)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.micros);
        EXPECT_EQ(durationTipText(c.micros, c.tmin), c.text);
    }
}

TEST(Waveform, HoverFindsTheEntryUnderThePointer) {
    // Tmin 800: scale 100; entries end at pixels 8, 24, 32.
    const Waveform w(timingOf({800, 1600, 800}), 0);
    struct Case {
        std::int64_t x;
        int y;
        std::optional<std::size_t> entry;
    };
    // Each entry's x range is half-open, [0, 8) for entry 0, and only rows 5 to 55 hit; x = 32
    // lies past the end.
    const Case cases[] = {
        {0, 30, 0}, {7, 30, 0}, {8, 30, 1}, {23, 5, 1}, {24, 55, 2}, {31, 30, 2},
        {32, 30, std::nullopt}, {-1, 30, std::nullopt}, {10, 4, std::nullopt}, {10, 56, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(w.entryAt(c.x, c.y), c.entry);
    }
}

TEST(Waveform, FromFunction) {
    // The header gives one pair sent once and one repeated pair, so there are four entries and the
    // third starts the repeat.
    FunctionBlock f = readHexText("0000 006D 0001 0001 0156 00AB 0015 05F7");
    f.name = "Power";
    const Waveform w = Waveform::fromFunction(f);
    ASSERT_EQ(w.entries().size(), 4u);
    EXPECT_FALSE(w.entries()[1].repeated);
    EXPECT_TRUE(w.entries()[2].repeated);
    EXPECT_EQ(w.encodingText(), kUnknownEncodingText);
    EXPECT_EQ(w.copyCaption(f.name), "Command: Power  Encoding: UNKNOWN");

    FunctionBlock none;
    // An empty block, and a default Waveform, give empty results, not UNKNOWN.
    EXPECT_TRUE(Waveform::fromFunction(none).empty());
    EXPECT_TRUE(Waveform().encodingText().empty());
    f.code.push_back(1);  // code length no longer matches the header
    EXPECT_TRUE(Waveform::fromFunction(f).empty());
}
