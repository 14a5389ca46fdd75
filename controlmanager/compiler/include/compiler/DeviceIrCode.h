// The device form of an IR code or RS-232 string.
//
// A library step's code object becomes one image item: a 13-byte header and
// a body, everything big-endian as inside the controller.
//
//   off size
//    0   2   carrier: period (ns) * 0.009 + 0.5 truncated for a code with a
//            duration table (0x02 0x57 when the period is 65 500 or more);
//            the period field itself (the baud-rate index) for an RS-232
//            string
//    2   1   category count (0 for an RS-232 string)
//    3   2   repeat start         5   2   repeat length
//    7   1   minimum repeats
//    8   1   sustain, ORed with 2 when there is a duration table
//    9   1   class from reserved 1 (the RS-232 framing byte): 0 when bit 0 is
//            set, else 1 for bit 1, else 2 for bit 2, else 3
//   10   1   flags: 0x0C without a duration table; with one, bits 6-7 of
//            reserved 2 moved to bits 2-3 when the low six bits of
//            reserved 1 are exactly one of 1, 2, 4, 8, 16, 32
//   11   1   byte 17 of the library function header (always 0)
//   12   1   capture protocol version
//   13   ... body
//
// Body with a duration table: each duration re-expressed for the
// controller's 3 MHz counter (d microseconds, t = 3d: bytes 0-1 = -t mod
// 65536 little-endian, byte 2 = t / 65536), then the sequence packed three
// 5-bit indices into two bytes (a | b[2..4] << 5, b[0..1] | c << 2; the last
// group padded with zero indices). Without a table the bytes are copied raw.
//
// Threads: the functions keep no state of their own; they may be called from
// any thread at once, each call on its own data.
#pragma once

#include "base/Bytes.h"
#include "model/DeviceData.h"

namespace kv::compiler {

inline constexpr std::size_t kDeviceIrHeaderSize = 13;

// The device bytes of `code`. Throws MessageError 21551 ("This IR code is
// corrupted...") when its lengths do not match its bytes, an index does not
// fit the 5-bit packing, or it breaks the limits of a macro's codes (32
// categories, 500 sequence entries, 60 RS-232 bytes), rather than reading
// past the code bytes or making an item the banks cannot hold.
Bytes toDeviceIrCode(const model::CodeObject& code);

}  // namespace kv::compiler
