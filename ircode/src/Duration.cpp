/*
 * Turns durations in ticks into three-byte stored entries and back, and keeps a capped table of
 * distinct entries that timed codes refer to by 1-based index. DurationTable::add encodes each
 * duration, and bytes() lays the entries out in insertion order.
 */
#include "ircode/Duration.h"

#include <algorithm>
#include <stdexcept>

#include "base/Bytes.h"
#include "ircode/Messages.h"

namespace kv::ircode {

DurationBytes encodeTicks(std::uint32_t ticks) {
    if (ticks > kMaxDurationTicks) throw ircodeError(kMsgDurationTooLong, {ticks});
    DurationBytes b{};
    // The low 16 bits are stored as the count left to 65536, little-endian, with bits 16 and up in
    // byte 2; 70000 ticks gives a low part of 4464, stored as 61072, with byte 2 set to 1.
    putLE16(b.data(), static_cast<std::uint16_t>((65536u - (ticks & 0xFFFFu)) & 0xFFFFu));
    b[2] = static_cast<std::uint8_t>(ticks >> 16);
    return b;
}

std::uint32_t decodeTicks(const std::uint8_t* p) {
    const std::uint32_t reload = getLE16(p);
    // Reverses encodeTicks: 1 * 65536 + (65536 - 61072) gives 70000; a stored 0 reads back as a
    // low part of 0.
    return std::uint32_t(p[2]) * 65536u + ((65536u - reload) & 0xFFFFu);
}

std::size_t DurationTable::add(std::uint32_t ticks) {
    const DurationBytes b = encodeTicks(ticks);
    auto it = std::find(entries_.begin(), entries_.end(), b);
    // Equal durations share one entry, and the index is 1-based.
    if (it != entries_.end()) return static_cast<std::size_t>(it - entries_.begin()) + 1;
    // 0 means the table is full; the caller decides whether that is an error.
    if (entries_.size() >= limit_) return 0;
    entries_.push_back(b);
    return entries_.size();
}

std::vector<std::uint8_t> DurationTable::bytes() const {
    std::vector<std::uint8_t> out;
    out.reserve(entries_.size() * kDurationEntrySize);
    for (const auto& e : entries_) out.insert(out.end(), e.begin(), e.end());
    return out;
}

}  // namespace kv::ircode
