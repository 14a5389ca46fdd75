#include "base/Progress.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace kv {

Progress& Progress::none() {
    // One per thread: a worker may cancel its own, and nobody shares state.
    thread_local Progress p;
    return p;
}

void Progress::setOperation(std::string text) {
    if (text == state_.operation) return;
    state_.operation = std::move(text);
    if (sink_) sink_(state_);
}

void Progress::publish(int percent) {
    percent = std::clamp(percent, 0, 100);
    // Progress never goes backwards inside one operation: a phase that
    // restarts its own count does not make the bar jump back.
    if (percent <= state_.percent) return;
    state_.percent = percent;
    if (sink_) sink_(state_);
}

void Progress::setPercent(int percent) {
    double p = std::clamp(percent, 0, 100);
    publish(static_cast<int>(std::floor(base_ + span_ * p / 100.0)));
}

void Progress::step(std::uint64_t done, std::uint64_t total) {
    if (total == 0 || done >= total) return setPercent(100);
    setPercent(static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(total)));
}

void Progress::addRetry() {
    ++state_.retries;
    if (sink_) sink_(state_);
}

Progress::Phase::Phase(Progress& p, int from, int to)
    : p_(p), savedBase_(p.base_), savedSpan_(p.span_), uncaught_(std::uncaught_exceptions()) {
    from = std::clamp(from, 0, 100);
    to = std::clamp(to, from, 100);
    p_.base_ = savedBase_ + savedSpan_ * from / 100.0;
    p_.span_ = savedSpan_ * (to - from) / 100.0;
}

Progress::Phase::~Phase() {
    bool unwinding = std::uncaught_exceptions() > uncaught_;
    if (!unwinding) p_.setPercent(100);
    p_.base_ = savedBase_;
    p_.span_ = savedSpan_;
}

}  // namespace kv
