// The unit port of the USB transport: finds the controller and the keypad
// through a HID backend (hidapi for real units, the simulator socket when
// one is configured) and drives them with CUSBHIDManager.
//
// Threads: as CUSBHIDManager; one transfer at a time.
#pragma once

#include "comms/Transfers.h"
#include "comms/UsbHidManager.h"
#include "platform/HidBackend.h"

#include <memory>

namespace kv::comms {

class UsbUnitPort : public UnitPort {
public:
    // `backend` outlives the port; `waiter` is how the caller waits for each
    // operation's worker (blocking when null).
    explicit UsbUnitPort(platform::HidBackend& backend, Waiter* waiter = nullptr)
        : backend_(backend), waiter_(waiter) {}

    bool isPresent(std::uint16_t productId) override;
    std::unique_ptr<UnitConnection> open(std::uint16_t productId, LinkProgress& progress) override;

    platform::HidBackend& backend() { return backend_; }

private:
    platform::HidBackend& backend_;
    Waiter* waiter_;
};

}  // namespace kv::comms
