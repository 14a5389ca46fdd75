#include "Format.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

std::uint64_t load64(const void* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// A hash of the 21 folded bytes, taken as three words (bytes 0..7, 8..15 and
// 16..20): names whose hashes differ are different, and its high bits (which
// pick a name's slot in a level's table) depend on every byte.
std::uint32_t hashWords(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    std::uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15u)) * 0xC2B2AE3D27D4EB4Fu ^ (c * 0x165667B19E3779F9u);
    h ^= h >> 29;
    return std::uint32_t(h >> 32) ^ std::uint32_t(h);
}

constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighBits = 0x8080808080808080u;

// The bytes of `w` up to its first NUL, the rest zeroed; `nul` is set when
// there was one.
std::uint64_t cutAtNul(std::uint64_t w, bool& nul) {
    // The lowest marked byte is exactly the first zero byte (a borrow can
    // only mark bytes above a zero one).
    const std::uint64_t zeros = (w - kOnes) & ~w & kHighBits;
    if (zeros == 0) return w;
    nul = true;
    const int at = __builtin_ctzll(zeros) / 8;
    return at == 0 ? 0 : w & (~std::uint64_t(0) >> (64 - 8 * at));
}

// Upper case of eight ASCII bytes (none with its top bit set): a..z less 32.
std::uint64_t upperAscii(std::uint64_t w) {
    const std::uint64_t fromA = w + kOnes * (0x80 - 'a'), pastZ = w + kOnes * (0x80 - 'z' - 1);
    return w - ((fromA & ~pastZ & kHighBits) >> 2);
}

// Upper case of eight bytes of the code page, byte by byte.
std::uint64_t upperBytes(std::uint64_t w) {
    const auto& upper = foldTable().upper;
    std::uint64_t u = 0;
    for (int i = 0; i < 64; i += 8)
        u |= std::uint64_t(static_cast<unsigned char>(upper[(w >> i) & 0xFF])) << i;
    return u;
}

// The Name of a field given as three words (bytes 0..7, 8..15 and 16..20,
// nothing after the name's end), folded and hashed a word at a time, and
// written whole, 16 bytes at a time: narrower stores would leave the copies
// that follow (16 bytes at a time) waiting for them to reach the cache.
void composeName(std::uint64_t w0, std::uint64_t w1, std::uint64_t w2, Name& out) {
    static_assert(std::endian::native == std::endian::little, "a word's first byte is its lowest");
    static_assert(offsetof(Name, field) == 0 && offsetof(Name, folded) == 21 && offsetof(Name, foldedHash) == 44 &&
                  sizeof(Name) == 48 && std::is_trivially_copyable_v<Name>);
    std::uint64_t u0, u1, u2;
    if (((w0 | w1 | w2) & kHighBits) == 0) {
        u0 = upperAscii(w0);
        u1 = upperAscii(w1);
        u2 = upperAscii(w2);
    } else {
        u0 = upperBytes(w0);
        u1 = upperBytes(w1);
        u2 = upperBytes(w2);
    }
    const std::uint64_t q[6] = {w0,
                                w1,
                                w2 | u0 << 40,
                                u0 >> 24 | u1 << 40,
                                u1 >> 24 | u2 << 40,
                                u2 >> 24 | std::uint64_t(hashWords(u0, u1, u2)) << 32};
#ifdef __SSE2__
    // Pairs of words joined in registers, not through memory.
    auto pair = [&q](int i) {
        return _mm_unpacklo_epi64(_mm_cvtsi64_si128(static_cast<long long>(q[i])),
                                  _mm_cvtsi64_si128(static_cast<long long>(q[i + 1])));
    };
    auto* to = reinterpret_cast<unsigned char*>(&out);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), pair(0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), pair(2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 32), pair(4));
#else
    std::memcpy(static_cast<void*>(&out), q, sizeof out);
#endif
}

// The name of the first `len` bytes of `p` (at most 21, no NUL among them),
// gathered into words in registers (a copy through memory would leave the
// word loads waiting for the copy's narrower stores).
Name makeName(const char* p, std::size_t len) {
    auto word = [p, len](std::size_t from) {
        std::uint64_t w = 0;
        for (std::size_t i = from; i < len && i < from + 8; ++i)
            w |= std::uint64_t(static_cast<unsigned char>(p[i])) << (8 * (i - from));
        return w;
    };
    Name n;
    composeName(word(0), word(8), word(16), n);
    return n;
}

}  // namespace

Name Name::fromField(const char* p) { return makeName(p, ::strnlen(p, kNameSize)); }

Name Name::fromStoredField(const std::uint8_t* p) {
    Name n;
    fromStoredField(p, n);
    return n;
}

// A stored field is read a word at a time (the index of a library holds tens
// of thousands of them).
void Name::fromStoredField(const std::uint8_t* p, Name& out) {
    bool nul = false;
    const std::uint64_t w0 = cutAtNul(load64(p), nul);
    const std::uint64_t w1 = nul ? 0 : cutAtNul(load64(p + 8), nul);
    // Bytes 16..20 (the top three bytes of this word are zero, past the field).
    const std::uint64_t w2 = nul ? 0 : cutAtNul(load64(p + 13) >> 24, nul);
    composeName(w0, w1, w2, out);
}

Name Name::fromText(std::string_view s) {
    std::size_t len = std::min(s.size(), kNameSize);
    if (const void* nul = std::memchr(s.data(), 0, len)) len = std::size_t(static_cast<const char*>(nul) - s.data());
    return makeName(s.data(), len);
}

std::string_view Name::view() const {
    std::size_t len = 0;
    while (len < kNameSize && field[len] != 0) ++len;
    return {field.data(), len};
}

void Name::put(std::uint8_t* out) const { std::memcpy(out, field.data(), kNameSize); }

static Keys keysAt(const std::uint8_t* p) {
    return {Name::fromStoredField(p), Name::fromStoredField(p + kNameSize), Name::fromStoredField(p + 2 * kNameSize)};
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
