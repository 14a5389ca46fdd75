// Waiting out a file that another holder has: the tools' global
// "--wait SECONDS" option, a busy time-out.
//
// The suite's share modes never block: an open that meets another holder of
// the file (another tool, or a program that has the file open) fails at once.
// Scripts that run several tools on one file at the same time ask for a busy
// time-out instead: the open is tried again after a short pause, growing from
// a few milliseconds to about 100 ms with some jitter so that waiting tools do
// not retry in step, until it succeeds or the time is up. Then the last
// refusal is thrown exactly as it would have been without waiting. A time-out
// of zero (the default) fails at once.
//
// Only an open is retried, never work that follows it: the function given to
// retryWhileBusy must leave everything as it was when it fails. Which failures
// mean "another holder has it" is the caller's to say (tools/BusyFiles.h says
// it for libraries and system files); every other failure is thrown at once.
//
// Threads: the dispatch sets the time-out once, before a command runs;
// retryWhileBusy may then run on any thread.
#pragma once

#include <chrono>
#include <exception>
#include <string>
#include <utility>

namespace kv::tools {

using BusyClock = std::chrono::steady_clock;

// The tool's busy time-out (--wait); zero: fail at once.
void setBusyTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds busyTimeout();

// Parses the value of --wait: whole seconds, 0 to a day. Throws UsageError.
std::chrono::milliseconds parseBusyTimeout(const std::string& text);

// The pause before retry number `attempt` (0 for the first): 2 ms doubling up
// to 100 ms, plus up to half of that again at random.
std::chrono::milliseconds busyBackoff(unsigned attempt);

// Sleeps the pause for `attempt`, cut short at `deadline`. False, without
// sleeping, when the deadline has passed: time to give up.
bool pauseBeforeRetry(BusyClock::time_point deadline, unsigned attempt);

// Returns fn(). When fn throws and isBusy(error) says another holder has the
// file, fn is called again after a pause, until `deadline`; then, and for any
// other failure at once, the failure is thrown on.
template <class Fn, class IsBusy>
auto retryWhileBusy(BusyClock::time_point deadline, Fn&& fn, IsBusy&& isBusy) -> decltype(fn()) {
    for (unsigned attempt = 0;; ++attempt) {
        try {
            return fn();
        } catch (const std::exception& e) {
            if (!isBusy(e) || !pauseBeforeRetry(deadline, attempt)) throw;
        }
    }
}

// The same with the tool's busy time-out, counted from now.
template <class Fn, class IsBusy>
auto retryWhileBusy(Fn&& fn, IsBusy&& isBusy) -> decltype(fn()) {
    return retryWhileBusy(BusyClock::now() + busyTimeout(), std::forward<Fn>(fn), std::forward<IsBusy>(isBusy));
}

}  // namespace kv::tools
