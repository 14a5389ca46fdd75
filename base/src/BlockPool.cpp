#include "base/BlockPool.h"

#include <cstdint>
#include <cstdlib>
#include <new>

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

BlockPool::BlockPool(std::size_t blockSize)
    : blockSize_(roundUp(blockSize < sizeof(FreeBlock) ? sizeof(FreeBlock) : blockSize, kAlign)),
      firstOffset_(roundUp(sizeof(Page), kAlign)),
      perPage_(firstOffset_ + blockSize_ <= kPageSize ? (kPageSize - firstOffset_) / blockSize_ : 0) {
    if (perPage_ == 0) throw std::bad_alloc();
}

BlockPool::~BlockPool() {
    for (Page* list : {partial_, full_}) {
        while (list) {
            Page* next = list->next;
            list->~Page();
            std::free(list);
            list = next;
        }
    }
}

void BlockPool::unlink(Page* page) noexcept {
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
    Page*& head = page->used == perPage_ ? full_ : partial_;
    page->prev = nullptr;
    page->next = head;
    if (head) head->prev = page;
    head = page;
}

BlockPool::Page* BlockPool::newPage() {
    void* memory = std::aligned_alloc(kPageSize, kPageSize);
    if (!memory) throw std::bad_alloc();
    ++pages_;
    return new (memory) Page;
}

void* BlockPool::allocate() {
    std::lock_guard lock(mutex_);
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
    auto* page = reinterpret_cast<Page*>(reinterpret_cast<std::uintptr_t>(block) & ~std::uintptr_t(kPageSize - 1));
    {
        std::lock_guard lock(mutex_);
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
    }
    page->~Page();
    std::free(page);
}

std::size_t BlockPool::pageCount() const {
    std::lock_guard lock(mutex_);
    return pages_;
}

std::size_t BlockPool::blocksInUse() const {
    std::lock_guard lock(mutex_);
    return inUse_;
}

}  // namespace kv
