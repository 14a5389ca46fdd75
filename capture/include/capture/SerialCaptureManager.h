// The capture manager of the serial capture unit, which learns a code in its
// own firmware, announces it and hands the finished code over on request.
//
// The port is COMn, n from "Last Port" of the common "Comm" key (1 when
// missing, 0 or above 4), its device from desktop::comPortDevicePath; it is
// opened exclusively at 4800 8N1 and stays open until the manager is
// destroyed. The unit has no modes: setMode refuses every mode and
// setCarrierFrequency does nothing.
//
// Announcement (12 bytes, unprompted): 3C F0, sub-code, type (1 a code is
// ready, 2 learning failed with sub-code 0 or 1), 8 bytes not used. Anything
// else on the line is garbage: after 100 ms both queues are purged.
//
// Transfer of a ready code (host H, unit U):
//   H: 31, plus 0x40 for 19200 or 0xC0 for 57600 ("High Speed" 2 or 1, read
//      at each transfer; other values stay at 4800)
//   U: one byte whose low six bits are 31; H switches to the transfer speed
//   H: 06       U: length L (u16 LE) and two bytes not used     H: L echoed
//   U, per block b: 01, b mod 256, its complement, up to 128 data bytes, the
//      8-bit sum of the data; H: 06, or 15 for the block again (six tries)
// and the port goes back to 4800 however the transfer ends.
//
// Code block (the L bytes): a byte-order mark (01 02 03 04: 16-bit fields
// little-endian; 04 03 02 01: big-endian), the carrier count b (u16), the
// number of durations (u8), repeat start and length (u16 each), minimum
// repeat and sustain (u8 each), two reserved bytes (at 13 for the
// little-endian form, at 15 for the big-endian one, whose code data starts
// at 17 instead of 15), then the code data as the record's var_data holds
// it. A block whose code data does not fit the record or the block is not a
// code.
//
// Threads: see CaptureManager.h. The capture thread is the only user of the
// port after construction. A stop is seen within about 100 ms while the
// thread waits for the unit; a transfer under way runs to its end or its
// time-out first.
#pragma once

#include "capture/CaptureManager.h"

#include "base/Bytes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kv::platform {
class ByteLine;
}
namespace kv::desktop {
class Settings;
}

namespace kv::capture {

// Opens the unit's port and starts the capture thread. Throws
// CaptureOpenError when the port cannot be opened or set up. `sink` must
// outlive the manager; the settings are only used for their store's file.
std::unique_ptr<CaptureManager> makeSerialCaptureManager(const desktop::Settings& settings, NotificationSink& sink);

// --- The parts of the manager's work that need no port (tests, fuzzing) ---

namespace serial {

inline constexpr std::uint8_t kCodeCommand = 31;
inline constexpr std::size_t kTransferBufferSize = 4096;
inline constexpr std::size_t kAnnouncementSize = 12;

// Results of a transfer other than a length.
enum TransferResult : int {
    kTransferEmpty = 0,          // the unit announced a length of 0
    kTransferNoReply = -1,       // nothing answered the command byte
    kTransferWrongReply = -2,    // the answer was not the command
    kTransferTooLong = -3,       // L above the transfer buffer
    kTransferNoBlockStart = -4,  // a block without its 01
    kTransferBlockNumber = -5,   // wrong block number or complement
    kTransferShortRead = -6,     // a read ran out of time
    kTransferBadSums = -7,       // a block failed its sum six times
};

// The command byte and the transfer speed for a "High Speed" value.
struct TransferSpeed {
    std::uint8_t command;
    int baud;  // 4800: no change
};
TransferSpeed transferSpeed(std::uint32_t highSpeed);

// Fetches the unit's code block into `buffer` (resized to
// kTransferBufferSize); returns L (> 0) or a TransferResult. `progress` gets
// each block's percentage before the block is read. The line's speed is
// always 4800 afterwards (a failure to change it is thrown as the line
// throws it, after the attempt to set 4800 again).
int transferCode(platform::ByteLine& line, std::uint32_t highSpeed, Bytes& buffer,
                 const std::function<void(int percent)>& progress);

// The carrier period (ns) of the unit's carrier count: 0 without a carrier,
// 65500 below about 15.3 kHz, else the period of the frequency rounded to
// 0.1 kHz.
std::int32_t periodFromCarrierCount(std::uint16_t b);

// The learned-code record of a code block, or nothing when the block is not
// one (unknown mark, too short, code data past the block or the record).
std::optional<KVOCode> convertCodeBlock(ByteSpan block);

}  // namespace serial
}  // namespace kv::capture
