// Cancelling a long operation from another thread, at a chosen moment, for
// tests that check what a cancel leaves behind. Test code only.
#pragma once

#include "base/Progress.h"

#include <exception>
#include <functional>
#include <future>
#include <thread>

namespace kv::test {

// Runs `work` on a worker thread. At the worker's n-th progress report its
// sink hands over to this thread, which cancels and lets the worker go on.
// True when the worker then unwound with kv::Cancelled; false when it
// finished (the n-th report came after its last check, or never came).
// Any other failure is rethrown here.
inline bool cancelledFromThisThreadAtReport(int n, const std::function<void(Progress&)>& work) {
    std::promise<void> reached, resume;
    auto reachedFuture = reached.get_future();
    auto resumeFuture = resume.get_future();
    int reports = 0;  // the worker's own count
    Progress progress([&](const ProgressState&) {
        if (++reports != n) return;
        reached.set_value();
        resumeFuture.wait();
    });
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work(progress);
        } catch (...) {
            failure = std::current_exception();
        }
        if (reports < n) reached.set_value();
    });
    reachedFuture.wait();
    progress.cancel();
    resume.set_value();
    worker.join();
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const Cancelled&) {
        return true;
    }
}

// A progress that cancels itself at its n-th report, on the worker's own
// thread: the simplest way to stop a long operation at every point it checks.
struct CancelAt {
    int n;
    int reports = 0;
    Progress progress{[this](const ProgressState&) {
        if (++reports == n) progress.cancel();
    }};
};

}  // namespace kv::test
