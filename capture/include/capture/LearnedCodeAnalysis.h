// Turning the raw capture of the USB capture unit into a learned code.
//
// Raw capture (1600 bytes): items of 3 bytes, each a 24-bit little-endian
// duration in ticks of 0.5 us, starting with a mark and alternating mark and
// space, ended by FF FF FF; the byte after the end marker is the flags byte:
//
//   0x04   the repeat search always runs and the last item always takes part
//   0x0C   (either bit) a repeat may start only within the first 250 items
//          (375 in the second pass), min_repeat is forced to 1, and a
//          capture without a repeat is refused
//
// The analysis groups the durations into at most 22 categories (each the
// running mean of the items it absorbed, matched within a tolerance), then
// looks for the earliest start from which the rest of the capture repeats a
// block, the shortest block at that start; the first pass accepts only blocks
// that end with their longest space, the second drops that condition. The
// result is a KVOCode holding the category table and the index sequence up
// to the end of the first copy of the repeating block.
//
// The analysis reads the capture only within its 1600 bytes. A capture
// without an end marker there was cut off or is not a capture at all, and a
// capture whose items are all zero holds no signal; both are learn errors, so
// neither can become a code.
//
// Threads: the functions keep no state of their own; they may be called from
// any thread at once, each call on its own data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/Bytes.h"
#include "capture/KVOCode.h"

namespace kv::capture {

constexpr std::size_t kRawCaptureSize = 1600;
// A debug dump: the suggested carrier period (u16, little-endian), then the
// raw capture.
constexpr std::size_t kCaptureDumpSize = 2 + kRawCaptureSize;
// Capture protocol version of the USB unit, stored with each code it learned.
constexpr std::uint8_t kUsbCaptureProtocolVersion = 1;

// The analysis settings (DWORD values of the capture settings key).
struct LearnSettings {
    std::uint32_t tolerance = 15;         // percent, when the period is above 2500 ns
    std::uint32_t lowFreqTolerance = 25;  // percent, at 2500 ns or less and without a carrier
    std::uint32_t neverMatch = 0;         // not 0: never look for a repeat
};

enum LearnError : int {
    kLearnOk = 0,
    kLearnTooManyDurations = 1,  // a 23rd distinct duration
    kLearnNoRepeat = 2,          // the flags demand a repeat and none was found
    kLearnNothingCaptured = 3,   // the capture holds no item, or only items of zero length
    kLearnNoEndMarker = 4,       // no end marker within the capture
};


struct LearnResult {
    int error = kLearnOk;
    KVOCode code;  // valid when error is kLearnOk
    bool ok() const { return error == kLearnOk; }
};

// The 3-byte form of a tick count in a learned code: the low 16 bits are
// 65536 - (v mod 65536), or 0xFFFF when v mod 65536 is 0 (a reload of 0
// would count a whole extra period on the unit's timer), then (v >> 16) mod
// 256; little-endian.
void putLearnedDuration(std::uint8_t* p, std::uint32_t ticks);

// Analyses a raw capture (only its first kRawCaptureSize bytes are read)
// with the suggested carrier period in ns (0 = none).
LearnResult analyseCapture(ByteSpan raw, std::uint16_t periodNs, const LearnSettings& settings = {});

}  // namespace kv::capture
