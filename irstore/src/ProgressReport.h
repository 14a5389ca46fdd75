// The host's progress callback as the engine's long operations use it: a
// percentage that only moves forward and is reported once per value, and the
// host's request to stop, which stays asked once given.
#pragma once

#include <cstdint>

#include "irstore/irstore.h"

namespace kv::irstore {

class ProgressReport {
public:
    ProgressReport() = default;  // nobody watches, nobody stops the work
    ProgressReport(IRProgressCallback callback, void* context) : callback_(callback), context_(context) {}

    // Reports `percent` when it is past the last value reported; true when
    // the host has asked the operation to stop.
    bool stopAt(int percent) {
        if (stop_) return true;
        if (!callback_ || percent <= last_) return false;
        last_ = percent > 100 ? 100 : percent;
        stop_ = callback_(context_, last_) != 0;
        return stop_;
    }
    // `done` of `total` units of a step that spans [from, to] percent.
    bool stopAt(int from, int to, std::uint64_t done, std::uint64_t total) {
        const std::uint64_t span = std::uint64_t(to - from);
        return stopAt(from + int(total == 0 || done >= total ? span : span * done / total));
    }
    // The work is done: reports 100; the answer no longer matters.
    void finish() {
        if (callback_ && last_ < 100) callback_(context_, 100);
        last_ = 100;
    }

private:
    IRProgressCallback callback_ = nullptr;
    void* context_ = nullptr;
    int last_ = -1;
    bool stop_ = false;
};

}  // namespace kv::irstore
