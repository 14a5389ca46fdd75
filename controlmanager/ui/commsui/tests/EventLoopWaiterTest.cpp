// The waiter that keeps the interface thread's event loop turning while a
// transport operation runs on its worker.
#include "designer/commsui/EventLoopWaiter.h"

#include "comms/Worker.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace kv::designer {
namespace {

TEST(EventLoopWaiter, ServesOneOperationAfterAnotherWithTheLoopTurningMeanwhile) {
    EventLoopWaiter waiter;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);

    // The worker finishes only once the interface thread has dispatched
    // timer events, which it can only do while waiting.
    std::atomic<int> seen{0};
    QObject::connect(&timer, &QTimer::timeout, [&] { seen = ticks; });
    const int result = comms::runOnWorker(
        [&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (seen < 3 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            return int(seen);
        },
        &waiter);
    EXPECT_GE(result, 3);

    // Work that ends before the wait begins, many times over: no wait hangs,
    // and a quit left over from one never ends the next early.
    for (int i = 0; i < 200; ++i) {
        const int n = comms::runOnWorker([i] { return i; }, &waiter);
        ASSERT_EQ(n, i);
    }
    // An operation that ended before its wait began leaves its quit queued;
    // the next wait still lasts until its own work has ended.
    std::thread([&] { waiter.finished(); }).join();
    waiter.wait();
    std::atomic<bool> release{false};
    QTimer::singleShot(20, [&] { release = true; });
    std::thread worker([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!release && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        waiter.finished();
    });
    waiter.wait();
    EXPECT_TRUE(release);
    worker.join();

    // A failure of the work reaches the waiting thread.
    EXPECT_THROW(comms::runOnWorker([]() -> int { throw std::runtime_error("gone"); }, &waiter), std::runtime_error);
}

}  // namespace
}  // namespace kv::designer
