#include "capture/NotificationQueue.h"

#include "CaptureTestClient.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <future>
#include <thread>

namespace kv::capture {
namespace {

using test::newLearnedCode;
using test::RecordingEvents;

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

bool waitReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 10000) == 1 && (p.revents & POLLIN);
}

// The capture thread posts while the opening thread is busy elsewhere; the
// calls happen later, on the opening thread only, in the order posted.
TEST(NotificationQueue, DeliversOnTheDispatchingThreadAfterItWasBusy) {
    RecordingEvents events;
    std::thread::id opener;
    std::vector<RecordingEvents::Call> calls;
    std::thread client([&] {
        opener = std::this_thread::get_id();
        NotificationQueue queue(&events);
        EXPECT_FALSE(readable(queue.fd()));
        // The opening thread is "busy" until the capture thread is done.
        std::thread capture([&] {
            queue.alignStateChange(38.2, {1, 0, 1, 1});
            queue.codeLearned(newLearnedCode(26300));
            queue.transferProgress(40);
            queue.learnError();
            queue.codeLearned(newLearnedCode(27000));
            queue.captureAbort();
        });
        capture.join();
        EXPECT_TRUE(events.taken().empty());
        ASSERT_TRUE(waitReadable(queue.fd()));
        EXPECT_EQ(queue.dispatch(), 6u);
        EXPECT_FALSE(readable(queue.fd())) << "nothing waits after a dispatch";
        EXPECT_EQ(queue.dispatch(), 0u);
        calls = events.taken();
    });
    client.join();

    ASSERT_EQ(calls.size(), 6u);
    const char* order[] = {"align", "learned", "progress", "error", "learned", "abort"};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].what, order[i]);
        EXPECT_EQ(calls[i].thread, opener) << calls[i].what;
    }
    EXPECT_DOUBLE_EQ(calls[0].number, 38.2);
    EXPECT_EQ(calls[0].flags, 0b1101);
    EXPECT_EQ(calls[1].number, 26300);
    EXPECT_EQ(calls[2].number, 40);
    EXPECT_EQ(events.refs, 0u) << "the queue gave back the client's reference";
}

TEST(NotificationQueue, AlignmentFlagsCountEachNonzeroByteAsOneBit) {
    struct Case {
        std::array<std::uint8_t, 4> bytes;
        int flags;
    } cases[] = {
        {{0, 0, 0, 0}, 0}, {{0x0D, 0, 0, 0}, 1}, {{0, 0xFF, 0, 0}, 2}, {{0, 0, 7, 0}, 4}, {{0, 0, 0, 1}, 8},
        {{2, 2, 2, 2}, 15},
    };
    RecordingEvents events;
    NotificationQueue queue(&events);
    for (const auto& c : cases) queue.alignStateChange(40.0, c.bytes);
    queue.dispatch();
    auto calls = events.taken();
    ASSERT_EQ(calls.size(), std::size(cases));
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].flags, cases[i].flags) << i;
}

// A stream of notices while the client dispatches: the fd wakes for what came
// after each dispatch, nothing is lost or delivered twice, and every learned
// record is freed once (ASan reports a leak or a double free otherwise).
TEST(NotificationQueue, KeepsUpWithAConcurrentCaptureThread) {
    RecordingEvents events;
    NotificationQueue queue(&events);
    constexpr int kCodes = 500;
    std::thread capture([&] {
        for (int i = 0; i < kCodes; ++i) queue.codeLearned(newLearnedCode(i));
    });
    std::size_t delivered = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (delivered < kCodes && std::chrono::steady_clock::now() < deadline) {
        if (waitReadable(queue.fd())) delivered += queue.dispatch();
    }
    capture.join();
    ASSERT_EQ(delivered, std::size_t(kCodes));
    auto calls = events.taken();
    for (int i = 0; i < kCodes; ++i) ASSERT_EQ(calls[i].number, i);
}

// Records nobody received are the component's to free: those waiting when the
// queue goes, and those posted after it was disconnected.
TEST(NotificationQueue, FreesRecordsNeverDelivered) {
    RecordingEvents events;
    {
        NotificationQueue queue(&events);
        EXPECT_EQ(events.refs, 1u);
        queue.codeLearned(newLearnedCode(1));
        queue.disconnect();
        EXPECT_EQ(events.refs, 0u);
        EXPECT_FALSE(readable(queue.fd()));
        queue.codeLearned(newLearnedCode(2));
        EXPECT_EQ(queue.dispatch(), 0u);
    }
    {
        NotificationQueue queue(&events);
        queue.codeLearned(newLearnedCode(3));
        queue.alignStateChange(36.0, {1, 0, 0, 0});
    }
    EXPECT_TRUE(events.taken().empty());
    EXPECT_EQ(events.refs, 0u);
}

// The client closes the component when the unit goes, from inside the
// callback: the rest of the batch is freed, not delivered.
TEST(NotificationQueue, CallbackThatDisconnectsStopsTheBatch) {
    RecordingEvents events;
    NotificationQueue queue(&events);
    events.onAbort = [&] { queue.disconnect(); };
    queue.captureAbort();
    queue.codeLearned(newLearnedCode(5));
    queue.learnError();
    EXPECT_EQ(queue.dispatch(), 1u);
    ASSERT_EQ(events.taken().size(), 1u);
    EXPECT_EQ(events.refs, 0u);
}

TEST(NotificationQueue, DispatchOffTheOwnerThreadIsRefused) {
    RecordingEvents events;
    NotificationQueue queue(&events);
    queue.learnError();
    auto other = std::async(std::launch::async, [&] { return queue.dispatch(); });
    EXPECT_THROW(other.get(), std::logic_error);
    EXPECT_EQ(queue.dispatch(), 1u);
}

}  // namespace
}  // namespace kv::capture
