// The hook's state shared by every process of the user: a small POSIX
// shared-memory object (name: sharedMemoryName()) holding the reference
// count, the last window under the pointer, the notification number and one
// slot per client process (its pid and how many installations it holds, so
// the installations of a process that ended without taking them back can be
// reclaimed).
//
// Every field is read and written through lock-free atomics only (lock-free
// atomics are address-free, so they work across processes mapping the object
// at different addresses); there is no lock. A zero-filled object is a valid
// empty state, so whoever opens the object first simply sizes it: there is no
// separate initialisation step that a crashed creator could leave half done.
//
// Threads: a SharedMapping is used by one thread (the application's); other
// processes change the same fields at any time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace kv::pwhook::detail {

inline constexpr int kSlotCount = 64;
// "KVPW" + layout version 1; any other value means an incompatible object.
inline constexpr std::uint32_t kMagic = 0x4b565701;

struct Slot {
    std::int32_t pid;    // 0 free, -1 being reclaimed, else the client process
    std::int32_t count;  // installations that process holds
};

struct alignas(8) SharedBlock {
    std::uint32_t magic;
    std::int32_t refCount;
    std::uint64_t lastWindow;
    std::uint32_t number;
    std::uint32_t reserved;
    Slot clients[kSlotCount];
};

template <class T>
std::atomic_ref<T> atomic(T& field) {
    static_assert(std::atomic_ref<T>::is_always_lock_free, "shared fields must be lock-free");
    return std::atomic_ref<T>(field);
}

// From KORVANE_POINTWATCH_SHM when set and not empty, else "/kvo-pointwatch-<uid>".
std::string sharedMemoryName();

class SharedMapping {
public:
    // Opens the object (creating and sizing it when `create`), checks that it
    // belongs to this user, is private to them and has this layout. nullptr
    // when any of that fails; nothing is changed then except, when creating,
    // that a missing object now exists empty.
    static std::unique_ptr<SharedMapping> open(bool create);
    ~SharedMapping();
    SharedMapping(const SharedMapping&) = delete;
    SharedMapping& operator=(const SharedMapping&) = delete;

    SharedBlock& block() { return *block_; }

private:
    explicit SharedMapping(SharedBlock* block) : block_(block) {}
    SharedBlock* block_;
};

// Subtracts `n` from the reference count, never going below 0. True when this
// call brought it to 0 (the last installation is gone: the last window is
// cleared then).
bool releaseReferences(SharedBlock& block, std::int32_t n);

}  // namespace kv::pwhook::detail
