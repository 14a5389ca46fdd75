// Firmware files (".kfw"): a 59-byte header and up to three stored banks.
//
//   offset  size    content
//   0       4       magic 0x08675309 (little-endian)
//   4       1       product type: 19 (controller) or 20 (keypad)
//   5       1       lowest program major version that may load the file
//   6       1       lowest program minor version (1.23 is major 1, minor 23)
//   7       3 x 16  bank descriptors: u32 file offset, u32 stored length,
//                   u32 unpacked length (0 = bank absent), u32 CRC-32 of the
//                   stored bytes after descrambling
//   55      4       CRC-32 of the 59 header bytes with this field set to 0
//
// A stored bank is a zlib stream with every byte XORed with the family's
// scramble key (comms/DeviceFamily.h). Every offset and length is checked
// against the file before it is used; an unpacked bank is at most one bank
// of the device image (32 KB), since that is all a unit's region can hold.
//
// Threads: plain functions on values; safe from any thread.
#pragma once

#include "base/Bytes.h"

#include <array>
#include <cstdint>
#include <optional>

namespace kv::comms {

inline constexpr std::uint32_t kFirmwareMagic = 0x08675309;
inline constexpr std::size_t kFirmwareHeaderSize = 59;
inline constexpr int kFirmwareBanks = 3;
inline constexpr std::uint32_t kFirmwareBankLimit = 32768;

struct FirmwareBankDescriptor {
    std::uint32_t offset = 0;
    std::uint32_t storedLength = 0;
    std::uint32_t unpackedLength = 0;  // 0: the bank is absent
    std::uint32_t crc = 0;
};

struct FirmwareHeader {
    std::uint8_t productType = 0;
    std::uint8_t minMajor = 0;
    std::uint8_t minMinor = 0;
    std::array<FirmwareBankDescriptor, kFirmwareBanks> banks{};
};

struct ProgramVersion {
    int major = 0;
    int minor = 0;  // tenths * 10 + hundredths
};

struct FirmwareImage {
    FirmwareHeader header;
    std::array<std::optional<Bytes>, kFirmwareBanks> banks;  // unpacked
    std::uint8_t bankMask = 0;                               // bit n: bank n present
};

// The header of `file` (the whole file or at least its first 59 bytes).
// Throws 21125 when it is short or its CRC does not match, 21130 for a product
// type other than 19 or 20.
FirmwareHeader readFirmwareHeader(ByteSpan file);

// Throws 21127 (with `programName` and the required version) when the file
// wants a newer program than `program`.
void checkFirmwareVersion(const FirmwareHeader& header, ProgramVersion program, const std::string& programName);

// Every present bank, descrambled, checked and unpacked. Throws 21125 when a
// bank lies outside the file, fails its CRC, does not unpack, or unpacks to
// another length than its descriptor says.
FirmwareImage readFirmwareImage(ByteSpan file);

// A firmware file holding `banks` (absent ones left out), for tests and for
// anyone preparing an update. Throws std::invalid_argument for a product
// type other than 19 or 20 or a bank larger than a device bank.
Bytes packFirmware(std::uint8_t productType, std::uint8_t minMajor, std::uint8_t minMinor,
                   const std::array<std::optional<Bytes>, kFirmwareBanks>& banks);

}  // namespace kv::comms
