// A command library opened through the library engine, with remote records
// in their unpacked form.
//
// The engine hands out heap blocks (name lists, record buffers) that must go
// back to its free routine, and reads every key argument as a full 21-byte
// name field; this wrapper owns both concerns so that callers deal in
// strings and RemoteRecord values only. It never prompts: the engine's own
// questions reach whatever prompt handler the program installed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/MessageError.h"
#include "ircode/RemoteRecord.h"

namespace kv::ircode {

// The three keys of a remote.
struct RemoteKey {
    std::string manufacturer;
    std::string type;
    std::string model;
};

// Engine open flags and creation flags.
constexpr std::uint32_t kOpenReadOnly = 1;
constexpr std::uint32_t kOpenReadWrite = 2;
constexpr std::uint32_t kOpenRequireIrKind = 4;
constexpr std::uint32_t kOpenRequireRs232Kind = 8;
constexpr std::uint32_t kCreateProtected = 1;
constexpr std::uint32_t kCreateKind4 = 4;
constexpr std::uint32_t kCreateKind8 = 8;

// Engine open error codes.
constexpr int kOpenErrorCannotOpen = 1;
constexpr int kOpenErrorNotSound = 2;
constexpr int kOpenErrorWrongKind = 3;
constexpr int kOpenErrorBadArguments = 4;
constexpr int kOpenErrorNoMemory = 5;
constexpr int kOpenErrorProtected = 6;

// What the library editor says when an open fails with `code`.
std::string openErrorText(int code);
// What it says when a library cannot be created.
inline constexpr const char* kCreateErrorText = "Error creating library!";

// Opening failed; code() is the engine's error code.
class LibraryOpenError : public MessageError {
public:
    explicit LibraryOpenError(int code) : MessageError(0, openErrorText(code)), code_(code) {}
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

    std::uint16_t extraSpace() const;
    void setExtraSpace(std::uint16_t amount);
    const std::string& path() const { return path_; }

private:
    void* handle_ = nullptr;
    std::string path_;
};

}  // namespace kv::ircode
