/*
 * Adapts the HID manager to the UnitConnection interface, so that transfers can read and write
 * numbered regions of a unit over USB. UsbUnitPort::open builds a UsbConnection, whose constructor
 * opens the device at once. Its write and read calls pass each length through a size check before
 * the manager sees it. isPresent builds a short-lived manager only to ask whether the product is
 * plugged in.
 */
#include "comms/UsbUnitPort.h"

namespace kv::comms {
namespace {

class UsbConnection : public UnitConnection {
public:
    UsbConnection(platform::HidBackend& backend, std::uint16_t productId, LinkProgress& progress, Waiter* waiter)
        : manager_(backend, productId, kUsbVendorId, progress, waiter) {
        manager_.Open();
    }

    void write(std::uint8_t region, ByteSpan data) override {
        manager_.Write(region, std::uint16_t(checkedLength(data.size())), data.data());
    }
    Bytes read(std::uint8_t region, std::size_t length) override {
        // The buffer is sized first, so Read fills exactly the checked number of bytes and no
        // more.
        Bytes out(checkedLength(length));
        manager_.Read(region, std::uint16_t(out.size()), out.data());
        return out;
    }
    void end() override { manager_.End(); }

private:
    // The report header carries 16 bits of length; a region holds less.
    static std::size_t checkedLength(std::size_t n) {
        // A length too big for a region fails here with error code 3, before the 16-bit cast in
        // write or read can cut it down.
        if (n > kUsbMaxRegionLength)
            throw CUSBHIDManager::Error(3, std::to_string(n) + " bytes do not fit in a region");
        return n;
    }

    CUSBHIDManager manager_;
};

}  // namespace

bool UsbUnitPort::isPresent(std::uint16_t productId) {
    CUSBHIDManager probe(backend_, productId);
    return probe.IsDevicePresent(productId, kUsbVendorId);
}

std::unique_ptr<UnitConnection> UsbUnitPort::open(std::uint16_t productId, LinkProgress& progress) {
    return std::make_unique<UsbConnection>(backend_, productId, progress, waiter_);
}

}  // namespace kv::comms
