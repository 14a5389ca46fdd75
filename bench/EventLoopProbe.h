// How long the interface thread went without turning its event loop while
// something ran: a 1 ms timer on the thread that owns the probe, recording
// the longest gap between two of its ticks (or between start() and the first
// tick). A window whose loop stalls for longer than that gap cannot repaint
// or see a click; under about 100 ms nobody notices.
//
// Use: start() before the operation, stop() after it, then longestGap().
// The timer only fires while the loop turns (in exec(), a nested QEventLoop
// or processEvents), which is exactly what is measured. The 1 ms timer is a
// precise timer; on a loaded machine the gaps include the scheduler's delays,
// so compare figures taken on the same machine.
//
// Threads: one, the thread with the event loop (the probe's timer lives
// there). Needs a QCoreApplication.
#pragma once

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace kv::bench {

class EventLoopProbe {
public:
    using Clock = std::chrono::steady_clock;

    explicit EventLoopProbe(std::chrono::milliseconds period = std::chrono::milliseconds(1)) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(int(period.count()));
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }

    // Forgets earlier figures and starts ticking.
    void start() {
        longest_ = Clock::duration::zero();
        ticks_ = 0;
        last_ = Clock::now();
        timer_.start();
    }
    // Stops ticking; the time since the last tick counts as a gap too, so a
    // stall at the very end is not lost.
    void stop() {
        tick();
        timer_.stop();
    }

    Clock::duration longestGap() const { return longest_; }
    double longestGapMs() const { return std::chrono::duration<double, std::milli>(longest_).count(); }
    long ticks() const { return ticks_; }

private:
    void tick() {
        const Clock::time_point now = Clock::now();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
        ++ticks_;
    }

    QTimer timer_;
    Clock::time_point last_ = Clock::now();
    Clock::duration longest_ = Clock::duration::zero();
    long ticks_ = 0;
};

}  // namespace kv::bench
