/*
 * Packs a design into a self-describing archive that can sit in the device's spare bank space, and
 * recovers it from bytes read back. buildReceiveArchive wraps the design name and the serialised
 * device data in a small sectioned container, compresses it with zlib and puts a header with both
 * lengths and a CRC-32 in front. readReceiveArchive checks that header, inflates the data, walks
 * the section directory and parses the device stream. rebuildReceiveArchive joins the archive
 * parts spread over the banks, using the used lengths and offsets in the general data block, and
 * readTransferSet chains the two.
 */
#include "compiler/ReceiveArchive.h"

#include "base/Crc32.h"
#include "compiler/DeviceImage.h"
#include "compiler/Messages.h"
#include "compiler/Transfer.h"
#include "model/DeviceStream.h"
#include "model/StreamArchive.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace kv::compiler {
namespace {

// Format byte values: 1 means the container follows uncompressed, 2 means it is zlib-compressed;
// the builder always writes 2.
constexpr std::uint8_t kFormatStored = 1;
constexpr std::uint8_t kFormatZlib = 2;
// zlib cannot expand data by more than about 1032 to 1: a stated length
// beyond that is a damaged header, not a reason to allocate.
constexpr std::uint64_t kMaxInflateRatio = 1032;

// Every read failure becomes kMsgCannotReadBack, with a short reason that completes its sentence.
MessageError archiveError(const std::string& what) {
    return messageError(kMsgCannotReadBack, {what});
}

}  // namespace

Bytes buildReceiveArchive(const model::DeviceData& device, const std::string& designName) {
    const Bytes stream = model::writeDeviceStream(device);
    constexpr std::size_t kSections = 2;
    // Directory size: 2 magic bytes, 1 section count, then 1 type byte and 4 offset bytes per
    // section, so 3 + 5 * 2 = 13. The name field starts at 13 and the device stream at 13 +
    // kDesignNameField.
    constexpr std::size_t kDirectory = 3 + 5 * kSections;
    ByteWriter c(kDirectory + kDesignNameField + stream.size());
    c.le16(kContainerMagic);
    c.u8(kSections);
    c.u8(kSectionName);
    c.le32(std::uint32_t(kDirectory));
    c.u8(kSectionDevice);
    c.le32(std::uint32_t(kDirectory + kDesignNameField));
    // The name field has a fixed width, which is what lets the device section's offset be written
    // before the name.
    c.fixedString(designName, kDesignNameField);
    c.append(stream);
    const Bytes& container = c.buffer();

    // The buffer is sized by zlib's own bound, so compression cannot run
    // out of room whatever the data.
    uLongf packedLength = compressBound(uLong(container.size()));
    Bytes packed(packedLength);
    if (compress(packed.data(), &packedLength, container.data(), uLong(container.size())) != Z_OK)
        throw messageError(kMsgCompressFailed);
    packed.resize(packedLength);

    // Header order is magic, unpacked length, packed length, CRC-32 of the packed bytes, the
    // format byte and two more bytes; the reader reads only the first five fields.
    ByteWriter a(kArchiveHeaderSize + packed.size());
    a.le16(kArchiveMagic);
    a.le32(std::uint32_t(container.size()));
    a.le32(std::uint32_t(packed.size()));
    a.le32(kv::crc32(packed.data(), packed.size()));
    a.u8(kFormatZlib);
    a.u8(5);
    a.u8(0);
    a.append(packed);
    return a.take();
}

