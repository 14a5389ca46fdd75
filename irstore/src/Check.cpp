// Diagnostics for tools: reading the header fields as stored, and a full check
// of a library file's structures and invariants, each fault named with the
// file offset of the structure at fault. Both read the file under a shared
// lock that never waits and never change it.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "File.h"
#include "Format.h"
#include "Journal.h"
#include "ProgressReport.h"
#include "base/Cp1252.h"
#include "irstore/irstore.h"

namespace kv::irstore {
namespace {

// Per-slot facts collected by walkRecords and keyed by file offset. checkIndex sets indexed, so it
// can catch a record with two index entries or with none.
struct SlotInfo {
    bool deleted;
    std::uint16_t allocated;
    Keys keys;
    bool indexed = false;
};

// Upper-cased with cp1252, so keys differing only in case compare equal. The NUL separators keep
// parts apart, so "AB"/"C" differs from "A"/"BC".
std::string keyString(const Keys& k) {
    std::string s = cp1252::upper(k.manufacturer.view());
    s += '\0';
    s += cp1252::upper(k.type.view());
    s += '\0';
    s += cp1252::upper(k.model.view());
    return s;
}

// Readable form for messages, e.g. "Acme" / "TV" / "X1".
std::string describe(const Keys& k) {
    std::string s;
    for (const Name* n : {&k.manufacturer, &k.type, &k.model}) {
        if (!s.empty()) s.append(" / ");
        s.push_back('"');
        s.append(n->view());
        s.push_back('"');
    }
    return s;
}

bool allZero(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// Thrown by a check whose host asked it to stop.
struct CheckStopped {};

// What the walk of the record area found.
struct RecordArea {
    // An ordered map, so the final loops in checkFreeSlotTable and checkIndex report faults in
    // file order.
    std::map<std::uint32_t, SlotInfo> slots;
    std::uint32_t live = 0, deleted = 0;
    std::uint64_t deletedBytes = 0;
};

class Checker {
public:
    Checker(IRFaultCallback cb, void* ctx, ProgressReport& progress) : cb_(cb), ctx_(ctx), progress_(progress) {}
    long faults() const { return faults_; }

    // Every fault is counted even without a callback, so the returned total stays right when no
    // callback is given.
    void fault(std::int64_t offset, const std::string& text) {
        ++faults_;
        if (cb_) cb_(ctx_, offset, text.c_str());
    }

    // Progress: the record area is most of the work (10-90 %), the header
    // before it and the free-slot table and index after it the rest.
    void run(const Bytes& file, bool journal) {
        // Offset -1 marks a fault that belongs to no place in the file.
        if (journal) fault(-1, "a hot rollback journal is present: the library was left in the middle of a change");
        if (file.size() < kLibraryHeaderSize) {
            fault(0, "file is shorter than the 1570-byte library header");
            return;
        }
        const LibraryHeader h = LibraryHeader::decode(file.data());
        checkHeader(file, h);
        // Each stopIfAsked may throw CheckStopped. The exception unwinds out of run and is turned
        // into IR_CANCELLED by IRCheckLibraryFileWithProgress.
        stopIfAsked(10);
        RecordArea area = walkRecords(file, recordsEnd(file, h));
        stopIfAsked(90);
        checkCounts(h, area);
        checkFreeSlotTable(h, area);
        stopIfAsked(95);
        // The index is checked only when the stored open marker is 0. With any other value this
        // step is skipped.
        if (h.openMarker == 0) checkIndex(file, h, area.slots);
    }

private:
    void stopIfAsked(int percent) {
        if (progress_.stopAt(percent)) throw CheckStopped{};
    }

    void checkHeader(const Bytes& file, const LibraryHeader& h) {
        // The fault offsets are the header positions of the fields named in the message.
        if (h.magic != kLibraryMagic) fault(0, "library header magic is not 0xAAAAAAAA");
        if (h.check != structureCheck(file.data(), kLibraryHeaderSize, 4)) fault(4, "library header check fails");
        if (h.reserved != 0) fault(8, "reserved header field is not 0");
        if (h.openMarker > 1) fault(32, "open marker is neither 0 nor 1");
        if (h.kindFlags & ~0xFu) fault(28, "kind flags hold unknown bits");
        if (!(h.kindFlags & (kKindIr | kKind4 | kKind8))) fault(28, "kind flags name no library kind");
    }

    // The end of the record area to walk: the stored end of records, kept
    // between the header and the end of the file.
    std::uint64_t recordsEnd(const Bytes& file, const LibraryHeader& h) {
        // Clamping lets the walk go on after reporting the fault. For example, a stored end of 100
        // is raised to kLibraryHeaderSize, which leaves an empty record area.
        std::uint64_t end = h.endOfRecords;
        if (end < kLibraryHeaderSize) {
            fault(24, "end of records lies inside the library header");
            end = kLibraryHeaderSize;
        }
        if (end > file.size()) {
            fault(24, "end of records lies beyond the end of the file");
            end = file.size();
        }
        return end;
    }

    // Each slot in file order until `end`, or until a slot header that
    // cannot be trusted makes the rest unreadable.
    RecordArea walkRecords(const Bytes& file, std::uint64_t end) {
        RecordArea area;
        // Maps each live record's case-folded keys to the offset where they were first seen, so a
        // repeat can name the earlier record.
        std::unordered_map<std::string, std::uint32_t> keys;
        std::uint64_t pos = kLibraryHeaderSize;
        while (pos < end) {
            stopIfAsked(progressAt(pos, end));
            if (end - pos < kRecordHeaderSize) {
                fault(std::int64_t(pos), "record header cut off by the end of records");
                break;
            }
            const std::uint8_t* p = &file[pos];
            RecordHeader r = RecordHeader::decode(p);
            // Stops at the first slot header that cannot be trusted. Without a valid length, the
            // next slot cannot be found.
            if (!slotHeaderUsable(pos, end, r, p)) break;
            auto at = std::uint32_t(pos);
            // Only the value 1 marks a deleted slot. Any other non-zero value is reported and the
            // slot is treated as live.
            if (r.deleted == 1) {
                ++area.deleted;
                area.deletedBytes += r.allocatedLength;
                checkDeleted(at, r, p);
                area.slots[at] = {true, r.allocatedLength, r.keys};
            } else {
                if (r.deleted != 0) fault(at + 14, "deleted field is neither 0 nor 1");
                ++area.live;
                checkLive(file, pos, r);
                area.slots[at] = {false, r.allocatedLength, r.keys};
                auto [it, fresh] = keys.emplace(keyString(r.keys), at);
                if (!fresh)
                    fault(at, "keys " + describe(r.keys) + " repeat those of the record at offset " +
                                  std::to_string(it->second));
            }
            // This always advances, because slotHeaderUsable has required allocatedLength to be at
            // least kRecordHeaderSize.
            pos += r.allocatedLength;
        }
        return area;
    }

    // Maps the walk onto 10-90 %. For example, with the header at 1570, end at 11570 and pos at
    // 6570, the span is 10000 and the result is 10 + 80*5000/10000 = 50.
    static int progressAt(std::uint64_t pos, std::uint64_t end) {
        const std::uint64_t span = end - kLibraryHeaderSize;
        return 10 + int(span ? 80 * (pos - kLibraryHeaderSize) / span : 80);
    }

    // False (after saying why) when the slot header at `pos` cannot be
    // trusted to lead to the next slot.
    bool slotHeaderUsable(std::uint64_t pos, std::uint64_t end, const RecordHeader& r, const std::uint8_t* p) {
        // The order matters: the length is trusted only after the magic and the check pass. The
        // bounds test also needs a length of at least a header, so the walk moves forward.
        if (r.magic != kRecordMagic) {
            fault(std::int64_t(pos), "record slot magic is not 0xBBBBBBBB; the rest of the record area is unreadable");
            return false;
        }
        if (r.check != structureCheck(p, kRecordHeaderSize, 4)) {
            fault(std::int64_t(pos), "record header check fails; the rest of the record area is unreadable");
            return false;
        }
        if (r.allocatedLength < kRecordHeaderSize) {
            fault(std::int64_t(pos), "allocated length is smaller than a record header");
            return false;
        }
        // Checked against end, not the file size. This keeps reads of the slot body inside the
        // clamped record area.
        if (pos + r.allocatedLength > end) {
            fault(std::int64_t(pos), "record slot runs past the end of records");
            return false;
        }
        return true;
    }

    void checkDeleted(std::uint32_t at, const RecordHeader& r, const std::uint8_t* p) {
        // Deleted slots must have zero used length, zero function count and zero key names, which
        // start at header offset 16.
        if (r.usedLength || r.functionCount || !allZero(p + 16, 3 * kNameSize))
            fault(at, "deleted slot header has fields other than its length set");
        // The length cannot underflow: slotHeaderUsable guaranteed allocatedLength is at least
        // kRecordHeaderSize.
        if (!allZero(p + kRecordHeaderSize, r.allocatedLength - kRecordHeaderSize))
            fault(at, "deleted slot body is not zero-filled");
    }

    void checkCounts(const LibraryHeader& h, const RecordArea& area) {
        // Fault offsets 12, 16 and 20 point at the header fields holding these counts.
        if (area.live != h.liveCount)
            fault(12, "live count is " + std::to_string(h.liveCount) + " but " + std::to_string(area.live) +
                          " live records were found");
        if (area.deleted != h.freeSlotCount)
            fault(16, "free-slot count is " + std::to_string(h.freeSlotCount) + " but " +
                          std::to_string(area.deleted) + " deleted slots were found");
        if (area.deletedBytes != h.freeBytes)
            fault(20, "free bytes is " + std::to_string(h.freeBytes) + " but the deleted slots hold " +
                          std::to_string(area.deletedBytes));
    }

    // The free-slot table: one entry per deleted slot, with its length.
    void checkFreeSlotTable(const LibraryHeader& h, const RecordArea& area) {
        std::uint32_t occupied = 0;
        std::unordered_set<std::uint32_t> listed;
        // Entry i lies at header offset 34 + 6*i; entry 2, for example, is at 46. An offset of 0
        // marks an unused entry.
        for (std::size_t i = 0; i < kFreeSlots; ++i) {
            const auto& e = h.freeSlots[i];
            const auto at = std::int64_t(34 + 6 * i);
            if (e.offset == 0) {
                if (e.size != 0) fault(at, "empty free-slot entry has a size");
                continue;
            }
            ++occupied;
            auto s = area.slots.find(e.offset);
            if (s == area.slots.end() || !s->second.deleted)
                fault(at, "free-slot entry points at offset " + std::to_string(e.offset) +
                              ", which is not a deleted slot");
            else if (s->second.allocated != e.size)
                fault(at, "free-slot entry size " + std::to_string(e.size) + " differs from the slot's " +
                              std::to_string(s->second.allocated));
            // Repeats are counted against the same slot. The occupied total counts them as well.
            if (!listed.insert(e.offset).second) fault(at, "free-slot entry repeats an earlier entry");
        }
        if (occupied != h.freeSlotCount)
            fault(16, "free-slot count is " + std::to_string(h.freeSlotCount) + " but the table holds " +
                          std::to_string(occupied) + " entries");
        // The reverse direction: every deleted slot found by the walk must be listed in the table.
        for (const auto& [off, s] : area.slots)
            if (s.deleted && !listed.count(off)) fault(off, "deleted slot has no free-slot table entry");
    }

    void checkLive(const Bytes& file, std::uint64_t pos, const RecordHeader& r) {
        const auto at = std::int64_t(pos);
        // The function walk below depends on usedLength lying between the header and the slot end.
        // Without that it could read beyond the slot.
        if (r.usedLength < kRecordHeaderSize || r.usedLength > r.allocatedLength) {
            fault(at + 8, "used length is outside the slot");
            return;
        }
        const std::uint8_t* p = &file[pos];
        for (std::size_t k = 0; k < 3; ++k)
            if (p[16 + kNameSize * k + kNameSize - 1] != 0) fault(at + 16 + std::int64_t(kNameSize * k), "key name has no terminating NUL");
        std::uint64_t in = kRecordHeaderSize;
        for (unsigned i = 0; i < r.functionCount; ++i) {
            const auto fat = at + std::int64_t(in);
            // in never exceeds usedLength here, so the subtraction cannot wrap.
            if (r.usedLength - in < kFunctionRecordSize) {
                fault(fat, "function record " + std::to_string(i + 1) + " runs past the used length");
                return;
            }
            const std::uint8_t* f = p + in;
            if (getLE32(f) != kFunctionMagic) {
                fault(fat, "function record magic is not 0xCCCCCCCC");
                return;
            }
            if (getLE32(f + 4) != structureCheck(f, kFunctionRecordSize, 4)) fault(fat, "function record check fails");
            // The code length is the 16-bit field at function-header offset 3.
            const std::uint32_t codeLength = getLE16(f + 8 + 3);
            if (r.usedLength - in - kFunctionRecordSize < codeLength) {
                fault(fat, "function code runs past the used length");
                return;
            }
            checkCode(fat, i + 1, f, codeLength);
            // Function name at function-header offset 19, record offset 27. Its last byte must be
            // NUL.
            if (f[8 + 19 + kNameSize - 1] != 0) fault(fat + 27, "function name has no terminating NUL");
            in += kFunctionRecordSize + codeLength;
        }
        // The records must fill exactly the used length. For example, one function with 10 code
        // bytes needs usedLength = kRecordHeaderSize + kFunctionRecordSize + 10.
        if (in != r.usedLength)
            fault(at + 8, "used length " + std::to_string(r.usedLength) + " differs from the function records' " +
                              std::to_string(in));
    }

    // The code of function `number`, whose record (48-byte head, then the
    // code bytes) is at `f`, file offset `at`. A timed code is a table of
    // 3-byte durations followed by its sequence, each entry a 1-based index
    // into the table; the counts in the function header must describe
    // exactly the code length, and every index must name a table entry.
    void checkCode(std::int64_t at, unsigned number, const std::uint8_t* f, std::uint32_t codeLength) {
        const std::uint8_t* head = f + 8;  // the 40-byte function header
        const std::uint8_t* code = f + kFunctionRecordSize;
        const std::size_t nameLength = strnlen(reinterpret_cast<const char*>(head + 19), kNameSize);
        const std::string what = "function " + std::to_string(number) + " \"" +
                                 std::string(reinterpret_cast<const char*>(head + 19), nameLength) + "\"";
        const unsigned kind = head[0];
        // A placeholder has no code to check, so no further faults are raised for it.
        if (kind == 0) return;  // a named placeholder without code
        if (kind != 1) {
            fault(at + 8, what + " has code kind " + std::to_string(kind) + ", neither 0 (no code) nor 1 (timed code)");
            return;
        }
        const unsigned format = getLE16(head + 1);
        if (format != 2) fault(at + 9, what + " has code format " + std::to_string(format) + ", not 2");
        const unsigned categories = head[7];
        // The sequence length is the sum of two 16-bit counts. For example, 4 categories with
        // counts 6 and 2 expect 3*4 + 8 = 20 code bytes.
        const std::uint32_t sequence = std::uint32_t(getLE16(head + 8)) + getLE16(head + 10);
        const std::uint32_t expected = 3u * categories + sequence;
        if (expected != codeLength) {
            fault(at + 11, what + ": code length " + std::to_string(codeLength) +
                               " differs from 3 x categories + sequence length = " + std::to_string(expected) +
                               " (" + std::to_string(categories) + " categories, sequence of " +
                               std::to_string(sequence) + ")");
            // Indices are not checked when the lengths disagree, because the sequence bounds would
            // be wrong.
            return;
        }
        const std::uint32_t table = 3u * categories;
        std::uint32_t bad = 0, first = 0;
        for (std::uint32_t i = 0; i < sequence; ++i) {
            const unsigned index = code[table + i];
            // Valid indices run from 1 to categories. Only the first bad entry is located; the
            // others are counted.
            if (index != 0 && index <= categories) continue;
            if (bad++ == 0) first = i;
        }
        if (bad)
            fault(at + kFunctionRecordSize + table + first,
                  what + ": sequence entry " + std::to_string(first) + " holds index " +
                      std::to_string(code[table + first]) + ", outside the duration table of " +
                      std::to_string(categories) + " entries" +
                      (bad > 1 ? " (" + std::to_string(bad) + " entries in all)" : std::string()));
    }

    // slots is non-const because each matched record is marked as indexed.
    void checkIndex(const Bytes& file, const LibraryHeader& h, std::map<std::uint32_t, SlotInfo>& slots) {
        std::uint64_t pos = h.endOfRecords;
        std::unordered_set<std::string> keys;
        // Index entries follow the stored end of records, one per live record in the header's
        // count.
        for (std::uint32_t i = 0; i < h.liveCount; ++i, pos += kIndexEntrySize) {
            if (pos + kIndexEntrySize > file.size()) {
                fault(std::int64_t(pos), "index ends after " + std::to_string(i) + " of " +
                                             std::to_string(h.liveCount) + " entries");
                return;
            }
            auto e = IndexEntry::parse(&file[pos]);
            // An entry that fails its check is skipped, and the remaining entries are still read.
            if (!e) {
                fault(std::int64_t(pos), "index entry check fails");
                continue;
            }
            // Keys are compared case-insensitively through keyString, as in walkRecords.
            if (!keys.insert(keyString(e->keys)).second)
                fault(std::int64_t(pos), "index entry repeats the keys " + describe(e->keys));
            auto s = slots.find(e->offset);
            if (s == slots.end() || s->second.deleted) {
                fault(std::int64_t(pos), "index entry for " + describe(e->keys) + " points at offset " +
                                             std::to_string(e->offset) + ", which is not a live record");
                continue;
            }
            if (keyString(s->second.keys) != keyString(e->keys))
                fault(std::int64_t(pos), "index entry keys " + describe(e->keys) + " differ from the record's " +
                                             describe(s->second.keys));
            if (s->second.indexed) fault(std::int64_t(pos), "a second index entry points at the same record");
            s->second.indexed = true;
        }
        // Any live record not marked by the loop above has no index entry.
        for (const auto& [off, s] : slots)
            if (!s.deleted && !s.indexed) fault(off, "live record " + describe(s.keys) + " has no index entry");
    }

    IRFaultCallback cb_;
    void* ctx_;
    ProgressReport& progress_;
    long faults_ = 0;
};

bool readWholeLocked(const std::string& path, Bytes& out, long long& size) {
    File f = File::open(path, O_RDONLY);
    size = -1;
    // Fails when the file cannot be opened, or when the shared lock is not granted at once.
    if (!f.valid() || !f.lockShared()) return false;
    size = f.size();
    if (size < 0) return false;
    out.resize(std::size_t(size));
    // Succeeds only when the whole file was read in one call.
    return f.readSomeAt(0, out.data(), out.size()) == size;
}

}  // namespace
}  // namespace kv::irstore

extern "C" {

int IRReadLibraryHeader(const char* path, IRLibraryHeaderInfo* info) {
    using namespace kv::irstore;
    if (!path || !info) return 0;
    // Zeroing first means any field not reached before an early return reads as 0.
    std::memset(info, 0, sizeof *info);
    try {
        File f = File::open(path, O_RDONLY);
        if (!f.valid()) return 0;
        // A refused shared lock is reported as inUse, and the header is still read.
        info->inUse = f.lockShared() ? 0 : 1;
        long long size = f.size();
        if (size < 0) return 0;
        info->fileSize = std::uint64_t(size);
        info->journalPresent = hotJournalExists(path) ? 1 : 0;
        std::array<std::uint8_t, kLibraryHeaderSize> b;
        // A file too short for the header makes readAt fail, and this returns 0.
        if (!f.readAt(0, b.data(), b.size())) return 0;
        LibraryHeader h = LibraryHeader::decode(b.data());
        info->magic = h.magic;
        info->check = h.check;
        // The computed check is returned next to the stored one, so tools can compare the two
        // themselves.
        info->computedCheck = structureCheck(b.data(), b.size(), 4);
        info->reserved = h.reserved;
        info->liveCount = h.liveCount;
        info->freeSlotCount = h.freeSlotCount;
        info->freeBytes = h.freeBytes;
        info->endOfRecords = h.endOfRecords;
        info->kindFlags = h.kindFlags;
        info->openMarker = h.openMarker;
        for (std::size_t i = 0; i < kFreeSlots; ++i) info->freeSlots[i] = {h.freeSlots[i].offset, h.freeSlots[i].size};
        return 1;
    } catch (...) {
        return 0;
    }
}

long IRCheckLibraryFile(const char* path, IRFaultCallback callback, void* context) {
    return IRCheckLibraryFileWithProgress(path, callback, context, nullptr, nullptr);
}

// Returns the number of faults found, -1 when the file cannot be read or checking throws, and
// IR_CANCELLED when stopped.
long IRCheckLibraryFileWithProgress(const char* path, IRFaultCallback callback, void* context,
                                    IRProgressCallback progressCallback, void* progressContext) {
    using namespace kv::irstore;
    if (!path) return -1;
    try {
        ProgressReport progress(progressCallback, progressContext);
        // The host can cancel before the file is read.
        if (progress.stopAt(0)) return IR_CANCELLED;
        kv::Bytes data;
        long long size;
        // Without the shared lock, no check is run and the result is -1.
        if (!readWholeLocked(path, data, size)) return -1;
        Checker c(callback, context, progress);
        c.run(data, hotJournalExists(path));
        progress.finish();
        return c.faults();
    } catch (const CheckStopped&) {
        return IR_CANCELLED;
    } catch (...) {
        return -1;
    }
}

}  // extern "C"
