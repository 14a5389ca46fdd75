/*
 * Keeps the tool-wide busy time-out in one atomic value and computes the pauses between retries.
 * busyBackoff() doubles from 2 ms up to a cap and adds random jitter drawn per thread.
 * pauseBeforeRetry() sleeps that pause, but never much past the deadline.
 */
#include "tools/BusyWait.h"

#include "tools/Args.h"

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

namespace kv::tools {
namespace {

std::atomic<std::chrono::milliseconds::rep> timeoutMs{0};

// Each waiting process (and thread) draws its own jitter, so that tools
// refused together do not all come back at the same moment.
std::minstd_rand& jitterSource() {
    thread_local std::minstd_rand source{std::random_device{}()};
    return source;
}

}  // namespace

// A negative time-out is stored as zero, meaning fail at once.
void setBusyTimeout(std::chrono::milliseconds timeout) { timeoutMs = std::max<std::chrono::milliseconds::rep>(0, timeout.count()); }

std::chrono::milliseconds busyTimeout() { return std::chrono::milliseconds(timeoutMs.load()); }

std::chrono::milliseconds parseBusyTimeout(const std::string& text) {
    // 0 to 86400 seconds, widened to milliseconds on return.
    return std::chrono::seconds(parseNumber(text, "--wait", 0, 24 * 3600));
}

std::chrono::milliseconds busyBackoff(unsigned attempt) {
    // Attempts 0 to 5 give 2, 4, 8, 16, 32 and 64 ms; from 6 on it is 100. The guard keeps the
    // shift small.
    const long base = attempt >= 6 ? 100 : std::min(100L, 2L << attempt);
    std::uniform_int_distribution<long> jitter(0, base / 2);
    return std::chrono::milliseconds(base + jitter(jitterSource()));
}

bool pauseBeforeRetry(BusyClock::time_point deadline, unsigned attempt) {
    const auto now = BusyClock::now();
    if (now >= deadline) return false;
    // The extra millisecond makes up for truncation, so the last sleep ends at or after the
    // deadline and the next call returns false.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + std::chrono::milliseconds(1);
    std::this_thread::sleep_for(std::min(busyBackoff(attempt), left));
    return true;
}

}  // namespace kv::tools
