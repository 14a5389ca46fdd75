// Atomic changes of a library file through a rollback journal.
//
// A Transaction gathers the writes of one engine operation (the library
// header, record slots, the index). Commit:
//   1. reads the original bytes of every region to be overwritten that lies
//      inside the current file, and the current file length;
//   2. writes them to "<library>-journal", syncs it and its directory;
//   3. writes the new bytes in place and syncs the library;
//   4. deletes the journal and syncs the directory: the commit point.
// A process that dies anywhere before step 4 leaves a "hot" journal; the next
// read-write open rolls it back (rollbackHotJournal), which restores every
// region and the original length, so the library is exactly as it was before
// the operation. A journal that is incomplete (the process died in step 2)
// fails its checks; the library was not touched yet and the journal is
// simply deleted.
//
// Journal file (little-endian):
//   off  width  field
//     0  8      magic "KVIRJNL1"
//     8  u64    original file length
//    16  u32    region count
//    20  u32    CRC-32 of bytes 0..19
//   then per region: u64 offset, u32 length, the original bytes, and a u32
//   CRC-32 of the offset, length and bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "File.h"
#include "base/Bytes.h"

namespace kv::irstore {

std::string journalPathOf(const std::string& libraryPath);

class Transaction {
public:
    Transaction(File& file, std::string libraryPath) : file_(file), path_(std::move(libraryPath)) {}

    // Queues a write; writes are applied in the order queued.
    void write(std::uint64_t offset, Bytes data);
    void write(std::uint64_t offset, const std::uint8_t* data, std::size_t n) { write(offset, Bytes(data, data + n)); }
    // Carries it out atomically; false when it failed, in which case the
    // library is as it was before (or a hot journal is left for the next
    // read-write open to roll back).
    bool commit();

private:
    struct Region {
        std::uint64_t offset;
        Bytes data;
    };
    File& file_;
    std::string path_;
    std::vector<Region> writes_;
};

enum class RollbackResult { None, RolledBack, Discarded, Failed };

// Called with the library locked exclusively: restores the library from a
// hot journal, if there is one, and deletes the journal.
RollbackResult rollbackHotJournal(File& library, const std::string& libraryPath);

}  // namespace kv::irstore
