// Fixed-size blocks carved from larger pages, for types a program makes and
// frees by the ten thousand (the code objects and macros of a device).
//
// `BlockPool(blockSize)` hands out blocks of at least `blockSize` bytes,
// aligned for any object (alignof(std::max_align_t)). Blocks are carved from
// pages of `kPageSize` bytes, mapped from the system in regions and aligned
// to their size, so a block finds its page by masking its address: freeing
// needs no lookup. A page with no block in use any more becomes idle: up to
// `kIdleKept` idle pages (a device's worth) are kept ready for the next
// document, and every idle page beyond those is given back to the system
// (its memory released; the address stays reserved for reuse). Closing and
// opening devices one after another thus costs neither page faults nor
// system calls, and freeing everything returns all but that reserve.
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
#include <cstdint>
#include <atomic>
#include <thread>
#include <vector>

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
    // Pages are this size and aligned to it.
    static constexpr std::size_t kPageSize = 64 * 1024;

    // Blocks of `blockSize` bytes (rounded up to the alignment); at least
    // one block must fit a page with its header.
    explicit BlockPool(std::size_t blockSize);
    // Unmaps every page. Blocks still in use become invalid; pools of
    // classes live as long as the program for that reason.
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // A block; throws std::bad_alloc when the system has no page to give.
    void* allocate();
    // Returns a block this pool handed out; nullptr is ignored.
    void deallocate(void* block) noexcept;

    std::size_t blockSize() const { return blockSize_; }
    std::size_t blocksPerPage() const { return perPage_; }
    // Idle pages kept without giving their memory back (8 MiB: the code
    // objects or the macros of a fully programmed controller).
    static constexpr std::size_t kIdleKept = 128;

    // Pages holding blocks, blocks in use and idle pages kept (for tests and
    // diagnostics).
    std::size_t pageCount() const;
    std::size_t blocksInUse() const;
    std::size_t idlePagesKept() const;

private:
    struct Page;

    struct Released {
        Released* next;
        bool kept;  // its memory was not given back
    };
    static constexpr std::size_t kRegionPages = 32;
    // A region: its pages and the slack to align the first.
    static constexpr std::size_t kRegionBytes = (kRegionPages + 1) * kPageSize;

    Page* newPage();
    void release(Page* page) noexcept;
    void unlink(Page* page) noexcept;
    void pushFront(Page* page) noexcept;

    std::size_t blockSize_;
    std::size_t firstOffset_;
    std::size_t perPage_;
    // A pool's lock is held for a few instructions, and almost never by two
    // threads at once: a spin lock costs less than a mutex here.
    class SpinLock {
    public:
        void lock() noexcept {
            while (flag_.test_and_set(std::memory_order_acquire))
                while (flag_.test(std::memory_order_relaxed)) std::this_thread::yield();
        }
        void unlock() noexcept { flag_.clear(std::memory_order_release); }

    private:
        std::atomic_flag flag_;
    };
    mutable SpinLock mutex_;
    Page* partial_ = nullptr;  // pages with a free block, most recent first
    Page* full_ = nullptr;     // pages with every block in use
    std::size_t pages_ = 0;
    Released* released_ = nullptr;     // idle pages, for reuse
    std::size_t idle_ = 0;             // pages on that list
    std::size_t idleKept_ = 0;         // of those, kept with their memory
    std::vector<void*> regions_;       // every mapping, unmapped by the destructor
    std::uint8_t* regionNext_ = nullptr;
    std::size_t regionLeft_ = 0;
    std::size_t inUse_ = 0;
};

}  // namespace kv
