// Fixed-size blocks carved from larger pages, for types a program makes and
// frees by the thousand (the macros of a device).
//
// `BlockPool(blockSize)` hands out blocks of at least `blockSize` bytes,
// aligned for any object (alignof(std::max_align_t)). Blocks are carved from
// pages of `kPageSize` bytes taken from the global heap and aligned to their
// size, so a block finds its page by masking its address: freeing needs no
// lookup. A page that has no block in use any more is given back to the heap
// at once, so freeing everything made from a pool returns all of its memory.
// Objects made one after another sit next to each other, which also makes
// walking and freeing them cheaper than objects scattered over the heap.
//
// A class gets a pool through class-level operator new/delete that call
// `allocate`/`deallocate` for exactly its own size (see kUsePools: builds
// with AddressSanitizer keep plain new/delete so that use-after-free and
// leaks of single objects are still seen).
//
// Threads: every member may be called from any thread at the same time
// (one lock per pool); a block may be freed on another thread than the one
// that allocated it.
#pragma once

#include <cstddef>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#define KV_BLOCK_POOL_PASS_THROUGH 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_BLOCK_POOL_PASS_THROUGH 1
#endif
#endif

namespace kv {

#ifdef KV_BLOCK_POOL_PASS_THROUGH
inline constexpr bool kUsePools = false;
#else
inline constexpr bool kUsePools = true;
#endif

class BlockPool {
public:
    // Small enough that an aligned page comes from the heap, not from a
    // mapping of its own (which would be faulted in afresh after every free).
    static constexpr std::size_t kPageSize = 32 * 1024;

    // Blocks of `blockSize` bytes (rounded up to the alignment); at least
    // one block must fit a page with its header.
    explicit BlockPool(std::size_t blockSize);
    // Gives back every page. Blocks still in use become invalid; pools of
    // classes live as long as the program for that reason.
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // A block; throws std::bad_alloc when the heap has no page to give.
    void* allocate();
    // Returns a block this pool handed out; nullptr is ignored.
    void deallocate(void* block) noexcept;

    std::size_t blockSize() const { return blockSize_; }
    std::size_t blocksPerPage() const { return perPage_; }
    // Pages currently held and blocks in use (for tests and diagnostics).
    std::size_t pageCount() const;
    std::size_t blocksInUse() const;

private:
    struct Page;

    Page* newPage();
    void unlink(Page* page) noexcept;
    void pushFront(Page* page) noexcept;

    std::size_t blockSize_;
    std::size_t firstOffset_;
    std::size_t perPage_;
    mutable std::mutex mutex_;
    Page* partial_ = nullptr;  // pages with a free block, most recent first
    Page* full_ = nullptr;     // pages with every block in use
    std::size_t pages_ = 0;
    std::size_t inUse_ = 0;
};

}  // namespace kv
