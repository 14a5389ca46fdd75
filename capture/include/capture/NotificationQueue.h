// Delivery of a capture manager's notices on the thread that opened the
// component.
//
// The capture thread calls the NotificationSink methods; they only queue the
// notice and wake the descriptor. The opening thread calls dispatch(), which
// makes the matching ICaptureEvents calls for everything waiting, in the
// order the notices came. The descriptor (an eventfd) is readable exactly
// while a notice waits, so a Qt program hooks it to a QSocketNotifier and a
// command-line tool polls it.
//
// Ownership of the queued records:
//   learned code     made by the manager with platform::taskNew; handed to
//                    OnCodeLearned, after which the client owns it. One the
//                    client never gets (disconnected, destroyed with the
//                    queue) is freed here.
//   alignment state  kept by value in the queue; nothing for anyone to free.
//
// The queue holds a counted reference to the client's ICaptureEvents from
// construction until disconnect() or destruction, both on the owner thread.
// A callback may disconnect the queue (the client closes the component from
// inside a callback): the notices not yet delivered are then freed, not
// delivered.
//
// Threads: the sink methods may be called from any thread at once; the
// constructor, dispatch, disconnect and the destructor belong to the owner
// thread (the one that constructed the queue).
#pragma once

#include "capture/Capture.h"
#include "capture/CaptureManager.h"

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace kv::capture {

class NotificationQueue final : public NotificationSink {
public:
    // Takes a reference to `client` (not null). Throws std::system_error when
    // no descriptor can be had.
    explicit NotificationQueue(ICaptureEvents* client);
    ~NotificationQueue() override;
    NotificationQueue(const NotificationQueue&) = delete;
    NotificationQueue& operator=(const NotificationQueue&) = delete;

    // Readable while a notice waits.
    int fd() const { return fd_; }
    bool onOwnerThread() const { return std::this_thread::get_id() == owner_; }

    // Delivers everything waiting; returns the number of calls made. Throws
    // std::logic_error off the owner thread.
    std::size_t dispatch();
    // Frees what waits and releases the client; later notices are dropped
    // (their records freed).
    void disconnect();

    void transferProgress(int percent) override;
    void learnError() override;
    void codeLearned(KVOCode* record) override;
    void alignStateChange(double frequencyKHz, std::array<std::uint8_t, 4> flags) override;
    void captureAbort() override;

private:
    struct Notice {
        NoticeCode code;
        int percent = 0;
        KVOCode* record = nullptr;
        double frequencyKHz = 0;
        std::array<std::uint8_t, 4> flags{};
    };
    void post(Notice notice);
    static void freeRecords(std::deque<Notice>& notices) noexcept;
    void deliver(const Notice& notice);

    const std::thread::id owner_;
    int fd_ = -1;
    ICaptureEvents* client_ = nullptr;  // owner thread only
    std::mutex mutex_;
    std::deque<Notice> pending_;  // guarded by mutex_
    bool accepting_ = true;       // guarded by mutex_
};

}  // namespace kv::capture
