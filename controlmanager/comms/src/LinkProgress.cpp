/*
 * Cancellation and progress reporting for a link. operationText turns a command code into the text
 * that is shown. CommunicationsProgress keeps the shown state under one mutex: each update changes
 * the state and hands a copy to the listener after unlocking. bank() only sets what the next
 * sending command will name.
 */
#include "comms/LinkProgress.h"

#include "base/Progress.h"

#include <algorithm>
#include <cstdio>

namespace kv::comms {

void LinkProgress::throwIfCancelled() const {
    if (cancelled()) throw Cancelled();
}

LinkProgress& LinkProgress::none() {
    // Because it is thread_local, each thread gets its own default instance.
    thread_local LinkProgress quiet;
    return quiet;
}

std::string operationText(std::uint8_t command, int bank, bool firmware) {
    // Only the low six bits count, so 0x45 gives 5 and therefore "Receiving Bank 3...". Codes
    // without a text give an empty string.
    const int c = command & 0x3F;
    char buf[64];
    if (c >= 3 && c <= 10) {
        std::snprintf(buf, sizeof buf, "Receiving Bank %d...", c - 2);
        return buf;
    }
    switch (c) {
    case 14: return "Sending Bank 2...";
    case 15:
        std::snprintf(buf, sizeof buf, firmware ? "Sending New Firmware Bank %d..." : "Sending Bank %d...", bank);
        return buf;
    case 16: return "Sending system info...";
    case 17: return "Checking version...";
    case 30: return "Receiving system info...";
    case 36: return "Updating options...";
    case 37: return "Beginning Firmware Update...";
    case 38: return "Displaying New Program...";
    default: return {};
    }
}

void CommunicationsProgress::command(std::uint8_t command) {
    std::unique_lock lock(mutex_);
    // An empty text keeps the previous operation, and the retry count restarts with every command.
    if (std::string text = operationText(command, bank_, firmware_); !text.empty()) state_.operation = std::move(text);
    state_.retriesThisFunction = 0;
    publish(lock);
}

void CommunicationsProgress::percent(int percent) {
    std::unique_lock lock(mutex_);
    state_.percent = std::clamp(percent, 0, 100);
    publish(lock);
}

void CommunicationsProgress::retry() {
    std::unique_lock lock(mutex_);
    ++state_.retriesThisFunction;
    ++state_.totalRetries;
    publish(lock);
}

void CommunicationsProgress::bank(int number, bool firmware) {
    std::lock_guard lock(mutex_);
    bank_ = number;
    firmware_ = firmware;
}

CommunicationsState CommunicationsProgress::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

// The state is copied under the lock, so the listener gets a consistent snapshot while other
// threads go on updating it.
void CommunicationsProgress::publish(std::unique_lock<std::mutex>& lock) {
    const CommunicationsState copy = state_;
    lock.unlock();  // the listener may read state() or post elsewhere
    if (listener_) listener_(copy);
}

}  // namespace kv::comms
