// Atomic changes of a library file through a rollback journal.
//
// A Transaction gathers the writes of one engine operation (the library
// header, record slots, the index). Commit:
//   1. reads the original bytes of every region to be overwritten that lies
//      inside the current file, and the current file length;
//   2. writes them to the journal file "<library>-journal" and syncs it;
//   3. writes the new bytes in place and syncs the library;
//   4. zeroes the journal's header and syncs it: the commit point, after
//      which (and only after which) the change is reported done.
// The journal file is created (and its directory synced) at the first change
// of a read-write open and deleted when the library is closed, so a change
// costs three syncs. A failed sync fails the change, which is then undone. A process that dies anywhere before step 4 leaves a "hot"
// journal - one whose header and every region pass their checks; the next
// read-write open rolls it back (rollbackHotJournal), which restores every
// region and the original length, so the library is exactly as it was before
// the operation. A journal that does not pass (cut short in step 2, or
// zeroed by a commit) is not hot: the library holds no change of it.
//
// Journal file (little-endian):
//   off  width  field
//     0  8      magic "KVIRJNL1"
//     8  u64    original file length
//    16  u32    region count
//    20  u32    CRC-32 of the whole journal (header and every region) with
//               this field taken as 0
//   then per region: u64 offset, u32 length, the original bytes, and a u32
//   CRC-32 of the offset, length and bytes.
// The file is reused by every change of an open and never shortened, so
// behind a journal cut short in step 2 lie the regions of an earlier one,
// each passing its own check. The header's check covers the whole journal so
// that such a mix never counts as hot: rolling back a stale region would
// undo a change that had already returned.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "File.h"
#include "base/Bytes.h"

namespace kv::irstore {

std::string journalPathOf(const std::string& libraryPath);

// The journal file of one read-write open.
class Journal {
public:
    explicit Journal(std::string libraryPath) : path_(journalPathOf(libraryPath)), libraryPath_(std::move(libraryPath)) {}
    // Creates the file on first use.
    File* file();
    // Deletes the file (at close, once the library is consistent).
    void remove();
    const std::string& libraryPath() const { return libraryPath_; }

private:
    std::string path_, libraryPath_;
    File file_;
};

class Transaction {
public:
    Transaction(File& file, Journal& journal) : file_(file), journal_(journal) {}

    // Queues a write; writes are applied in the order queued.
    void write(std::uint64_t offset, Bytes data);
    void write(std::uint64_t offset, const std::uint8_t* data, std::size_t n) { write(offset, Bytes(data, data + n)); }
    // Carries it out atomically; false when it failed, in which case the
    // library is as it was before (or a hot journal is left for the next
    // read-write open to roll back).
    bool commit();
    // After a failed commit: the original bytes could not be put back, so the
    // library is damaged until the hot journal left behind is rolled back.
    bool leftHotJournal() const { return hotLeft_; }

private:
    struct Region {
        std::uint64_t offset;
        Bytes data;
    };
    File& file_;
    Journal& journal_;
    std::vector<Region> writes_;
    bool hotLeft_ = false;
};

enum class RollbackResult { None, RolledBack, Discarded, Failed };

// Whether "<library>-journal" is hot (see above).
bool hotJournalExists(const std::string& libraryPath);

// Called with the library locked exclusively: restores the library from a
// hot journal, if there is one, and deletes the journal.
RollbackResult rollbackHotJournal(File& library, const std::string& libraryPath);

}  // namespace kv::irstore
