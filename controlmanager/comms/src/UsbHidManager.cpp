/*
 * Talks to a HID device by vendor and product id, moving data to and from numbered regions. Each
 * transfer is a header report carrying the command, region and big-endian length. Write then sends
 * data reports, and Read fetches feature reports; both hold up to kUsbDataPerReport bytes from
 * index 2. Open must succeed before Write, Read or End, which run on a worker through the waiter
 * and report percent to the optional callback and to progress. Failures are Error codes: 1 for no
 * device, 3 for an incomplete transfer, 4 for not open.
 */
#include "comms/UsbHidManager.h"

#include "comms/Messages.h"

#include <algorithm>
#include <array>

namespace kv::comms {
namespace {

// Command bytes, placed at index 1 of a report.
constexpr std::uint8_t kCmdData = 0;
constexpr std::uint8_t kCmdWrite = 2;
constexpr std::uint8_t kCmdRead = 3;
constexpr std::uint8_t kCmdEnd = 4;
// Pads unused bytes of a data report.
constexpr std::uint8_t kFill = 0xCC;

// Only code 1 carries the vendor and product ids into its text; unlisted codes fall back to the
// unknown-error text.
Message errorMessage(int code, std::string cause, std::uint16_t vendorId, std::uint16_t productId) {
    switch (code) {
    case 1: return Message(kMsgUsbNoDevice, {unsigned(vendorId), unsigned(productId)}, std::move(cause));
    case 3: return Message(kMsgUsbIncomplete, {}, std::move(cause));
    case 4: return Message(kMsgUsbNotOpen, {}, std::move(cause));
    default: return Message(kMsgUnknownError, {}, std::move(cause));
    }
}

using Report = std::array<std::uint8_t, kUsbReportLength>;

// Byte 0 stays zero. Writing 300 bytes to region 2 gives bytes 1-4 of 2, 2, 0x01, 0x2C, and the
// rest zero.
Report header(std::uint8_t command, std::uint8_t region, std::uint16_t length) {
    Report r{};
    r[1] = command;
    r[2] = region;
    putBE16(&r[3], length);
    return r;
}

}  // namespace

CUSBHIDManager::Error::Error(int code, std::string cause, std::uint16_t vendorId, std::uint16_t productId)
    : MessageError(commsMessages(), errorMessage(code, std::move(cause), vendorId, productId)), code_(code) {}

// Folds the code and text of a USB error into the cause of a general comms-failed message.
MessageError communicationsError(const CUSBHIDManager::Error& e) {
    const std::string cause = commsMessages().text(Message(kMsgUsbErrorCause, {e.code(), std::string(e.what())}));
    return MessageError(commsMessages(), Message(kMsgCommsFailed, {}, cause));
}

CUSBHIDManager::CUSBHIDManager(platform::HidBackend& backend, std::uint16_t productId, std::uint16_t vendorId,
                               LinkProgress& progress, Waiter* waiter)
    : backend_(backend), vendorId_(vendorId), productId_(productId), progress_(progress), waiter_(waiter) {}

CUSBHIDManager::~CUSBHIDManager() { Close(); }

void CUSBHIDManager::SetProgressCallback(ProgressCallback callback, void* context) {
    callback_ = callback;
    context_ = context;
}

// Closes any earlier device first, so a failed Open leaves the manager closed. The first matching
// entry is opened and its info kept in capabilities_.
void CUSBHIDManager::Open() {
    Close();
    std::vector<platform::HidDeviceInfo> devices;
    try {
        devices = backend_.enumerate();
    } catch (const MessageError& e) {
        throw Error(1, e.what(), vendorId_, productId_);
    }
    const auto it = std::find_if(devices.begin(), devices.end(), [&](const platform::HidDeviceInfo& d) {
        return d.vendorId == vendorId_ && d.productId == productId_;
    });
    if (it == devices.end()) throw Error(1, {}, vendorId_, productId_);
    try {
        device_ = backend_.open(it->path);
    } catch (const MessageError& e) {
        throw Error(3, e.what());
    }
    capabilities_ = *it;
}

// Unlike Open, this lets enumeration errors escape.
bool CUSBHIDManager::IsDevicePresent(std::uint16_t productId, std::uint16_t vendorId) {
    for (const platform::HidDeviceInfo& d : backend_.enumerate())
        if (d.vendorId == vendorId && d.productId == productId) return true;
    return false;
}

void CUSBHIDManager::Close() {
    device_.reset();
    capabilities_ = {};
}

// The callback goes first, then progress.
void CUSBHIDManager::report(int percent) {
    if (callback_) callback_(context_, percent);
    progress_.percent(percent);
}

// Cancellation is checked before every report, so a cancel stops a transfer between reports.
void CUSBHIDManager::sendReport(const std::uint8_t* report) {
    progress_.throwIfCancelled();
    std::size_t taken = 0;
    try {
        taken = device_->write(ByteSpan(report, kUsbReportLength));
    } catch (const MessageError& e) {
        throw Error(3, e.what());
    }
    if (taken != kUsbReportLength)
        throw Error(3, "the device took " + std::to_string(taken) + " of " + std::to_string(kUsbReportLength) + " bytes");
}

template <class Work>
void CUSBHIDManager::onWorker(Work&& work) {
    // Thrown on the calling thread, before any worker starts.
    if (!device_) throw Error(4);
    runOnWorker(std::forward<Work>(work), waiter_);
}

// A zero length sends nothing, not even the header. With length 4n and n bytes per report, percent
// goes 25, 50, 75, 100.
void CUSBHIDManager::Write(std::uint8_t region, std::uint16_t length, const std::uint8_t* buffer) {
    if (length == 0) return;
    onWorker([&] {
        report(0);
        const Report head = header(kCmdWrite, region, length);
        sendReport(head.data());
        std::size_t remaining = length;
        while (remaining > 0) {
            Report r;
            r.fill(kFill);
            r[0] = 0;
            r[1] = kCmdData;
            const std::size_t n = std::min(kUsbDataPerReport, remaining);
            std::copy_n(buffer + (length - remaining), n, r.begin() + 2);
            sendReport(r.data());
            remaining -= n;
            report(int(100 - remaining * 100 / length));
        }
        report(100);
    });
}

// Sends a read header, then pulls feature reports and copies each one's bytes from index 2 into
// buffer in order.
void CUSBHIDManager::Read(std::uint8_t region, std::uint16_t length, std::uint8_t* buffer) {
    if (length == 0) return;
    onWorker([&] {
        report(0);
        const Report head = header(kCmdRead, region, length);
        sendReport(head.data());
        std::size_t remaining = length;
        while (remaining > 0) {
            progress_.throwIfCancelled();
            Report r;
            r.fill(kFill);
            r[0] = 0;
            const std::size_t n = std::min(kUsbDataPerReport, remaining);
            std::size_t got = 0;
            try {
                got = device_->getFeatureReport(0, r);
            } catch (const MessageError& e) {
                throw Error(3, e.what());
            }
            // The data must be there: a short report would hand the caller
            // the fill bytes as data.
            if (got < 2 + n)
                throw Error(3, "a feature report of " + std::to_string(got) + " bytes for " + std::to_string(n) +
                                   " data bytes");
            std::copy_n(r.begin() + 2, n, buffer + (length - remaining));
            remaining -= n;
            report(int(100 - remaining * 100 / length));
        }
        report(100);
    });
}

// A header with region and length 0 and no data following.
void CUSBHIDManager::End() {
    onWorker([&] {
        report(0);
        const Report end = header(kCmdEnd, 0, 0);
        sendReport(end.data());
        report(100);
    });
}

}  // namespace kv::comms
