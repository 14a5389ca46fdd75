/*
 * Checks how Progress maps nested Phase ranges onto one 0 to 100 scale, keeps the shown percent
 * from falling, and reports operation text, retries and cancellation to its sink or to a worker
 * thread.
 */
#include "base/Progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kv {
namespace {

TEST(Progress, NestedPhasesShareTheWholeRangeAndNeverGoBack) {
    std::vector<int> seen;
    Progress p([&](const ProgressState& s) { seen.push_back(s.percent); });
    {
        Progress::Phase check(p, 0, 20);
        p.step(1, 2);  // 10 % of the whole
    }                  // the phase closes at 20
    {
        Progress::Phase write(p, 20, 100);
        {
            Progress::Phase first(p, 0, 50);  // 20-60 of the whole
            p.setPercent(50);                 // 40
            p.setPercent(10);                 // 24: behind, not shown
        }                                     // 60
        p.step(3, 4);                         // 80
        p.step(0, 0);                         // nothing to do counts as done: 100
    }
    // Closing the outer phase at 100 adds no entry: the sink hears a value only when the percent
    // rises, so 24 and the second 100 are both left out.
    EXPECT_EQ(seen, (std::vector<int>{10, 20, 40, 60, 80, 100}));
}

TEST(Progress, APhaseLeftByAnExceptionDoesNotClaimItsEnd) {
    Progress p;
    try {
        Progress::Phase phase(p, 0, 90);
        p.setPercent(10);  // 9
        throw std::runtime_error("disk full");
    } catch (const std::runtime_error&) {
    }
    // Unwinding leaves the percent at 9 rather than jumping to the phase's end of 90.
    EXPECT_EQ(p.state().percent, 9);
    p.setPercent(50);  // the phase's mapping is gone again
    EXPECT_EQ(p.state().percent, 50);
}

TEST(Progress, OperationTextAndRetriesReachTheSink) {
    std::vector<ProgressState> seen;
    Progress p([&](const ProgressState& s) { seen.push_back(s); });
    p.setOperation("Sending bank 3");
    p.setOperation("Sending bank 3");  // unchanged: not sent again
    p.addRetry();
    p.addRetry();
    // One report for the operation text and one per retry, each retry carrying the running count.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].operation, "Sending bank 3");
    EXPECT_EQ(seen[2].retries, 2);
}

TEST(Progress, AnotherThreadCancelsAndTheWorkerUnwinds) {
    Progress p;
    std::atomic<bool> started{false};
    std::atomic<int> loops{0};
    std::thread worker([&] {
        try {
            for (;;) {
                p.throwIfCancelled();
                started = true;
                ++loops;
                std::this_thread::yield();
            }
        } catch (const Cancelled& e) {
            EXPECT_STREQ(e.what(), "The operation was cancelled.");
        }
    });
    while (!started) std::this_thread::yield();
    p.cancel();
    worker.join();
    EXPECT_TRUE(p.cancelled());
    EXPECT_GT(loops.load(), 0);
}

}  // namespace
}  // namespace kv
