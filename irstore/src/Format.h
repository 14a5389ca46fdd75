// On-disk structures of a command library and their byte-level codecs.
//
// A library file has three regions, in order:
//   1. the library header, 1570 bytes at offset 0 (LibraryHeader);
//   2. the record area, [1570, end of records): a gap-free run of record
//      slots, each a live remote record or a deleted slot (RecordHeader);
//   3. the index at end of records: one 71-byte entry per live remote, valid
//      only while the header's open marker is 0.
// The exact field layouts are in irstore/irstore.h. Every structure carries a
// CRC-32 computed over the structure with its check field as 0; a structure
// read from disk is used only after its length, magic and check held.
//
// Invariants kept by the engine:
//   - the record area has no gaps; every slot's allocated length is at least
//     its used length and at least 79;
//   - every deleted slot has exactly one free-slot table entry with its offset
//     and allocated length; free bytes is the sum of those lengths;
//   - the live count equals the number of live slots and of index entries;
//   - the keys of live records are unique without regard to case;
//   - a slot never moves while the library is open, except by compaction.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/Bytes.h"

namespace kv::irstore {

constexpr std::size_t kNameSize = 21;
constexpr std::uint32_t kLibraryHeaderSize = 1570;
constexpr std::uint32_t kLibraryMagic = 0xAAAAAAAAu;
constexpr std::size_t kFreeSlots = 256;
constexpr std::uint32_t kAutoCompactFreeSlots = 255;
constexpr std::uint32_t kRecordHeaderSize = 79;
constexpr std::uint32_t kRecordMagic = 0xBBBBBBBBu;
constexpr std::uint32_t kFunctionRecordSize = 48;
constexpr std::uint32_t kFunctionMagic = 0xCCCCCCCCu;
constexpr std::uint32_t kFunctionHeaderSize = 40;
constexpr std::uint32_t kIndexEntrySize = 71;
constexpr std::uint32_t kBufferHeaderSize = 67;  // remote record buffer: size, count, keys
constexpr std::uint32_t kMaxSlotSize = 0xFFFF;

constexpr std::uint32_t kKindProtected = 1, kKindIr = 2, kKind4 = 4, kKind8 = 8;

// A 21-byte name field: the name ends at the first NUL or at the field's end.
// Bytes after the NUL are kept 0 so that equal names give equal fields.
struct Name {
    std::array<char, kNameSize> field{};
    // The name folded to upper case (Windows-1252), so that comparisons
    // without regard to case are a plain byte comparison.
    std::array<char, kNameSize> folded{};
    // A hash of `folded`: names whose hashes differ are different, so most
    // comparisons of a lookup end after one integer compare.
    std::uint32_t foldedHash = 0;

    // Reads at most 21 bytes of `p`, stopping at a NUL (never reads past it).
    static Name fromField(const char* p);
    // The same name from a field of a stored structure: all 21 bytes of `p`
    // must be readable (they are read whole, a word at a time).
    static Name fromStoredField(const std::uint8_t* p);
    static void fromStoredField(const std::uint8_t* p, Name& out);
    static Name fromText(std::string_view s);
    std::string_view view() const;
    bool equalNoCase(const Name& other) const {
        return foldedHash == other.foldedHash && sameFolded(folded.data(), other.folded.data());
    }
    void put(std::uint8_t* out) const;

private:
    // The 21 bytes compared as three words (bytes 0..7, 8..15 and 13..20).
    static bool sameFolded(const char* a, const char* b) {
        std::uint64_t diff = 0;
        for (std::size_t at : {0, 8, 13}) {
            std::uint64_t x, y;
            std::memcpy(&x, a + at, 8);
            std::memcpy(&y, b + at, 8);
            diff |= x ^ y;
        }
        return diff == 0;
    }
};

struct Keys {
    Name manufacturer, type, model;
};

struct FreeSlot {
    std::uint32_t offset = 0;  // 0 = empty entry
    std::uint16_t size = 0;
};

struct LibraryHeader {
    std::uint32_t magic = kLibraryMagic;
    std::uint32_t check = 0;
    std::uint32_t reserved = 0;
    std::uint32_t liveCount = 0;
    std::uint32_t freeSlotCount = 0;
    std::uint32_t freeBytes = 0;
    std::uint32_t endOfRecords = kLibraryHeaderSize;
    std::uint32_t kindFlags = kKindIr;
    std::uint16_t openMarker = 0;
    std::array<FreeSlot, kFreeSlots> freeSlots{};

    // Decodes 1570 bytes without judging them (for diagnostics).
    static LibraryHeader decode(const std::uint8_t* p);
    // Decodes and checks magic and check; nothing on failure.
    static std::optional<LibraryHeader> parse(ByteSpan bytes);
    // Encodes with a freshly computed check.
    std::array<std::uint8_t, kLibraryHeaderSize> encode() const;
};

struct RecordHeader {
    std::uint32_t magic = kRecordMagic;
    std::uint32_t check = 0;
    std::uint16_t usedLength = 0;
    std::uint16_t allocatedLength = 0;
    std::uint16_t functionCount = 0;
    std::uint16_t deleted = 0;
    Keys keys;

    static RecordHeader decode(const std::uint8_t* p);
    // Checks magic and check, and that the lengths describe a slot at all
    // (allocated >= used >= 79 for a live record, allocated >= 79 always).
    static std::optional<RecordHeader> parse(ByteSpan bytes);
    std::array<std::uint8_t, kRecordHeaderSize> encode() const;
};

// The CRC-32 of a structure with its check field (4 bytes at checkOffset)
// taken as 0.
std::uint32_t structureCheck(const std::uint8_t* p, std::size_t size, std::size_t checkOffset);

// The deleted-slot image of a slot of `allocated` bytes: a record header with
// magic, check, allocated length and deleted = 1, the rest zero.
Bytes deletedSlotImage(std::uint16_t allocated);

struct IndexEntry {
    Keys keys;
    std::uint32_t offset = 0;
    static std::optional<IndexEntry> parse(const std::uint8_t* p);  // 71 bytes, check must hold
    void encode(std::uint8_t* out) const;                             // 71 bytes
};

}  // namespace kv::irstore
