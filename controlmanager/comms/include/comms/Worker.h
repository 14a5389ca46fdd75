// Runs one exchange with a device on a worker thread while the calling thread
// waits in the way its owner chooses.
//
// A command-line tool simply blocks; a program keeps its event loop turning
// (so the progress window repaints and its Cancel button works) by handing in
// a Waiter whose wait() runs the loop until finished() is called from the
// worker. Whatever the exchange throws is thrown again on the calling thread.
//
// Threads: runOnWorker is called on the thread that owns the link; the work
// runs on a new thread, one exchange at a time per link.
#pragma once

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace kv::comms {

class Waiter {
public:
    virtual ~Waiter() = default;
    // Returns once finished() has been called (it may have been already).
    virtual void wait() = 0;
    // Called once by the worker when the work has ended, on the worker thread.
    virtual void finished() = 0;
};

// The waiter of callers without an event loop: blocks until the work ends.
class BlockingWaiter : public Waiter {
public:
    void wait() override {
        std::unique_lock lock(mutex_);
        done_cv_.wait(lock, [this] { return done_; });
    }
    void finished() override {
        std::lock_guard lock(mutex_);
        done_ = true;
        done_cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
};

// Runs `work()` on a new thread, waits through `waiter` (a BlockingWaiter
// when null), and returns its result or rethrows its exception.
template <class Work>
auto runOnWorker(Work&& work, Waiter* waiter = nullptr) -> std::invoke_result_t<Work&> {
    using Result = std::invoke_result_t<Work&>;
    BlockingWaiter blocking;
    Waiter& w = waiter ? *waiter : blocking;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<Result>, int, std::optional<Result>> result{};
    std::thread worker([&] {
        try {
            if constexpr (std::is_void_v<Result>)
                work();
            else
                result.emplace(work());
        } catch (...) {
            error = std::current_exception();
        }
        w.finished();
    });
    w.wait();
    worker.join();
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<Result>) return std::move(*result);
}

}  // namespace kv::comms
