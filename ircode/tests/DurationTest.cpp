/*
 * Tests the 3-byte stored form of durations, checking known byte values both ways, round trips
 * across 16-bit boundaries and refusal past the maximum. They also test `DurationTable`'s
 * numbering and limit, and the carrier display, carrier entry and repeat-count clamping.
 */
#include <gtest/gtest.h>

#include <limits>
#include "base/MessageError.h"

#include "ircode/Carrier.h"
#include "ircode/Duration.h"

using namespace kv::ircode;

TEST(Duration, StoredFormOfKnownDurations) {
    struct Case {
        std::uint32_t micros;
        DurationBytes bytes;
    };
    // Each case is checked in both directions: encoding gives the bytes, and decoding gives back
    // the microseconds.
    const Case cases[] = {
        {560, {0xA0, 0xFB, 0x00}},   {9000, {0xB0, 0xB9, 0x00}}, {40000, {0x80, 0xC7, 0x01}},
        {32768, {0x00, 0x00, 0x01}}, {65536, {0x00, 0x00, 0x02}}, {0, {0x00, 0x00, 0x00}},
        {kMaxDurationMicros, {0x02, 0x00, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.micros);
        EXPECT_EQ(encodeMicros(c.micros), c.bytes);
        EXPECT_EQ(decodeMicros(c.bytes.data()), c.micros);
    }
}

TEST(Duration, TicksRoundTripAcrossCounterBoundaries) {
    // The bases sit on multiples of 65536 and just below the maximum, and the deltas straddle
    // 16-bit boundaries; any sum above the maximum is skipped.
    for (std::uint32_t base : {0u, 65536u, 131072u, kMaxDurationTicks - 65536u})
        for (std::uint32_t delta : {0u, 1u, 2u, 32767u, 32768u, 65535u}) {
            const std::uint32_t t = base + delta;
            if (t > kMaxDurationTicks) continue;
            const auto b = encodeTicks(t);
            EXPECT_EQ(decodeTicks(b.data()), t) << t;
        }
    // Odd tick counts (as learned) read back truncated to whole microseconds.
    EXPECT_EQ(decodeMicros(encodeTicks(1121).data()), 560u);
}

TEST(Duration, RefusesWhatThreeBytesCannotHold) {
    EXPECT_THROW(encodeTicks(kMaxDurationTicks + 1), kv::MessageError);
    EXPECT_THROW(encodeMicros(kMaxDurationMicros + 1), kv::MessageError);
}

TEST(DurationTable, KeepsFirstOccurrenceOrderAndStopsAtItsLimit) {
    // `add` takes ticks and returns a 1-based index, or 0 once the table is full. The values 1120
    // and 18000 store the same bytes that 560 and 9000 microseconds give in the first test.
    DurationTable t(3);
    EXPECT_EQ(t.add(1120), 1u);
    EXPECT_EQ(t.add(18000), 2u);
    EXPECT_EQ(t.add(1120), 1u);
    EXPECT_EQ(t.add(3380), 3u);
    EXPECT_EQ(t.add(50), 0u);     // full: a new value is refused
    EXPECT_EQ(t.add(18000), 2u);  // known values still resolve
    EXPECT_EQ(t.size(), 3u);
    const std::vector<std::uint8_t> expect{0xA0, 0xFB, 0x00, 0xB0, 0xB9, 0x00, 0xCC, 0xF2, 0x00};
    EXPECT_EQ(t.bytes(), expect);
}

TEST(Carrier, DisplayedFrequency) {
    struct Case {
        std::uint16_t period;
        const char* text;
    };
    // A period of 0 shows 0.0; the longest periods floor at 15.0 and the shortest cap at 455.0.
    const Case cases[] = {
        {0, "0.0 KHz"},        {26316, "38.0 KHz"},   {65499, "15.3 KHz"}, {65500, "15.0 KHz"},
        {65535, "15.0 KHz"},   {2000, "455.0 KHz"},   {2173, "455.0 KHz"}, {1, "455.0 KHz"},
        {25000, "40.0 KHz"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatCarrier(c.period), c.text) << c.period;
}

TEST(Carrier, EnteredFrequencyAndRepeats) {
    struct Case {
        double kHz;
        std::uint16_t period;
    };
    const Case cases[] = {
        {0.5, 0}, {0.0, 0}, {-3.0, 0}, {500.0, 2173}, {460.0, 2173}, {10.0, 65359}, {1.0, 65359}, {38.0, 26315},
    };
    for (const auto& c : cases) EXPECT_EQ(periodFromEnteredKHz(c.kHz), c.period) << c.kHz;
    EXPECT_EQ(periodFromEnteredKHz(std::numeric_limits<double>::quiet_NaN()), 0);

    // Entered repeats are capped at 25, and negative entries become 0.
    EXPECT_EQ(minimumRepeatsFromEntry(40), 25);
    EXPECT_EQ(minimumRepeatsFromEntry(25), 25);
    EXPECT_EQ(minimumRepeatsFromEntry(3), 3);
    EXPECT_EQ(minimumRepeatsFromEntry(-1), 0);
}
