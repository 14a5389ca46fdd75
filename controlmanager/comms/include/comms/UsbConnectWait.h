// Waiting for a USB unit to be plugged in: what the cable prompt ("Please
// connect the USB cable ...") runs while it is shown.
//
// wait() looks at the present HID devices at once and then every `interval`
// (at most 500 ms) until one matches the wanted vendor and product id (or the
// optional second pair), and returns the pair found. cancel() -- from any
// thread, e.g. the prompt's Cancel button -- ends the wait at once, and wait()
// returns nothing. A failing enumeration counts as nothing plugged in: the
// prompt keeps waiting and the user may cancel.
//
// Threads: wait() runs on one thread at a time (a worker, for a program);
// cancel() and cancelled() may be called from any thread.
#pragma once

#include "platform/HidBackend.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace kv::comms {

struct UsbDeviceId {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    bool operator==(const UsbDeviceId&) const = default;
};

class UsbConnectWait {
public:
    static constexpr std::chrono::milliseconds kLongestInterval{500};

    // `backend` outlives the object; an interval above 500 ms is taken as 500.
    explicit UsbConnectWait(platform::HidBackend& backend, std::chrono::milliseconds interval = kLongestInterval);

    std::optional<UsbDeviceId> wait(UsbDeviceId wanted, std::optional<UsbDeviceId> alternative = std::nullopt);
    void cancel();
    bool cancelled() const;

private:
    std::optional<UsbDeviceId> present(UsbDeviceId wanted, std::optional<UsbDeviceId> alternative);

    platform::HidBackend& backend_;
    std::chrono::milliseconds interval_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;
};

}  // namespace kv::comms
