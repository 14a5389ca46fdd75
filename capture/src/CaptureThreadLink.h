// What a capture thread shares with the manager that owns it: the request to
// stop, the sink it may still reach, and the news that it has ended.
//
// The manager asks the thread to stop and waits a bounded time; a thread
// that has not ended by then is let go and can no longer reach the sink
// (its owner and the sink are about to disappear). A learned record nobody
// can take any more is freed here.
//
// Threads: post(), deliver() and runThread() on the capture thread; stopping()
// anywhere; stopAndWait() on the owner's thread.
#pragma once

#include "capture/CaptureManager.h"
#include "platform/TaskAllocator.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kv::capture {

class CaptureThreadLink {
public:
    explicit CaptureThreadLink(NotificationSink& sink) : sink_(&sink) {}

    bool stopping() const { return stop_; }

    // f(sink), unless the owner stopped the thread or let go of the sink.
    template <class F>
    void post(F&& f) {
        std::lock_guard lock(sinkMutex_);
        if (sink_ && !stop_) f(*sink_);
    }

    // Hands `record` (from platform::taskNew) to the sink, or frees it.
    void deliver(KVOCode* record) {
        std::lock_guard lock(sinkMutex_);
        if (sink_ && !stop_)
            sink_->codeLearned(record);
        else
            platform::taskDelete(record);
    }

    // The capture thread's body: `work()`, then the end is announced however
    // it was left.
    template <class Work>
    void runThread(Work&& work) {
        struct Done {
            CaptureThreadLink& link;
            ~Done() {
                std::lock_guard lock(link.doneMutex_);
                link.done_ = true;
                link.doneCv_.notify_all();
            }
        } done{*this};
        work();
    }

    // Asks the thread to end and waits up to `limit`; false when it did not
    // end, after which it no longer reaches the sink.
    bool stopAndWait(std::chrono::milliseconds limit) {
        stop_ = true;
        std::unique_lock lock(doneMutex_);
        if (doneCv_.wait_for(lock, limit, [&] { return done_; })) return true;
        lock.unlock();
        std::lock_guard sinkLock(sinkMutex_);
        sink_ = nullptr;
        return false;
    }

private:
    std::atomic<bool> stop_{false};
    std::mutex sinkMutex_;
    NotificationSink* sink_;
    std::mutex doneMutex_;
    std::condition_variable doneCv_;
    bool done_ = false;
};

}  // namespace kv::capture
