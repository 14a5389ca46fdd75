// The process registry: the table in which the programs of the suite register
// their main windows, so that one can ask the others whether a command
// library is open there, and tell them before it takes a serial port.
//
// Shared objects (names carry a per-user prefix, see RegistryConfig):
//
//   "KVOSharedMemoryAccessLock"  a lock file in the runtime directory; an
//                                exclusive flock on it guards every read and
//                                write of the table and every broadcast. The
//                                lock dies with its holder.
//   "KVOProcessHandles"          POSIX shared memory, 512 bytes: 64 slots of
//                                8 bytes, little-endian:
//                                  +0 u32 window   (0 = free slot)
//                                  +4 u32 services (bit 0 answers library
//                                         queries, bit 1 is told before a
//                                         serial port is taken)
//   "KVOProcessHandles.users"    a file every registered process holds a
//                                shared flock on while it has the table
//                                mapped. A process that can take it
//                                exclusively (under the access lock) knows it
//                                is the only one: the first registrant then
//                                creates a zeroed table, the last one to leave
//                                removes the shared memory. So the table lives
//                                exactly as long as one program has it mapped,
//                                even when programs crash.
//   "w<window>.sock"             the Unix-domain socket on which the program
//                                registered with that window answers queries.
//
// A window is a 32-bit number naming one registered program: by default its
// process id. "The window still exists" means its socket accepts a
// connection; a program that died leaves a stale slot that broadcasts skip
// and that stays taken.
//
// Query protocol (one query per connection, all integers little-endian):
//   request  u32 tag, u32 sender window, u32 payload length, payload bytes
//   answer   u32
// Tags: 0x0313ABCD asks about a library (payload: its full path with the
// terminating NUL, answer 1 = not open here, 0 = open here); 0xFEED2112 says
// the sender is about to open a COM port (no payload, answer unused).
//
// All table access, including the synchronous queries of a broadcast,
// happens under the access lock, taken with a patience of at most 10 000 ms.
// A program must not broadcast from inside its query handler (it would wait
// for the lock the asker holds); such a broadcast fails at once.
//
// Threads: every member of a ProcessRegistry may be called from any thread,
// also concurrently; registration state is guarded by a mutex, the table by
// the access lock, the handler by its own mutex. A question may take up to
// the patience (10 s by default): a window asks it with IsLibraryFreeAsync,
// whose answer arrives on a worker thread. The free functions below build a
// registry of their own and may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kv::desktop {

inline constexpr std::uint32_t kServiceLibraryQueries = 1;  // answers library-in-use queries
inline constexpr std::uint32_t kServiceSerialNotice = 2;    // is told before a COM port is taken
inline constexpr std::uint32_t kDesignerServices = 1;       // the system designer
inline constexpr std::uint32_t kLibraryEditorServices = 3;  // the library editor

inline constexpr std::uint32_t kQueryLibraryFree = 0x0313ABCD;
inline constexpr std::uint32_t kQuerySerialUse = 0xFEED2112;

inline constexpr int kRegistrySlots = 64;
inline constexpr std::size_t kRegistryTableSize = 512;
inline constexpr std::chrono::milliseconds kRegistryPatience{10000};

// Where the shared objects live. Programs use fromEnvironment(); tests give
// each case its own prefix and directory so that runs never meet.
struct RegistryConfig {
    // Prefix of every shared name: $KORVANE_SHM_PREFIX, else "korvane.<uid>.".
    std::string prefix;
    // Directory of the lock files and sockets: $KORVANE_RUNTIME_DIR, else
    // $XDG_RUNTIME_DIR/korvane, else /tmp/korvane-<uid>; created private (0700).
    std::filesystem::path runtimeDir;
    // Longest wait for the access lock, and for one answer to a query.
    std::chrono::milliseconds patience = kRegistryPatience;

    static RegistryConfig fromEnvironment();

