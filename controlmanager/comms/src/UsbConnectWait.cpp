/*
 * Polls the HID device list until a wanted or alternative USB id appears, sleeping the interval
 * between polls. cancel, called from another thread, ends the wait early: a sleeping poll wakes at
 * once, and the flag is also checked before each enumeration.
 */
#include "comms/UsbConnectWait.h"

#include <algorithm>

namespace kv::comms {

// Clamped, so 0 ms becomes 1 ms and anything too long becomes kLongestInterval.
UsbConnectWait::UsbConnectWait(platform::HidBackend& backend, std::chrono::milliseconds interval)
    : backend_(backend), interval_(std::clamp(interval, std::chrono::milliseconds(1), kLongestInterval)) {}

std::optional<UsbDeviceId> UsbConnectWait::present(UsbDeviceId wanted, std::optional<UsbDeviceId> alternative) {
    std::vector<platform::HidDeviceInfo> devices;
    try {
        devices = backend_.enumerate();
    } catch (const MessageError&) {
        return std::nullopt;  // as if nothing were plugged in; asked again next time
    }
    for (const auto& d : devices) {
        const UsbDeviceId id{d.vendorId, d.productId};
        // Devices are checked in enumeration order; whichever of the two ids turns up first is
        // returned.
        if (id == wanted || (alternative && id == *alternative)) return id;
    }
    return std::nullopt;
}

std::optional<UsbDeviceId> UsbConnectWait::wait(UsbDeviceId wanted, std::optional<UsbDeviceId> alternative) {
    for (;;) {
        if (cancelled()) return std::nullopt;
        if (auto found = present(wanted, alternative)) return found;
        std::unique_lock lock(mutex_);
        // The predicate makes a cancel during the sleep return true, and it guards against
        // spurious wakeups.
        if (wake_.wait_for(lock, interval_, [this] { return cancelled_; })) return std::nullopt;
    }
}

void UsbConnectWait::cancel() {
    // The flag is set under the mutex before notifying, so a waiter between its check and its
    // sleep cannot miss it.
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    wake_.notify_all();
}

bool UsbConnectWait::cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

}  // namespace kv::comms
