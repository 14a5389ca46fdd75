/*
 * Reads, checks and writes firmware files. A file is a fixed-size header followed by the banks.
 * The header holds the magic, the product type, the oldest program version the firmware accepts,
 * one 16-byte descriptor per bank from byte 7, and a header CRC at byte 55. Each bank is
 * zlib-compressed and then XOR-scrambled. packFirmware builds the layout that readFirmwareImage
 * checks.
 */
#include "comms/FirmwareFile.h"

#include "base/Crc32.h"
#include "comms/DeviceFamily.h"
#include "comms/Messages.h"

#include <zlib.h>

#include <stdexcept>
#include <string>

namespace kv::comms {
namespace {

MessageError unreadable(std::string why) {
    return MessageError(commsMessages(), Message(kMsgCannotReadFirmware, {}, std::move(why)));
}

constexpr std::size_t kCrcOffset = 55;

// The CRC covers the whole header with its own field zeroed, so the same function checks a header
// that was read and fills in one being packed.
std::uint32_t headerCrc(const std::uint8_t* header) {
    std::uint8_t copy[kFirmwareHeaderSize];
    std::copy(header, header + kFirmwareHeaderSize, copy);
    putLE32(copy + kCrcOffset, 0);
    return crc32(copy, sizeof copy);
}

// An XOR is its own inverse, so this also does the scrambling in packFirmware.
void descramble(Bytes& b) {
    for (std::uint8_t& c : b) c ^= kFirmwareScrambleKey;
}

}  // namespace

FirmwareHeader readFirmwareHeader(ByteSpan file) {
    if (file.size() < kFirmwareHeaderSize) throw unreadable("the file is shorter than its header");
    const std::uint8_t* p = file.data();
    if (getLE32(p) != kFirmwareMagic) throw unreadable("not a firmware file");
    if (getLE32(p + kCrcOffset) != headerCrc(p)) throw unreadable("the header's checksum does not match");
    FirmwareHeader h;
    h.productType = p[4];
    h.minMajor = p[5];
    h.minMinor = p[6];
    for (int i = 0; i < kFirmwareBanks; ++i) {
        const std::uint8_t* d = p + 7 + 16 * i;
        h.banks[i] = {getLE32(d), getLE32(d + 4), getLE32(d + 8), getLE32(d + 12)};
    }
    if (h.productType != 19 && h.productType != 20)
        throw MessageError(commsMessages(), Message(kMsgFirmwareUnknownProduct));
    return h;
}

void checkFirmwareVersion(const FirmwareHeader& header, ProgramVersion program, const std::string& programName) {
    // The file is refused only when its minimum version is above the program's: a minimum of 2.3
    // throws against program 2.2 and passes against 2.3 or 3.0.
    const bool newer = header.minMajor > program.major ||
                       (header.minMajor == program.major && header.minMinor > program.minor);
    if (newer)
        throw MessageError(commsMessages(),
                           Message(kMsgFirmwareNeedsNewerProgram, {programName, int(header.minMajor), int(header.minMinor)}));
}

FirmwareImage readFirmwareImage(ByteSpan file) {
    FirmwareImage image;
    image.header = readFirmwareHeader(file);
    for (int i = 0; i < kFirmwareBanks; ++i) {
        const FirmwareBankDescriptor& d = image.header.banks[i];
        // An unpacked length of 0 marks an absent bank, which stays empty with its bankMask bit
        // clear.
        if (d.unpackedLength == 0) continue;
        const std::string bank = "bank " + std::to_string(i);
        if (d.unpackedLength > kFirmwareBankLimit) throw unreadable(bank + " is larger than a device bank");
        // Offset and length are compared without adding them, so large values cannot wrap: with
        // size 100, offset 90 and stored length 20, the check fails because 20 > 10.
        if (d.offset > file.size() || d.storedLength > file.size() - d.offset)
            throw unreadable(bank + " lies outside the file");
        Bytes stored(file.begin() + d.offset, file.begin() + d.offset + d.storedLength);
        descramble(stored);
        // The CRC is taken over the compressed bytes, so it is checked after descrambling and
        // before unpacking.
        if (crc32(stored.data(), stored.size()) != d.crc) throw unreadable(bank + " is damaged (checksum)");
        Bytes unpacked(d.unpackedLength);
        uLongf length = unpacked.size();
        // Output shorter than stated also fails, so every present bank has exactly its unpacked
        // length.
        if (uncompress(unpacked.data(), &length, stored.data(), stored.size()) != Z_OK || length != d.unpackedLength)
            throw unreadable(bank + " does not unpack to its stated length");
        image.banks[i] = std::move(unpacked);
        image.bankMask |= std::uint8_t(1u << i);
    }
    return image;
}

Bytes packFirmware(std::uint8_t productType, std::uint8_t minMajor, std::uint8_t minMinor,
                   const std::array<std::optional<Bytes>, kFirmwareBanks>& banks) {
    if (productType != 19 && productType != 20) throw std::invalid_argument("product type is 19 or 20");
    Bytes file(kFirmwareHeaderSize, 0);
    putLE32(file.data(), kFirmwareMagic);
    file[4] = productType;
    file[5] = minMajor;
    file[6] = minMinor;
    for (int i = 0; i < kFirmwareBanks; ++i) {
        if (!banks[i]) continue;
        const Bytes& bank = *banks[i];
        // An empty bank is refused because the reader would take its unpacked length of 0 as an
        // absent bank.
        if (bank.empty() || bank.size() > kFirmwareBankLimit)
            throw std::invalid_argument("a firmware bank holds 1 to 32768 bytes");
        Bytes packed(compressBound(bank.size()));
        uLongf length = packed.size();
        if (compress2(packed.data(), &length, bank.data(), bank.size(), Z_BEST_COMPRESSION) != Z_OK)
            throw std::runtime_error("cannot compress a firmware bank");
        packed.resize(length);
        const std::uint32_t crc = crc32(packed.data(), packed.size());
        descramble(packed);  // the same XOR scrambles
        std::uint8_t* d = file.data() + 7 + 16 * i;
        // Banks are appended in order after the header, so a bank's offset is the file's length
        // before that bank is added.
        putLE32(d, std::uint32_t(file.size()));
        putLE32(d + 4, std::uint32_t(packed.size()));
        putLE32(d + 8, std::uint32_t(bank.size()));
        putLE32(d + 12, crc);
        file.insert(file.end(), packed.begin(), packed.end());
    }
    putLE32(file.data() + kCrcOffset, headerCrc(file.data()));
    return file;
}

}  // namespace kv::comms