ReceivedDesign readReceiveArchive(ByteSpan archive, int deviceType) {
    if (archive.size() < kArchiveHeaderSize) throw archiveError("the archive is shorter than its header");
    ByteReader h(archive);
    if (h.le16() != kArchiveMagic) throw archiveError("the archive does not start with its magic number");
    const std::uint32_t unpackedLength = h.le32();
    const std::uint32_t packedLength = h.le32();
    const std::uint32_t crc = h.le32();
    const std::uint8_t format = h.u8();
    // The stated packed length must equal exactly the bytes after the header, so both truncated
    // and padded input are rejected before the checksum is computed.
    if (packedLength != archive.size() - kArchiveHeaderSize)
        throw archiveError("its stated length does not match the bytes received");
    const ByteSpan packed = archive.subspan(kArchiveHeaderSize);
    // The CRC covers only the packed bytes, not the header.
    if (kv::crc32(packed.data(), packed.size()) != crc) throw archiveError("its checksum does not match");

    Bytes container;
    if (format == kFormatStored) {
        if (unpackedLength != packedLength) throw archiveError("its stored length does not match");
        container.assign(packed.begin(), packed.end());
    } else if (format == kFormatZlib) {
        // Checked before the resize, so a damaged header cannot force a huge allocation; the
        // product is taken in 64 bits so it cannot wrap.
        if (unpackedLength > std::uint64_t(packedLength) * kMaxInflateRatio + 64)
            throw archiveError("its stated length is larger than the compressed data can hold");
        container.resize(unpackedLength);
        uLongf outLength = unpackedLength;
        const int rc = uncompress(container.data(), &outLength, packed.data(), uLong(packed.size()));
        // Requiring the output length to equal the stated length also rejects data that inflates
        // to fewer bytes than claimed.
        if (rc != Z_OK || outLength != unpackedLength) throw archiveError("its compressed data is damaged");
    } else {
        throw archiveError("it has an unknown format");
    }

    // The container: magic, directory, sections. A section runs to the next
    // section's start or to the end of the container.
    try {
        // Any ShortRead while walking the container, meaning a field that runs past its end, is
        // reported by the outer handler as the contents ending early.
        ByteReader r(container);
        if (r.le16() != kContainerMagic) throw archiveError("its contents do not start with their magic number");
        const std::size_t count = r.u8();
        struct Section {
            std::uint8_t type;
            std::size_t offset;
        };
        std::vector<Section> sections;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t type = r.u8();
            const std::size_t offset = r.le32();
            // An offset that falls inside the directory itself (below 3 + 5 * count) or past the
            // end is rejected; an offset equal to the container size is allowed and gives an empty
            // section.
            if (offset < 3 + 5 * count || offset > container.size())
                throw archiveError("a section lies outside the archive");
            sections.push_back({type, offset});
        }
        // A section ends at the smallest offset of any section that starts after it, or else at
        // the container end, so sections need not be listed in order.
        auto extent = [&](const Section& s) {
            std::size_t end = container.size();
            for (const auto& o : sections)
                if (o.offset > s.offset) end = std::min(end, o.offset);
            return ByteSpan(container.data() + s.offset, end - s.offset);
        };
        const Section* name = nullptr;
        const Section* device = nullptr;
        // Only the first section of each known type is used; later duplicates and unknown types
        // are ignored.
        for (const auto& s : sections) {
            if (s.type == kSectionName && !name) name = &s;
            if (s.type == kSectionDevice && !device) device = &s;
        }
        if (!device) throw archiveError("it holds no device data");

        ReceivedDesign out;
        // The name section is optional; without it designName keeps its default.
        if (name) {
            const ByteSpan field = extent(*name);
            ByteReader nr(field);
            // The read is capped at the section's real size, so a name section shorter than
            // kDesignNameField is read without overrunning it.
            out.designName = nr.fixedString(std::min(field.size(), kDesignNameField));
        }
        // The device type reaches the stream reader only through this context.
        model::ReadContext context;
        context.deviceType = deviceType;
        try {
            // Both kinds of parse failure map to the same message. Because the replacement is a
            // MessageError, the outer ShortRead handler does not catch it again.
            out.device = model::readDeviceStream(extent(*device), &context);
        } catch (const model::PersistError&) {
            throw archiveError("its device data is damaged");
        } catch (const ShortRead&) {
            throw archiveError("its device data is damaged");
        }
        return out;
    } catch (const ShortRead&) {
        throw archiveError("its contents end early");
    }
}

Bytes rebuildReceiveArchive(ByteSpan generalData, const std::array<ByteSpan, 6>& banks) {
    if (generalData.size() < kGeneralDataSize) throw archiveError("the general data block is too short");
    // A bank that holds no part also shows offset 0, so a bank that holds
    // items but no part would look like one whose whole content is archive.
    // The parts are therefore taken in bank order only until the archive is
    // complete, its full length being known from its header.
    Bytes archive;
    // The packed length sits at bytes 6..9 of the header, after the 2-byte magic and the 4-byte
    // unpacked length, and the size test first keeps that read inside the buffer. Once the header
    // plus that many bytes is present, no further bank is read.
    auto complete = [&] {
        return archive.size() >= kArchiveHeaderSize && archive.size() >= kArchiveHeaderSize + getLE32(&archive[6]);
    };
    for (int b = 0; b < kBankCount && !complete(); ++b) {
        const std::size_t used = getBE16(&generalData[kUsedLengthOffset + 2 * b]);
        const std::size_t offset = getBE16(&generalData[kArchiveOffsetOffset + 2 * b]);
        // Tested before the empty-bank skip, because PrepareTransfer marks every bank, empty or
        // not, with kArchiveDropped when the archive did not fit.
        if (offset == kArchiveDropped) throw archiveError("the design was too large to be stored in the device");
        if (used == 0) continue;
        const ByteSpan bank = banks[std::size_t(b)];
        if (bank.size() < used) throw archiveError("bank " + std::to_string(b) + " is shorter than its used length");
        if (offset > used) throw archiveError("the archive part of bank " + std::to_string(b) + " lies outside it");
        // A part runs from the archive offset to the bank's used length: used 4000 with offset
        // 3200 adds bytes 3200..3999, which is 800 bytes. If the banks run out first, the short
        // result is returned and readReceiveArchive rejects it by its length.
        archive.insert(archive.end(), bank.begin() + std::ptrdiff_t(offset), bank.begin() + std::ptrdiff_t(used));
    }
    return archive;
}

ReceivedDesign readTransferSet(ByteSpan generalData, const std::array<ByteSpan, 6>& banks, int deviceType) {
    // A used length of zero for bank 0 is reported as all pages being empty. A general data block
    // too short for this test goes on to rebuildReceiveArchive, which rejects it.
    if (generalData.size() >= kGeneralDataSize && getBE16(&generalData[kUsedLengthOffset]) == 0)
        throw messageError(kMsgAllPagesEmpty);
    return readReceiveArchive(rebuildReceiveArchive(generalData, banks), deviceType);
}

}  // namespace kv::compiler
