#include "Format.h"

#include <cstring>

#include "base/Cp1252.h"
#include "base/Crc32.h"

namespace kv::irstore {

namespace {

// cp1252::toUpper of every byte, looked up instead of called for each
// character of the names of a whole index.
struct FoldTable {
    std::array<char, 256> upper{};
    FoldTable() {
        for (int c = 0; c < 256; ++c) upper[std::size_t(c)] = cp1252::toUpper(char(c));
    }
};
const FoldTable& foldTable() {
    static const FoldTable t;
    return t;
}

// Copies up to 21 bytes of `p` (at most `limit`, stopping at a NUL) with
// their folded forms and a hash of those, built as the bytes go by (a
// rotate-and-add per byte: cheap, and it only has to tell most names apart).
Name makeName(const char* p, std::size_t limit) {
    const auto& upper = foldTable().upper;
    Name n;
    std::uint32_t hash = 0;
    for (std::size_t i = 0; i < kNameSize && i < limit && p[i] != 0; ++i) {
        const char f = upper[static_cast<unsigned char>(p[i])];
        n.field[i] = p[i];
        n.folded[i] = f;
        hash = ((hash << 5) | (hash >> 27)) + static_cast<unsigned char>(f);
    }
    n.foldedHash = hash;
    return n;
}

}  // namespace

Name Name::fromField(const char* p) { return makeName(p, kNameSize); }

Name Name::fromText(std::string_view s) { return makeName(s.data(), s.size()); }

std::string_view Name::view() const {
    std::size_t len = 0;
    while (len < kNameSize && field[len] != 0) ++len;
    return {field.data(), len};
}

void Name::put(std::uint8_t* out) const { std::memcpy(out, field.data(), kNameSize); }

static Keys keysAt(const std::uint8_t* p) {
    auto name = [&](std::size_t off) { return Name::fromField(reinterpret_cast<const char*>(p + off)); };
    return {name(0), name(kNameSize), name(2 * kNameSize)};
}

static void putKeys(std::uint8_t* p, const Keys& k) {
    k.manufacturer.put(p);
    k.type.put(p + kNameSize);
    k.model.put(p + 2 * kNameSize);
}

std::uint32_t structureCheck(const std::uint8_t* p, std::size_t size, std::size_t checkOffset) {
    static const std::uint8_t zeros[4] = {};
    std::uint32_t crc = kv::crc32(0, p, checkOffset);
    crc = kv::crc32(crc, zeros, 4);
    return kv::crc32(crc, p + checkOffset + 4, size - checkOffset - 4);
}

LibraryHeader LibraryHeader::decode(const std::uint8_t* p) {
    LibraryHeader h;
    h.magic = getLE32(p);
    h.check = getLE32(p + 4);
    h.reserved = getLE32(p + 8);
    h.liveCount = getLE32(p + 12);
    h.freeSlotCount = getLE32(p + 16);
    h.freeBytes = getLE32(p + 20);
    h.endOfRecords = getLE32(p + 24);
    h.kindFlags = getLE32(p + 28);
    h.openMarker = getLE16(p + 32);
    for (std::size_t i = 0; i < kFreeSlots; ++i) {
        h.freeSlots[i].offset = getLE32(p + 34 + 6 * i);
        h.freeSlots[i].size = getLE16(p + 38 + 6 * i);
    }
    return h;
}

std::optional<LibraryHeader> LibraryHeader::parse(ByteSpan bytes) {
    if (bytes.size() < kLibraryHeaderSize) return std::nullopt;
    LibraryHeader h = decode(bytes.data());
    if (h.magic != kLibraryMagic || h.check != structureCheck(bytes.data(), kLibraryHeaderSize, 4))
        return std::nullopt;
    return h;
}

std::array<std::uint8_t, kLibraryHeaderSize> LibraryHeader::encode() const {
    std::array<std::uint8_t, kLibraryHeaderSize> b{};
    putLE32(&b[0], magic);
    putLE32(&b[8], reserved);
    putLE32(&b[12], liveCount);
    putLE32(&b[16], freeSlotCount);
    putLE32(&b[20], freeBytes);
    putLE32(&b[24], endOfRecords);
    putLE32(&b[28], kindFlags);
    putLE16(&b[32], openMarker);
    for (std::size_t i = 0; i < kFreeSlots; ++i) {
        putLE32(&b[34 + 6 * i], freeSlots[i].offset);
        putLE16(&b[38 + 6 * i], freeSlots[i].size);
    }
    putLE32(&b[4], structureCheck(b.data(), b.size(), 4));
    return b;
}

RecordHeader RecordHeader::decode(const std::uint8_t* p) {
    RecordHeader r;
    r.magic = getLE32(p);
    r.check = getLE32(p + 4);
    r.usedLength = getLE16(p + 8);
    r.allocatedLength = getLE16(p + 10);
    r.functionCount = getLE16(p + 12);
    r.deleted = getLE16(p + 14);
    r.keys = keysAt(p + 16);
    return r;
}

std::optional<RecordHeader> RecordHeader::parse(ByteSpan bytes) {
    if (bytes.size() < kRecordHeaderSize) return std::nullopt;
    RecordHeader r = decode(bytes.data());
    if (r.magic != kRecordMagic || r.check != structureCheck(bytes.data(), kRecordHeaderSize, 4)) return std::nullopt;
    if (r.allocatedLength < kRecordHeaderSize) return std::nullopt;
    if (r.deleted == 0 && (r.usedLength < kRecordHeaderSize || r.usedLength > r.allocatedLength)) return std::nullopt;
    return r;
}

std::array<std::uint8_t, kRecordHeaderSize> RecordHeader::encode() const {
    std::array<std::uint8_t, kRecordHeaderSize> b{};
    putLE32(&b[0], magic);
    putLE16(&b[8], usedLength);
    putLE16(&b[10], allocatedLength);
    putLE16(&b[12], functionCount);
    putLE16(&b[14], deleted);
    putKeys(&b[16], keys);
    putLE32(&b[4], structureCheck(b.data(), b.size(), 4));
    return b;
}

Bytes deletedSlotImage(std::uint16_t allocated) {
    Bytes out(allocated, 0);
    RecordHeader r;
    r.allocatedLength = allocated;
    r.deleted = 1;
    auto h = r.encode();
    std::memcpy(out.data(), h.data(), std::min<std::size_t>(h.size(), out.size()));
    return out;
}

std::optional<IndexEntry> IndexEntry::parse(const std::uint8_t* p) {
    if (getLE32(p) != structureCheck(p, kIndexEntrySize, 0)) return std::nullopt;
    IndexEntry e;
    e.keys = keysAt(p + 4);
    e.offset = getLE32(p + 67);
    return e;
}

void IndexEntry::encode(std::uint8_t* out) const {
    std::memset(out, 0, kIndexEntrySize);
    putKeys(out + 4, keys);
    putLE32(out + 67, offset);
    putLE32(out, structureCheck(out, kIndexEntrySize, 0));
}

}  // namespace kv::irstore
