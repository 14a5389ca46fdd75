// A command library opened through the library engine, with remote records
// in their unpacked form.
//
// The engine hands out heap blocks (name lists, record buffers) that must go
// back to its free routine, and reads every key argument as a full 21-byte
// name field; this wrapper owns both concerns so that callers deal in
// strings and RemoteRecord values only. It never prompts: the engine's own
// questions reach whatever prompt handler the program installed.
//
// Threads: a Library is used by one thread at a time (it may be handed from
// one thread to another, e.g. opened on the interface thread and compacted on
// a worker). Different Library objects may be used on different threads at
// once, the same file's included: the engine guards its list of open handles.
// While compact() or check() runs, only the Progress given to it may be
// touched from another thread, to cancel it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/MessageError.h"
#include "base/Progress.h"
#include "ircode/RemoteRecord.h"
#include "irstore/irstore.h"

namespace kv::ircode {

// The three keys of a remote.
struct RemoteKey {
    std::string manufacturer;
    std::string type;
    std::string model;
};

// Engine open flags, creation flags and open error codes, under the names
// this module's callers use; the values are the engine's own.
inline constexpr std::uint32_t kOpenReadOnly = IR_OPEN_READ_ONLY;
inline constexpr std::uint32_t kOpenReadWrite = IR_OPEN_READ_WRITE;
inline constexpr std::uint32_t kOpenRequireIrKind = IR_OPEN_REQUIRE_IR_KIND;
inline constexpr std::uint32_t kOpenRequireRs232Kind = IR_OPEN_REQUIRE_KIND_8;
inline constexpr std::uint32_t kCreateProtected = IR_CREATE_PROTECTED;
inline constexpr std::uint32_t kCreateKind4 = IR_CREATE_KIND_4;
inline constexpr std::uint32_t kCreateKind8 = IR_CREATE_KIND_8;

inline constexpr int kOpenErrorCannotOpen = IR_OPEN_CANNOT_OPEN;
inline constexpr int kOpenErrorNotSound = IR_OPEN_NOT_SOUND;
inline constexpr int kOpenErrorWrongKind = IR_OPEN_WRONG_KIND;
inline constexpr int kOpenErrorBadArguments = IR_OPEN_BAD_ARGUMENTS;
inline constexpr int kOpenErrorNoMemory = IR_OPEN_NO_MEMORY;
inline constexpr int kOpenErrorProtected = IR_OPEN_PROTECTED;

// The library editor's message when an open fails with `code` (60401-60403,
// ircode/Messages.h), and its text.
int openErrorMessage(int code);
std::string openErrorText(int code);

// Opening failed; code() is the engine's error code, the message the one the
// library editor shows for it.
class LibraryOpenError : public MessageError {
public:
    explicit LibraryOpenError(int code, std::string cause = {});
    int code() const { return code_; }

private:
    int code_;
};

class Library {
public:
    // Opens through the engine (flags and permission as the engine takes
    // them); throws LibraryOpenError.
    Library(const std::string& path, std::uint32_t openFlags, bool permission);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Creates (or replaces) a library file; false when the engine fails.
    static bool create(const std::string& path, std::uint32_t creationFlags);

    // Name lists in the engine's (insertion) order; empty for unknown keys.
    std::vector<std::string> manufacturers() const;
    std::vector<std::string> types(const std::string& manufacturer) const;
    std::vector<std::string> models(const std::string& manufacturer, const std::string& type) const;
    // Every remote, manufacturers, their types and their models in order.
    std::vector<RemoteKey> remotes() const;

    bool exists(const RemoteKey& key) const;
    // The remote, or nothing when it is missing or cannot be read.
    std::optional<RemoteRecord> fetch(const RemoteKey& key) const;
    // Writes (adds or replaces) the remote under its own keys. Throws
    // RecordError when it cannot be packed; false when the engine refuses.
    bool write(const RemoteRecord& remote);
    bool remove(const RemoteKey& key);
    bool compact();
    // Compaction reporting to `progress`; throws Cancelled when it was
    // cancelled, the library file then being exactly as it was. False when
    // the engine fails (the library is then unchanged too).
    bool compact(Progress& progress);

    // Closes the library before the destructor would: false when it is left
    // marked not closed properly (the engine could not write its index; the
    // next read-write open repairs it). Every other member fails afterwards.
    bool close();

    // Called once per fault a check finds: the file offset of the structure
    // at fault (-1 for the file as a whole) and a one-line description.
    using FaultSink = std::function<void(std::int64_t offset, const std::string& text)>;
    // Checks a library file by path without opening it: the number of faults
    // (0 = sound), or -1 when it cannot be read or is open read-write
    // somewhere. Throws Cancelled when `progress` was cancelled.
    static long check(const std::string& path, const FaultSink& fault, Progress& progress = Progress::none());

    std::uint16_t extraSpace() const;
    void setExtraSpace(std::uint16_t amount);
    const std::string& path() const { return path_; }

private:
    void* handle_ = nullptr;
    std::string path_;
};

}  // namespace kv::ircode
