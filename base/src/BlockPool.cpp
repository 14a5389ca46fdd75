/*
 * Pages come from mmap'd regions of kRegionPages + 1 pages, and each page keeps its own free list
 * plus a count of blocks never yet carved. allocate serves from the head of the partial list,
 * making a page when that list is empty, and moves a page to the full list once its last block is
 * out. deallocate finds the page by masking the block's address; a page whose use count falls to
 * zero leaves its list and joins the released list, which newPage reuses before mapping more.
 * Every list and counter change happens under the one spin lock.
 */
#include "base/BlockPool.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include <sys/mman.h>

namespace kv {

namespace {

constexpr std::size_t kAlign = alignof(std::max_align_t);

constexpr std::size_t roundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

struct FreeBlock {
    FreeBlock* next;
};

}  // namespace

// The head of every page. Blocks follow it; `carved` of them have been handed
// out at least once, the rest have never been touched (so a new page costs
// nothing per block until it is used).
struct BlockPool::Page {
    Page* prev = nullptr;
    Page* next = nullptr;
    FreeBlock* free = nullptr;
    std::size_t used = 0;
    std::size_t carved = 0;
};

// Example on a 64-bit build with 16-byte alignment: blockSize 24 becomes 32, the 40-byte header
// rounds to 48, so perPage_ = (65536 - 48) / 32 = 2046. Blocks are never smaller than a FreeBlock,
// since a freed block holds the free-list link.
BlockPool::BlockPool(std::size_t blockSize)
    : blockSize_(roundUp(blockSize < sizeof(FreeBlock) ? sizeof(FreeBlock) : blockSize, kAlign)),
      firstOffset_(roundUp(sizeof(Page), kAlign)),
      perPage_(firstOffset_ + blockSize_ <= kPageSize ? (kPageSize - firstOffset_) / blockSize_ : 0) {
    // A block that does not fit a page beside the header leaves no blocks per page, reported as
    // bad_alloc.
    if (perPage_ == 0) throw std::bad_alloc();
}

BlockPool::~BlockPool() {
    for (void* region : regions_) ::munmap(region, kRegionBytes);
}

void BlockPool::unlink(Page* page) noexcept {
    // A page without prev heads one of the two lists; comparing with partial_ decides which head
    // moves.
    if (page->prev)
        page->prev->next = page->next;
    else if (partial_ == page)
        partial_ = page->next;
    else
        full_ = page->next;
    if (page->next) page->next->prev = page->prev;
    page->prev = page->next = nullptr;
}

void BlockPool::pushFront(Page* page) noexcept {
    // The list is chosen from used, so callers update used before pushing.
    Page*& head = page->used == perPage_ ? full_ : partial_;
    page->prev = nullptr;
    page->next = head;
    if (head) head->prev = page;
    head = page;
}

BlockPool::Page* BlockPool::newPage() {
    void* memory;
    if (released_) {
        memory = released_;
        const bool kept = released_->kept;
        released_ = released_->next;
        --idle_;
        if (kept) --idleKept_;
    } else {
        if (regionLeft_ == 0) {
            // A region of pages aligned to the page size.
            regions_.reserve(regions_.size() + 1);
            void* m = ::mmap(nullptr, kRegionBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (m == MAP_FAILED) throw std::bad_alloc();
            regions_.push_back(m);
            // Rounding up to the next page boundary consumes at most one page of slack, which the
            // extra page in kRegionBytes provides.
            regionNext_ = reinterpret_cast<std::uint8_t*>(
                (reinterpret_cast<std::uintptr_t>(m) + kPageSize - 1) & ~std::uintptr_t(kPageSize - 1));
            regionLeft_ = kRegionPages;
        }
        memory = regionNext_;
        regionNext_ += kPageSize;
        --regionLeft_;
    }
    ++pages_;
    return new (memory) Page;
}

void BlockPool::release(Page* page) noexcept {
    page->~Page();
    // The Released link overwrites the dead Page header in place; newPage constructs a Page there
    // again.
    auto* r = reinterpret_cast<Released*>(page);
    // Beyond the reserve the memory goes back to the system, which takes it
    // when it needs it; until then using the page again costs nothing.
    r->kept = idleKept_ < kIdleKept;
    if (r->kept)
        ++idleKept_;
    else
        ::madvise(page, kPageSize, MADV_FREE);
    r->next = released_;
    released_ = r;
    ++idle_;
}

void* BlockPool::allocate() {
    std::lock_guard<SpinLock> lock(mutex_);
    Page* page = partial_;
    if (!page) {
        page = newPage();
        pushFront(page);
    }
    void* block;
    if (page->free) {
        block = page->free;
        page->free = page->free->next;
    } else {
        // A never-used block sits right after those already carved, e.g. the third at offset 48 +
        // 2 * 32 = 112.
        block = reinterpret_cast<std::uint8_t*>(page) + firstOffset_ + page->carved * blockSize_;
        ++page->carved;
    }
    ++page->used;
    ++inUse_;
    if (page->used == perPage_) {
        unlink(page);
        pushFront(page);
    }
    return block;
}

void BlockPool::deallocate(void* block) noexcept {
    if (!block) return;
    // Masking works only for blocks of this pool, whose pages are aligned to kPageSize.
    auto* page = reinterpret_cast<Page*>(reinterpret_cast<std::uintptr_t>(block) & ~std::uintptr_t(kPageSize - 1));
    {
        std::lock_guard<SpinLock> lock(mutex_);
        // Taken before the decrement: a page that was full must move back to the partial list.
        const bool wasFull = page->used == perPage_;
        auto* f = static_cast<FreeBlock*>(block);
        f->next = page->free;
        page->free = f;
        --page->used;
        --inUse_;
        if (page->used != 0) {
            if (wasFull) {
                unlink(page);
                pushFront(page);
            }
            return;
        }
        unlink(page);
        --pages_;
        release(page);
    }
}

std::size_t BlockPool::pageCount() const {
    std::lock_guard<SpinLock> lock(mutex_);
    return pages_;
}

std::size_t BlockPool::idlePagesKept() const {
    std::lock_guard<SpinLock> lock(mutex_);
    return idleKept_;
}

std::size_t BlockPool::blocksInUse() const {
    std::lock_guard<SpinLock> lock(mutex_);
    return inUse_;
}

}  // namespace kv
