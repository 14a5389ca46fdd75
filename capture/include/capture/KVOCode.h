// The learned-code record the capture component hands to its client, and its
// conversion into a function block of a remote.
//
// `KVOCode` exchange form (812 bytes, little-endian, 4-byte alignment):
//
//   off  type        field
//     0  i32         period         carrier period in ns; 0 = no carrier
//     4  i16         num_of_cat     entries of the duration table
//     6  i16         repeat_start   sequence items sent once
//     8  i16         repeat_length  sequence items of the repeating part
//    10  i16         min_repeat     times the repeating part is sent at least
//    12  u8          sustain        1 = repeat while the button is held
//    13  -           (alignment)
//    14  i16         duty_cycle     carrier duty cycle in percent
//    16  u8          reserved_1     from the serial unit; 0 from the USB path
//    17  u8          reserved_2
//    18  u16[21]     function       UTF-16 name, zero-filled
//    60  u8[750]     var_data       num_of_cat 3-byte durations, then
//                                   repeat_start + repeat_length 1-based
//                                   index bytes, the rest zero
//   810  -           (alignment, 2 bytes)
//
// The counts come from a capture unit (the serial unit sends the record as
// its firmware built it), so they are checked against var_data before a
// record becomes a function.
//
// Threads: the functions keep no state of their own; they may be called from
// any thread at once, each call on its own data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/Bytes.h"
#include "ircode/RemoteRecord.h"

namespace kv::capture {

constexpr std::size_t kKVOCodeSize = 812;
constexpr std::size_t kFunctionNameUnits = 21;
constexpr std::size_t kVarDataSize = 750;
constexpr std::size_t kVarDataOffset = 60;

// The name every learned code carries until the user names it.
inline constexpr std::u16string_view kLearnedCodeName = u"Learned Code";

struct KVOCode {
    std::int32_t period = 0;
    std::int16_t num_of_cat = 0;
    std::int16_t repeat_start = 0;
    std::int16_t repeat_length = 0;
    std::int16_t min_repeat = 0;
    std::uint8_t sustain = 0;
    std::int16_t duty_cycle = 0;
    std::uint8_t reserved_1 = 0;
    std::uint8_t reserved_2 = 0;
    std::array<char16_t, kFunctionNameUnits> function{};
    std::array<std::uint8_t, kVarDataSize> var_data{};

    // Sets `function`: at most 20 units, zero-filled.
    void setFunction(std::u16string_view name);
    // `function` up to its first zero unit.
    std::u16string functionName() const;
    // Bytes of var_data in use: 3 * num_of_cat + repeat_start + repeat_length.
    // Throws ircode::RecordError (60600-60601, capture/Messages.h) when a
    // count is negative or the code does not fit var_data.
    std::size_t codeLength() const;

    bool operator==(const KVOCode&) const = default;
};

// The 812-byte exchange form; alignment bytes are zero.
Bytes packKVOCode(const KVOCode& c);
// Reads the exchange form from the first 812 bytes of `data` (ShortRead when
// fewer); alignment bytes are ignored.
KVOCode unpackKVOCode(ByteSpan data);

// The function block of a learned code: code kind 1, format 2, the header
// fields from the record, the capture protocol version of the unit that
// learned it, and the code bytes from var_data. The name is left empty.
// Throws ircode::RecordError (60600-60604) when the record's counts do not
// fit var_data or a field does not fit its place in the function header.
ircode::FunctionBlock functionFromLearnedCode(const KVOCode& c, std::uint8_t captureProtocolVersion);

}  // namespace kv::capture