    std::string sharedMemoryName() const;  // "/<prefix>KVOProcessHandles"
    std::filesystem::path lockPath() const;
    std::filesystem::path usersPath() const;
    std::filesystem::path socketPath(std::uint32_t window) const;
};

struct RegistrySlot {
    std::uint32_t window = 0;
    std::uint32_t services = 0;
    bool operator==(const RegistrySlot&) const = default;
};

struct RegistryQuery {
    std::uint32_t tag = 0;
    std::uint32_t sender = 0;
    std::string payload;  // as sent (a library path keeps its NUL)
    // The payload up to its first NUL: the library path of a library query.
    std::string text() const;
};

// Answers one query; runs on the registry's answering thread, one query at
// a time. Without a handler, library queries are answered 1 ("not open
// here") and notices 0.
using QueryHandler = std::function<std::uint32_t(const RegistryQuery&)>;

class ProcessRegistry {
public:
    explicit ProcessRegistry(RegistryConfig config = RegistryConfig::fromEnvironment());
    ~ProcessRegistry();  // unregisters
    ProcessRegistry(const ProcessRegistry&) = delete;
    ProcessRegistry& operator=(const ProcessRegistry&) = delete;

    // Install before registering, or at any time; the handler is swapped
    // under a lock shared with the answering thread.
    void setQueryHandler(QueryHandler handler);

    // Registers this process (window = its process id) or the given window.
    // Services 0 or window 0 do nothing and fail; a lock time-out fails.
    // With all 64 slots taken nothing is written, yet the call succeeds and
    // the process keeps its handles (slot() is then -1), as a program that
    // could not get a slot still runs.
    bool RegisterProcess(std::uint32_t services);
    bool RegisterProcess(std::uint32_t window, std::uint32_t services);
    void UnregisterProcess();

    // True when no other registered program has the library open. A lock
    // time-out, or a program that does not answer within the patience,
    // reports "in use". Works unregistered too (the asker then has no slot).
    bool IsLibraryFree(const std::string& path);
    // The same question, asked on a worker thread: returns at once, and
    // `done` runs on that worker with the answer (a window forwards it to its
    // own thread). The registry waits for its workers when it is destroyed,
    // so `done` must not destroy the registry; an exception from `done` is
    // dropped. Asked from inside a query handler, the answer is "in use", as
    // with IsLibraryFree.
    void IsLibraryFreeAsync(const std::string& path, std::function<void(bool free)> done);
    // The same, as a future; dropping the future does not wait for the answer.
    std::future<bool> IsLibraryFreeAsync(const std::string& path);
    // Tells every program that asked for it that this one is about to open a
    // COM port. Returns the last answer (1 when nobody was told, 0 on a lock
    // time-out).
    std::uint32_t AnnounceSerialUse();

    bool registered() const;
    std::uint32_t window() const;
    int slot() const;  // -1 when registered without a slot, or not registered
    const RegistryConfig& config() const { return config_; }

    // A snapshot of the table taken under the access lock; nothing when no
    // table exists or the lock cannot be had.
    static std::optional<std::vector<RegistrySlot>> readTable(const RegistryConfig& config);

private:
    struct Impl;
    RegistryConfig config_;
    std::unique_ptr<Impl> impl_;
};

// Two library paths name the same library: the same file on disk, or, when
// either does not exist, the same absolute path compared without regard to
// case (the rule the library editor applies to its open documents).
bool sameLibraryPath(const std::string& a, const std::string& b);

// A query handler for a program holding the given libraries open: answers 0
// for any of them, 1 otherwise.
QueryHandler libraryHolderHandler(std::function<std::vector<std::string>()> openLibraries);

// Throws MessageError 21310 (the library is in use by another application)
// when another registered program has `path` open. Used before a library is
// opened for writing.
void requireLibraryFree(const std::string& path, ProcessRegistry& registry);
void requireLibraryFree(const std::string& path);  // asks as an unregistered program

// AnnounceSerialUse for a program that has not registered (a command-line
// tool about to open a COM port).
void announceSerialUse();

}  // namespace kv::desktop
