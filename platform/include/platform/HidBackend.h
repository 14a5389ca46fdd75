// The HID devices of the machine: what is plugged in, and the reports
// exchanged with one of them.
//
// Two backends stand behind one interface:
// - hidapi over hidraw, for real units. hidraw does not tell the report
//   lengths without parsing the report descriptor; they are given as 0
//   ("not known") and callers use the lengths their protocol fixes.
// - a simulator, reached over a Unix-domain stream socket (korvane-sim; its
//   wire protocol is described in sim/README.md). Each enumeration uses a
//   connection of its own, and each open device one more. The simulator
//   closing a device's connection is that device being unplugged: every later
//   operation on it fails. Every answer is checked (type, lengths) before it
//   is used, and no wait for an answer outlasts its deadline; after a missed
//   deadline or a malformed answer the connection is dropped, so a late
//   answer can never be taken for the answer of a later request.
//
// Contract
// - Every failure throws kv::MessageError with a message of the HID range
//   below (the cause says what the system or the device said). A device that
//   is gone keeps failing; closing it (destroying the HidDevice) is always
//   safe.
// - Reports are passed with their report id in byte 0.
//
// Threads: a backend may be used from several threads at once (each call
// makes its own connection or enumeration). A HidDevice is used by one
// thread at a time.
#pragma once

#include "base/Bytes.h"
#include "base/MessageError.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kv::platform {

enum HidMessage : int {
    kMsgHidCannotEnumerate = 60370,   // (cause)
    kMsgHidCannotOpen = 60371,        // path (cause)
    kMsgHidNoSuchDevice = 60372,      // path
    kMsgHidGone = 60373,              // path
    kMsgHidNoAnswer = 60374,          // path, milliseconds
    kMsgHidBadAnswer = 60375,         // path (cause: what was wrong)
    kMsgHidCannotWrite = 60376,       // path (cause)
    kMsgHidCannotRead = 60377,        // path (cause)
    kMsgHidNoSimulator = 60378,       // socket path (cause)
    kMsgHidReportTooLong = 60379,     // length
};

struct HidDeviceInfo {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t release = 0;  // binary-coded decimal, as the device states it
    // Report lengths including the report id byte; 0 when not known.
    std::uint16_t inputReportLength = 0;
    std::uint16_t outputReportLength = 0;
    std::uint16_t featureReportLength = 0;
    std::string path;  // what open() takes
};

class HidDevice {
public:
    virtual ~HidDevice() = default;

    const std::string& path() const { return path_; }

    // Sends an output report; returns how many bytes the device took.
    virtual std::size_t write(ByteSpan report) = 0;
    // Gets feature report `reportId` into `buffer` (at most buffer.size()
    // bytes, report id first); returns the length received, at least 1.
    virtual std::size_t getFeatureReport(std::uint8_t reportId, std::span<std::uint8_t> buffer) = 0;
    // Waits up to `timeout` (none: for ever) for an input report; returns its
    // length (report id first), 0 when the time ran out.
    virtual std::size_t readInput(std::span<std::uint8_t> buffer, std::optional<std::chrono::milliseconds> timeout) = 0;

protected:
    explicit HidDevice(std::string path) : path_(std::move(path)) {}

private:
    std::string path_;
};

class HidBackend {
public:
    virtual ~HidBackend() = default;

    // The HID devices present now, in the order the system lists them.
    virtual std::vector<HidDeviceInfo> enumerate() = 0;
    // Opens the device of `path` for reading and writing.
    virtual std::unique_ptr<HidDevice> open(const std::string& path) = 0;
};

// hidapi over hidraw.
std::unique_ptr<HidBackend> makeHidapiBackend();

// The simulator on `socketPath`. `answerTimeout` bounds every wait for an
// answer; a read of an input report waits its own time-out plus this margin.
// While nothing listens on the socket, no device is present.
std::unique_ptr<HidBackend> makeSimulatorHidBackend(std::string socketPath,
                                                    std::chrono::milliseconds answerTimeout = std::chrono::seconds(10));

// The simulator when `simulatorSocket` is not empty, else hidapi.
std::unique_ptr<HidBackend> makeHidBackend(const std::string& simulatorSocket);

}  // namespace kv::platform
