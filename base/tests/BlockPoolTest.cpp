#include "base/BlockPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

namespace kv {
namespace {

TEST(BlockPool, BlocksAreSeparateAndAlignedAndEmptiedPagesAreGivenBack) {
    BlockPool pool(100);
    ASSERT_GE(pool.blockSize(), 100u);
    const std::size_t perPage = pool.blocksPerPage();
    ASSERT_GT(perPage, 1u);

    // Three pages' worth, each block filled with its own byte.
    std::vector<void*> blocks;
    for (std::size_t i = 0; i < 3 * perPage; ++i) {
        void* b = pool.allocate();
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % alignof(std::max_align_t), 0u);
        std::memset(b, int(i & 0xFF), 100);
        blocks.push_back(b);
    }
    EXPECT_EQ(pool.pageCount(), 3u);
    EXPECT_EQ(pool.blocksInUse(), 3 * perPage);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto* p = static_cast<const unsigned char*>(blocks[i]);
        ASSERT_TRUE(std::all_of(p, p + 100, [&](unsigned char c) { return c == (i & 0xFF); })) << i;
    }

    // A block freed in a full page is handed out again before any new page.
    void* again = blocks[perPage + 5];
    pool.deallocate(again);
    EXPECT_EQ(pool.allocate(), again);
    EXPECT_EQ(pool.pageCount(), 3u);

    // Emptying the middle page gives it back; the others stay.
    for (std::size_t i = perPage; i < 2 * perPage; ++i) pool.deallocate(blocks[i]);
    EXPECT_EQ(pool.pageCount(), 2u);
    EXPECT_EQ(pool.blocksInUse(), 2 * perPage);
    // Out of order, as objects of a closed document are freed.
    for (std::size_t i = 0; i < perPage; ++i) {
        pool.deallocate(blocks[2 * perPage + i]);
        pool.deallocate(blocks[perPage - 1 - i]);
    }
    EXPECT_EQ(pool.pageCount(), 0u);
    EXPECT_EQ(pool.blocksInUse(), 0u);
    pool.deallocate(nullptr);
}

TEST(BlockPool, BlocksMadeOnOneThreadAreFreedOnAnother) {
    BlockPool pool(1552);
    const std::size_t count = 5 * pool.blocksPerPage() + 3;

    // A reader thread makes them, this thread frees them.
    std::vector<void*> made;
    std::thread reader([&] {
        for (std::size_t i = 0; i < count; ++i) made.push_back(pool.allocate());
    });
    reader.join();
    EXPECT_EQ(pool.blocksInUse(), count);
    for (void* b : made) pool.deallocate(b);
    EXPECT_EQ(pool.pageCount(), 0u);

    // Two threads making and freeing at once, each freeing some of the
    // other's blocks, leave nothing behind.
    std::vector<void*> handed[2];
    auto work = [&](int self) {
        std::vector<void*> own;
        for (int round = 0; round < 50; ++round) {
            for (int i = 0; i < 40; ++i) own.push_back(pool.allocate());
            for (int i = 0; i < 30; ++i) {
                pool.deallocate(own.back());
                own.pop_back();
            }
        }
        handed[self] = std::move(own);
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    EXPECT_EQ(pool.blocksInUse(), 2 * 50 * 10u);
    for (void* p : handed[1]) pool.deallocate(p);
    for (void* p : handed[0]) pool.deallocate(p);
    EXPECT_EQ(pool.pageCount(), 0u);
    EXPECT_EQ(pool.blocksInUse(), 0u);
}

TEST(BlockPool, IdlePagesAreKeptUpToTheReserveAndUsedAgain) {
    // One block a page, so every block freed empties a page.
    BlockPool pool(BlockPool::kPageSize / 2 + 64);
    ASSERT_EQ(pool.blocksPerPage(), 1u);
    const std::size_t pages = BlockPool::kIdleKept + 5;
    std::vector<void*> blocks;
    for (std::size_t i = 0; i < pages; ++i) {
        blocks.push_back(pool.allocate());
        std::memset(blocks.back(), 0x5A, pool.blockSize());
    }
    for (void* b : blocks) pool.deallocate(b);
    EXPECT_EQ(pool.pageCount(), 0u);
    EXPECT_EQ(pool.idlePagesKept(), BlockPool::kIdleKept);

    // The next document's blocks come from the idle pages, the kept ones
    // first; nothing new is mapped.
    std::vector<void*> again;
    for (std::size_t i = 0; i < pages; ++i) again.push_back(pool.allocate());
    EXPECT_EQ(pool.idlePagesKept(), 0u);
    std::vector<void*> sortedBefore = blocks, sortedAfter = again;
    std::sort(sortedBefore.begin(), sortedBefore.end());
    std::sort(sortedAfter.begin(), sortedAfter.end());
    EXPECT_EQ(sortedAfter, sortedBefore);
    for (void* b : again) pool.deallocate(b);
}

TEST(BlockPool, BlocksLargerThanAPageAreRefused) {
    EXPECT_THROW(BlockPool(BlockPool::kPageSize), std::bad_alloc);
}

}  // namespace
}  // namespace kv
