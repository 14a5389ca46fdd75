// The USB transport of the controller and the keypad: regions of the device
// written and read with plain 65-byte HID reports.
//
// Every report is 65 bytes, report id 0 in byte 0:
//   write header  (output)  byte 1 = 2, byte 2 = region, bytes 3-4 = length
//                           (big-endian), the rest 0
//   read header   (output)  byte 1 = 3, the rest as the write header
//   end           (output)  byte 1 = 4, the rest 0
//   write data    (output)  byte 1 = 0, bytes 2-64 up to 63 data bytes, the
//                           bytes after the data 0xCC
//   read data     (feature) bytes 2-64 up to 63 data bytes
// A write is its header and ceil(length / 63) data reports; a read its
// header and as many feature reports got. A length of 0 sends nothing.
//
// Contract
// - `Open` takes the first present device (in the order the system lists
//   them) with the manager's vendor and product id.
// - Write, Read and End run on a worker thread (comms/Worker.h) while the
//   calling thread waits through the Waiter it handed in (blocking without
//   one). Each reports 0 % when it starts, the percentage after every data
//   report and 100 % at the end, to the progress callback and to the
//   LinkProgress, both on the worker thread. A cancel of the LinkProgress is
//   seen before each report; the operation then ends with kv::Cancelled and
//   the device holds whatever it took so far.
// - Every failure throws `CUSBHIDManager::Error` with code 1 (no such device
//   present), 3 (the device could not be opened, or a report was not written
//   or read in full -- a device unplugged or silent ends so, never a hang) or
//   4 (the device is not open). An Error is a kv::MessageError with a text of
//   its own; `communicationsError` gives the "Communications Error" message
//   that the user is shown for it.
//
// Threads: one operation at a time per manager, started from the thread that
// owns it; the LinkProgress may be cancelled from any thread.
#pragma once

#include "base/Bytes.h"
#include "base/MessageError.h"
#include "comms/LinkProgress.h"
#include "comms/Worker.h"
#include "platform/HidBackend.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kv::comms {

inline constexpr std::uint16_t kUsbVendorId = 0x13BD;
inline constexpr std::uint16_t kUsbProductMza1 = 0x100B;
inline constexpr std::uint16_t kUsbProductK2210 = 0x100C;

inline constexpr std::size_t kUsbReportLength = 65;
inline constexpr std::size_t kUsbDataPerReport = 63;

// Regions: 0-5 the six code banks, 0x80 the general data block; 0x81 the
// identification block (read only).
inline constexpr std::uint8_t kUsbGeneralDataRegion = 0x80;
inline constexpr std::uint8_t kUsbIdentityRegion = 0x81;
inline constexpr std::size_t kUsbIdentityLength = 128;
// The most a region holds.
inline constexpr std::size_t kUsbMaxRegionLength = 32768;

enum UsbMessage : int {
    kMsgUsbConnectCable = 60850,    // model name
    kMsgUsbNoDevice = 60851,        // vendor id, product id
    kMsgUsbIncomplete = 60852,      // (cause)
    kMsgUsbNotOpen = 60853,
    kMsgUsbErrorCause = 60854,      // code, what happened
    kMsgUsbBadRegion = 60855,       // region text, the regions allowed
    kMsgUsbFileLength = 60856,      // path, its length
};

class CUSBHIDManager {
public:
    class Error : public MessageError {
    public:
        // `cause`: what the layer below said.
        explicit Error(int code, std::string cause = {}, std::uint16_t vendorId = 0, std::uint16_t productId = 0);
        int code() const { return code_; }

    private:
        int code_;
    };

    using ProgressCallback = void (*)(void* context, int percent);

    // `backend` outlives the manager. `progress` gets the percentages and may
    // cancel; `waiter` is how the caller waits for the worker (blocking when
    // null).
    CUSBHIDManager(platform::HidBackend& backend, std::uint16_t productId, std::uint16_t vendorId = kUsbVendorId,
                   LinkProgress& progress = LinkProgress::none(), Waiter* waiter = nullptr);
    ~CUSBHIDManager();
    CUSBHIDManager(const CUSBHIDManager&) = delete;
    CUSBHIDManager& operator=(const CUSBHIDManager&) = delete;

    void SetProgressCallback(ProgressCallback callback, void* context);

    void Open();
    bool IsOpen() const { return device_ != nullptr; }
    // The same search as Open without keeping the device. A failure of the
    // enumeration itself is thrown as the backend's MessageError.
    bool IsDevicePresent(std::uint16_t productId, std::uint16_t vendorId);
    void Write(std::uint8_t region, std::uint16_t length, const std::uint8_t* buffer);
    void Read(std::uint8_t region, std::uint16_t length, std::uint8_t* buffer);
    void End();
    void Close();

    std::uint16_t vendorId() const { return vendorId_; }
    std::uint16_t productId() const { return productId_; }
    // What the open device stated when it was found.
    const platform::HidDeviceInfo& Capabilities() const { return capabilities_; }

private:
    void sendReport(const std::uint8_t* report);
    void report(int percent);
    template <class Work>
    void onWorker(Work&& work);

    platform::HidBackend& backend_;
    std::uint16_t vendorId_;
    std::uint16_t productId_;
    LinkProgress& progress_;
    Waiter* waiter_;
    ProgressCallback callback_ = nullptr;
    void* context_ = nullptr;
    platform::HidDeviceInfo capabilities_;
    std::unique_ptr<platform::HidDevice> device_;
};

// The "Communications Error" message (code 11) of a failed USB transfer, with
// the transport's code and what happened as its cause.
MessageError communicationsError(const CUSBHIDManager::Error& e);

}  // namespace kv::comms
