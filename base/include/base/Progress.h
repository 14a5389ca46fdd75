// Progress and cancellation of one long operation (a library compaction, an
// image build, a system-file commit, a device transfer).
//
// The worker reports through a `Progress` it is given: the operation it is on
// (a text such as "Sending bank 3"), how far it is (0-100 %) and, for
// transfers, how many retries it needed. Whoever started the work (a progress
// bar on a terminal, a progress window) receives each change through the sink
// and may ask the worker to stop with `cancel()` from any thread; the worker
// checks `throwIfCancelled()` at points where stopping leaves every file as
// it was, and unwinds with `Cancelled`.
//
// Threads: `cancel()` and `cancelled()` may be called from any thread. Every
// other member is called by the one worker thread, and the sink runs on that
// thread; a program forwards it to its interface thread itself.
//
// A phase of a longer operation gets its own share of the percentage with
// `Progress::Phase`, so a copy that checks, then writes, then syncs reports
// 0-100 % across all three without each step knowing the others.
#pragma once

#include "base/MessageError.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace kv {

// Thrown by a worker that stopped because it was asked to.
class Cancelled : public MessageError {
public:
    Cancelled() : MessageError(baseMessages(), Message(kMsgCancelled)) {}
};

struct ProgressState {
    std::string operation;
    int percent = 0;  // 0-100
    int retries = 0;
};

class Progress {
public:
    using Sink = std::function<void(const ProgressState&)>;

    Progress() = default;
    explicit Progress(Sink sink) : sink_(std::move(sink)) {}
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // A progress nobody watches, for callers with nothing to show.
    static Progress& none();

    void setOperation(std::string text);
    // Percent of the current phase (of the whole when no phase is open).
    void setPercent(int percent);
    // `done` of `total` units of the current phase; total 0 counts as done.
    void step(std::uint64_t done, std::uint64_t total);
    void addRetry();

    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
    void throwIfCancelled() const {
        if (cancelled()) throw Cancelled();
    }

    const ProgressState& state() const { return state_; }

    // Maps 0-100 % of a phase onto [from, to] of the enclosing range while it
    // lives; phases nest. The phase ends at its `to` when it is destroyed
    // normally (not while an exception unwinds it).
    class Phase {
    public:
        Phase(Progress& p, int from, int to);
        ~Phase();
        Phase(const Phase&) = delete;
        Phase& operator=(const Phase&) = delete;

    private:
        Progress& p_;
        double savedBase_, savedSpan_;
        int uncaught_;
    };

private:
    void publish(int percent);

    Sink sink_;
    ProgressState state_;
    std::atomic<bool> cancelled_{false};
    double base_ = 0, span_ = 100;  // the current phase, in percent of the whole
};

}  // namespace kv
