// The receive-back archive: a compressed copy of the design stored in the
// free tails of the banks, from which a design is read back from a device.
//
// Inner container (little-endian):
//   u16 0xBEEF, u8 section count, count x (u8 type, u32 offset of the
//   section's data from the start of the container), then the data.
//   Type 11: the design's name, 128 bytes, NUL-terminated (<= 127 chars).
//   Type 10: the device data stream.
// Archive = 17-byte header + the container compressed in one zlib call:
//   u16 0xDEAF, u32 uncompressed length, u32 compressed length, u32 CRC-32
//   of the compressed bytes, u8 format (2 zlib; 1 stored as is), u8 5, u8 0.
//
// Threads: the functions keep no state of their own; they may be called from
// any thread at once, each call on its own data.
#pragma once

#include "base/Bytes.h"
#include "base/MessageError.h"
#include "model/DeviceData.h"

#include <array>
#include <string>

namespace kv::compiler {

inline constexpr std::uint16_t kArchiveMagic = 0xDEAF;
inline constexpr std::uint16_t kContainerMagic = 0xBEEF;
inline constexpr std::size_t kArchiveHeaderSize = 17;
inline constexpr std::uint8_t kSectionDevice = 10;
inline constexpr std::uint8_t kSectionName = 11;
inline constexpr std::size_t kDesignNameField = 128;

Bytes buildReceiveArchive(const model::DeviceData& device, const std::string& designName);

struct ReceivedDesign {
    model::DeviceData device;
    std::string designName;
};

// Reads an archive: checks its magic, its lengths, the CRC-32 of the
// compressed bytes, the format byte (1 or 2) and the inner magic, and reads
// the device stream as a device of `deviceType`. Every failed check throws
// a MessageError naming it.
ReceivedDesign readReceiveArchive(ByteSpan archive, int deviceType);

// Joins the archive parts of a received transfer set: for banks 0-5, the
// bytes from the bank's archive offset up to its used length, as the general
// data block states them. `banks` hold what was read (each its used length).
Bytes rebuildReceiveArchive(ByteSpan generalData, const std::array<ByteSpan, 6>& banks);

// Both steps. An empty bank 0 gives 21113 "All pages are empty."; archive
// offsets of 0xFFFF (the archive was dropped) and every failed check give a
// MessageError.
ReceivedDesign readTransferSet(ByteSpan generalData, const std::array<ByteSpan, 6>& banks, int deviceType);

}  // namespace kv::compiler
