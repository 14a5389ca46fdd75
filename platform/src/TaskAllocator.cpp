/*
 * Task memory uses malloc and free; a zero-byte request is raised to one byte.
 */
#include "platform/TaskAllocator.h"

#include <cstdlib>

namespace kv::platform {

void* taskAlloc(std::size_t size) noexcept { return std::malloc(size ? size : 1); }

void taskFree(void* block) noexcept { std::free(block); }

}  // namespace kv::platform
