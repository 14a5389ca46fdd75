// Remotes and their functions as they cross the library engine boundary.
//
// Remote record buffer (one block, little-endian, packed):
//
//   off  width     field
//     0  u16       size: 67 + sum over functions of (40 + code length) for a
//                  buffer we build; a buffer fetched from the engine holds the
//                  record's stored used length (79 + sum(48 + code length))
//                  instead, so readers take it only as an upper bound
//     2  u16       function count
//     4  char[21]  manufacturer  (each name NUL-terminated,
//    25  char[21]  type            at most 20 characters)
//    46  char[21]  model
//    67  ...       the functions, packed: each a 40-byte function header
//                  followed by its code bytes
//
// Function header (40 bytes; inside a library file the same 40 bytes sit
// behind a magic and a check):
//
//   off  width     field
//     0  u8        code kind: 0 = no code (named placeholder), 1 = timed code
//     1  u16       code format: 2
//     3  u16       code length: bytes of code behind the header
//     5  u16       carrier period in ns; 0 = no carrier value
//     7  u8        category count (entries of the duration table)
//     8  u16       repeat start: sequence entries sent once
//    10  u16       repeat length: sequence entries of the repeated part
//    12  u8        minimum repeats (0..25, "Repeats")
//    13  u8        sustain: not 0 = repeat while the button is held
//    14  u8        duty cycle in percent
//    15  u8        reserved 1  (both carried unchanged from a
//    16  u8        reserved 2   learned code)
//    17  u8        always 0
//    18  u8        capture protocol version of the unit that learned it
//    19  char[21]  function name
//
// Code bytes: the duration table (category count entries of 3 bytes, see
// Duration.h), then the sequence: repeat start + repeat length one-byte,
// 1-based indices into the table, alternating mark (even positions) and
// space (odd positions). A well-formed code has
// code length = 3 * category count + repeat start + repeat length.
//
// Threads: the functions keep no state of their own; they may be called from
// any thread at once, each call on its own data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/Bytes.h"
#include "base/MessageError.h"

namespace kv::ircode {

constexpr std::size_t kNameFieldSize = 21;
constexpr std::size_t kMaxNameLength = 20;
constexpr std::size_t kFunctionHeaderSize = 40;
constexpr std::size_t kRemoteHeaderSize = 67;
// Per-function and per-remote overhead of the stored record inside a library
// file (record header 79 bytes, function record 48 bytes before the code).
constexpr std::size_t kStoredRemoteHeaderSize = 79;
constexpr std::size_t kStoredFunctionHeaderSize = 48;

constexpr std::uint8_t kCodeKindNone = 0;
constexpr std::uint8_t kCodeKindTimed = 1;
constexpr std::uint16_t kCodeFormatTimed = 2;

// A remote record buffer or function block that cannot be read or built:
// a message of this module's table (60410-60419), or of the table of the
// module that reads the record.
struct RecordError : MessageError {
    RecordError(int id, std::vector<MessageArg> args = {});
    RecordError(const StringTable& table, Message m) : MessageError(table, std::move(m)) {}
};

// One function: the header fields and the code bytes behind them.
struct FunctionBlock {
    std::uint8_t codeKind = kCodeKindNone;
    std::uint16_t codeFormat = 0;
    std::uint16_t period = 0;  // ns
    std::uint8_t categoryCount = 0;
    std::uint16_t repeatStart = 0;
    std::uint16_t repeatLength = 0;
    std::uint8_t minimumRepeats = 0;
    std::uint8_t sustain = 0;
    std::uint8_t dutyCycle = 0;
    std::uint8_t reserved1 = 0;
    std::uint8_t reserved2 = 0;
    std::uint8_t zero = 0;  // header byte 17; kept as read
    std::uint8_t captureProtocolVersion = 0;
    std::string name;
    // The code bytes; the stored code length is their count.
    Bytes code;

    bool hasCode() const { return codeKind != kCodeKindNone; }

    // True when the code bytes hold exactly the table and the sequence the
    // header describes and every sequence entry names a table entry. The
    // accessors below need it; callers test it before using a code.
    bool isWellFormed() const;

    // Durations of the table entries in ticks / microseconds, in table order
    // (index 0 is category 1). Throw RecordError unless well-formed.
    std::vector<std::uint32_t> tableTicks() const;
    std::vector<std::uint32_t> tableMicros() const;
    // The sequence of 1-based category indices (once part, then repeated part).
    ByteSpan sequence() const;
    // The sequence with each index replaced by its duration in microseconds.
    std::vector<std::uint32_t> sequenceMicros() const;
};

// A remote: its three keys and its functions in order.
struct RemoteRecord {
    std::string manufacturer;
    std::string type;
    std::string model;
    std::vector<FunctionBlock> functions;

    // First function whose name matches without regard to case, or null.
    FunctionBlock* findFunction(std::string_view name);
    const FunctionBlock* findFunction(std::string_view name) const;
};

// True when `name` fits a name field (at most 20 characters, no NUL).
bool isValidName(std::string_view name);

// The 40 header bytes followed by the code bytes. Throws RecordError when the
// name does not fit its field or the code is longer than 65535 bytes.
Bytes packFunction(const FunctionBlock& f);
// Reads one function block from the start of `data` (header and code length
// bytes of code); `consumed` receives 40 + code length. Throws RecordError
// when the data ends early.
FunctionBlock unpackFunction(ByteSpan data, std::size_t* consumed = nullptr);

// Size of the buffer packRemote builds: 67 + sum(40 + code length).
std::size_t packedSize(const RemoteRecord& r);
// Used length of the record the engine stores: 79 + sum(48 + code length).
std::size_t storedUsedLength(const RemoteRecord& r);

// The remote record buffer for writing, its size field set to packedSize.
// Throws RecordError when a name does not fit its field or the size or the
// function count does not fit its 16-bit field.
Bytes packRemote(const RemoteRecord& r);
// Reads a remote record buffer (built by packRemote or fetched from the
// engine). The functions must lie within both the buffer and its size
// field; anything that runs past them throws RecordError.
RemoteRecord unpackRemote(ByteSpan buffer);

}  // namespace kv::ircode
