// One open command library: the file, its share-mode lock and the in-memory
// index, with the operations of the engine. The C API (Api.cpp) adds the
// process-wide list of handles, reference counts and the prompt handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "File.h"
#include "Format.h"
#include "Index.h"
#include "Journal.h"
#include "ProgressReport.h"
#include "irstore/irstore.h"

namespace kv::irstore {

// Asks the host; returns its answer (non-zero = OK).
using Prompt = std::function<int(IRPromptKind, IRPromptIcon, const char* text)>;

inline constexpr const char* kTextNotClosedReadOnly =
    "Infrared library file was not closed properly... Open file in the ZO Redurad Avozare to repair.";
inline constexpr const char* kTextRecover = "Library file was not closed properly... Click OK to attempt recovery";
inline constexpr const char* kTextRecoveryFailed = "Recovery Failed!";

class Library {
public:
    // Opens `path` (steps after the argument checks); error receives an
    // IR_OPEN_* code on failure.
    static std::unique_ptr<Library> open(const std::string& path, std::uint32_t openFlags, std::uint32_t permission,
                                         const Prompt& prompt, int& error);
    // Writes a fresh empty library (replacing any file of that name).
    static bool create(const std::string& path, std::uint32_t creationFlags);

    // Writes the index of a modified read-write library (marking it closed
    // properly) and closes the file. False when the library is left marked
    // not closed properly (the index could not be written, or a failed
    // change left its journal); the file is closed in any case.
    bool close();

    const std::string& path() const { return path_; }
    std::uint32_t openFlags() const { return openFlags_; }
    bool readWrite() const { return (openFlags_ & IR_OPEN_READ_ONLY) == 0; }
    std::uint32_t kindFlags() const { return kindFlags_; }
    std::uint16_t extraSpace() const { return extraSpace_; }
    void setExtraSpace(std::uint16_t v) { extraSpace_ = v; }
    bool sameFile(std::uint64_t dev, std::uint64_t ino) const { return dev == dev_ && ino == ino_; }
    const Index& index() const { return index_; }

    // A new record buffer (malloc'd, the record's used length long), or null.
    unsigned char* fetch(const Keys& keys) const;
    // `length` bounds the buffer; SIZE_MAX when the caller gave none.
    bool write(const std::uint8_t* record, std::size_t length);
    bool remove(const Keys& keys);

    enum class CompactResult { Done, Failed, Cancelled };
    CompactResult compact(ProgressReport& progress);
    bool compact() {
        ProgressReport quiet;
        return compact(quiet) == CompactResult::Done;
    }

private:
    // Where a write puts its record.
    struct Placement {
        std::uint32_t offset = 0;
        std::uint16_t allocated = 0;  // the slot's allocated length
        bool inPlace = false;         // over the remote's own slot
        bool moved = false;           // the remote's old slot was freed
    };

    Library() = default;
    // Steps of open(); each sets `error` when it fails.
    bool openAndLock(int& error);
    bool settleJournal(const Prompt& prompt, int& error);
    bool admit(const LibraryHeader& h, std::uint32_t permission, int& error) const;
    bool repairIfNeeded(const LibraryHeader& h, const Prompt& prompt, int& error);
    // Steps of write(): the slot the record goes to, with the header and the
    // freeing of an outgrown slot recorded in `h` and `tx`.
    CompactResult copyLiveSlots(const LibraryHeader& h, File& out, Index& rebuilt, std::uint64_t& end,
                                ProgressReport& progress) const;
    std::optional<Placement> place(LibraryHeader& h, const Keys& keys, std::uint16_t used, std::uint16_t slotSize,
                                   Transaction& tx) const;
    std::optional<LibraryHeader> readHeader() const;
    // Loads the stored index; false when it ended before live-count entries.
    bool loadIndex(const LibraryHeader& h);
    bool writeIndex();
    // Runs a transaction; a failure that leaves a hot journal disables
    // further changes through this handle (the journal must survive for the
    // next read-write open to roll back).
    bool commit(Transaction& tx);
    bool changesAllowed() const { return readWrite() && !broken_; }
    void compactIfFull(const LibraryHeader& h);

    std::string path_;
    File file_;
    std::uint32_t openFlags_ = 0;
    std::uint32_t kindFlags_ = 0;
    std::uint16_t extraSpace_ = IR_DEFAULT_EXTRA_SPACE;
    bool modified_ = false;
    bool broken_ = false;
    std::unique_ptr<Journal> journal_;
    std::uint64_t dev_ = 0, ino_ = 0;
    Index index_;
};

// Identity of the file at a path (device, inode); false when it has none.
bool fileIdentity(const std::string& path, std::uint64_t& dev, std::uint64_t& ino);

}  // namespace kv::irstore
