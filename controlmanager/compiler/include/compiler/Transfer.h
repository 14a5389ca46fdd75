// What is sent to a controller: the general data block, the banks and the
// receive-back archive spread over the banks' free tails; and the figures
// derived from an image build (memory usage, image digest).
//
// General data block, 287 bytes, zero-filled, then:
//   0   5      1, 2, 3, 4, 9
//   5   1      bit 0 flag A, bit 1 paging, bit 2 no macro step uses an RS-232
//              string, bit 6 auto-mute, bit 7 tuner mode North America
//   7   1      setting A             8   1   front panel IR zone (0xFF none)
//   9   6x6    per zone 1-6: default volume, bass, treble, balance, paging
//              volume, maximum volume (one 6-byte run each, low bytes)
//   45  4      low byte of each source volume offset 1-4
//   49  1      party-mode zones (bit z = zone z + 1)   50  1  paging zones
//   51  12x2   tuner preset words, big-endian
//   75  12x9   preset names: length (at most 8) and the first 8 characters
//   183 4x15   names of sources 1-4, up to 14 characters, zero-padded
//   244 1      unit id
//   245 6x2    used length of banks 0-5, big-endian
//   259 6x2    offset of the archive part in banks 0-5, big-endian (0 where
//              a bank holds none; 0xFFFF in all six when the archive was
//              dropped)
//   273 6x2    CRC-16/MODBUS of the used bytes of banks 0-5, low byte
//              first; 0 for an empty bank
// MakeGeneralData fills offsets 0 to 244; PrepareTransfer fills the rest.
//
// Progress and cancel: preparing a transfer and writing its files report to
// the `kv::Progress` they are given. A cancel is honoured until the files
// are renamed into place; it throws kv::Cancelled and leaves every file as
// it was.
//
// Threads: the functions here share no state; separate calls may run on
// separate threads.
#pragma once

#include "base/Bytes.h"
#include "base/MessageError.h"
#include "base/Progress.h"
#include "compiler/DeviceImage.h"
#include "model/DeviceData.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>

namespace kv::compiler {

inline constexpr std::size_t kGeneralDataSize = 287;
inline constexpr std::size_t kUsedLengthOffset = 245;
inline constexpr std::size_t kArchiveOffsetOffset = 259;
inline constexpr std::size_t kBankCrcOffset = 273;
inline constexpr std::uint16_t kArchiveDropped = 0xFFFF;

// The 287-byte block with offsets 0 to 244 filled.
Bytes MakeGeneralData(const model::DeviceData& device);

// CRC-16/MODBUS (reflected 0xA001, initial 0xFFFF).
std::uint16_t crc16Modbus(ByteSpan data);

struct TransferSet {
    Bytes generalData;                    // 287 bytes, as sent
    std::array<Bytes, kBankCount> banks;  // each exactly its used length
    bool archiveStored = false;
    // Message 21123 when the receive-back archive did not fit; the transfer
    // goes on without it.
    std::optional<MessageError> notice;
};

// Builds the image and the general data block, spreads the receive-back
// archive of the device (named `designName`) over the banks in order 0 to 5
// and fills the bank figures. Throws what BuildImage throws.
TransferSet PrepareTransfer(const model::DeviceData& device, const std::string& designName,
                            const BuildOptions& options = {}, Progress& progress = Progress::none());

// Writes what a send puts into the device as files in `folder` (created when
// missing): "gdata.bin" (287 bytes) and "bank0.bin" ... "bank5.bin", each
// its used length. Every file is first written and synced under a temporary
// name beside it; only when all are whole are they renamed over their
// names, so a failure (MessageError 0 "cannot write FILE: reason") or a
// cancel before that leaves every file in `folder` as it was.
void writeTransferSet(const TransferSet& set, const std::filesystem::path& folder,
                      Progress& progress = Progress::none());
// The names writeTransferSet gives the general data block and bank b.
inline constexpr const char* kGeneralDataFileName = "gdata.bin";
std::string bankFileName(int bank);

using ImageDigest = std::array<std::uint8_t, 20>;

// SHA-1 over the used bytes of banks 0-5 of the image (without the archive),
// then the 287 bytes of MakeGeneralData. Names and the layout of the design
// file do not enter it.
ImageDigest ComputeImageDigest(const model::DeviceData& device);
std::string digestHex(const ImageDigest& digest);

struct MemoryUsage {
    std::size_t systemData = kBank0FixedSize;
    std::size_t commands = 0;
    std::size_t macros = 0;
    std::size_t free = 0;  // may be negative in effect: 0 when it does not fit
    bool fits = false;
    std::string error;     // why it does not fit, when it does not
};

inline constexpr std::size_t kImageCapacity = std::size_t(kBankCount) * kBankSize;  // 196 608

MemoryUsage GetMemoryUsage(const model::DeviceData& device);

// The memory dialog's texts: "Commands (%0.1f KB)", "Macros (%0.1f KB)",
// "System Data (%0.1f KB)", "Free (%0.1f KB)" (bytes / 1024), and
// "This file is too large to send to the %s." with the model name.
std::array<std::string, 4> memoryUsageLabels(const MemoryUsage& usage);
std::string tooLargeText(const std::string& modelName);

// Engineering bank files: "mza1_bank0.bin" ... "mza1_bank6.bin" (bank 6 is
// always empty) and "mza1_gdata.bin" in `folder`; returns the report line
// "Files written.  Bank0Size = %u ...". Written together as writeTransferSet
// writes its files; failures throw MessageError (a std::runtime_error).
std::string writeBankFiles(const TransferSet& set, const std::filesystem::path& folder,
                           Progress& progress = Progress::none());
// Where the bank files go unless a setting says otherwise: a folder under
// the temporary directory.
std::filesystem::path defaultBankFileFolder();

}  // namespace kv::compiler
