// Durations of an IR code and their 3-byte stored form.
//
// A duration is counted in ticks of 0.5 us. The code bytes hold each distinct
// duration once, as the reload value of a 16-bit up-counter followed by an
// 8-bit overflow count (24 bits, little-endian):
//
//   bytes 0-1 (u16) = (65536 - (ticks mod 65536)) mod 65536   (-ticks mod 2^16)
//   byte  2         = (ticks / 65536) mod 256
//
// and reads back as ticks = byte2 * 65536 + ((65536 - bytes0-1) mod 65536).
// The two directions are exact inverses for every tick count below 2^24.
// Microseconds are ticks / 2, truncated; every reader converts with this one
// rule so that the waveform, the analysis and the hex text agree.
//
// Threads: the functions keep no state of their own; they may be called from
// any thread at once, each call on its own data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv::ircode {

// Largest tick count the 3-byte form holds.
constexpr std::uint32_t kMaxDurationTicks = 0xFFFFFF;
// Largest whole number of microseconds whose tick count fits.
constexpr std::uint32_t kMaxDurationMicros = kMaxDurationTicks / 2;
// Size of one duration table entry in the code bytes.
constexpr std::size_t kDurationEntrySize = 3;

using DurationBytes = std::array<std::uint8_t, kDurationEntrySize>;

// Stored form of a tick count; ticks above kMaxDurationTicks throw
// MessageError 60419 (the form would silently drop the high bits).
DurationBytes encodeTicks(std::uint32_t ticks);
// Tick count of the 3 stored bytes at p.
std::uint32_t decodeTicks(const std::uint8_t* p);

constexpr std::uint32_t microsToTicks(std::uint32_t micros) { return micros * 2; }
constexpr std::uint32_t ticksToMicros(std::uint32_t ticks) { return ticks / 2; }

// Shorthands: d whole microseconds <-> stored bytes.
inline DurationBytes encodeMicros(std::uint32_t micros) {
    return encodeTicks(micros > kMaxDurationMicros ? kMaxDurationTicks + 1 : microsToTicks(micros));
}
inline std::uint32_t decodeMicros(const std::uint8_t* p) { return ticksToMicros(decodeTicks(p)); }

// The duration table of a code under construction: equal stored values share
// one entry, new ones are appended, so the table keeps first-occurrence order.
class DurationTable {
public:
    // At most `limit` entries (20 for codes built from hex text).
    explicit DurationTable(std::size_t limit) : limit_(limit) {}

    // 1-based index of the entry for this tick count, appending it when new;
    // 0 when it is new and the table already holds `limit` entries.
    std::size_t add(std::uint32_t ticks);
    std::size_t size() const { return entries_.size(); }
    // The stored entries, 3 bytes each, in table order.
    std::vector<std::uint8_t> bytes() const;

private:
    std::size_t limit_;
    std::vector<DurationBytes> entries_;
};

}  // namespace kv::ircode
