// The task allocator shared by a component and its clients: memory one side
// allocates and the other frees (a learned-code record handed to the
// client). Both sides live in one process and link the same allocator, so a
// block may be freed by whichever library receives it.
//
// Threads: may be called from any thread.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace kv::platform {

// nullptr when the memory cannot be had. Blocks are aligned for any object.
void* taskAlloc(std::size_t size) noexcept;
// Frees a block of taskAlloc; nullptr is ignored.
void taskFree(void* block) noexcept;

// A T constructed in task memory, or nullptr when none can be had.
template <class T, class... Args>
T* taskNew(Args&&... args) {
    void* p = taskAlloc(sizeof(T));
    return p ? new (p) T(std::forward<Args>(args)...) : nullptr;
}
// Destroys and frees what taskNew made.
template <class T>
void taskDelete(T* object) noexcept {
    if (!object) return;
    object->~T();
    taskFree(object);
}

}  // namespace kv::platform
