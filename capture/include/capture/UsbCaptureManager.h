// The capture manager of the USB capture unit (HID 13BD:1002, any release).
//
// The unit is opened twice: one device for the output reports (mode
// commands, written from whichever thread sets a mode, one writer at a time)
// and one read only by the capture thread. Output report: report id 0, the
// command, zeros, as long as the unit's output report (65 bytes when the
// backend does not know it). Commands: 1 alignment, 2 learning, 3 idle,
// 5 send the captured data.
//
// Input reports (id, type, ...):
//   type 1  a button was captured: the thread asks for the data (command 5),
//           collects it, analyses it and puts the unit back into learning
//   type 2  alignment status: bytes 2-3 the carrier count (big-endian; the
//           unit counts a 6 MHz clock over one carrier period, as 65536
//           minus the count), byte 4 bits 0-1 the signal flags
//   type 6  capture data: byte 2 the sequence number, byte 3 the payload
//           length, then the payload
//   type 7  the unit's completion notice: ignored (it tells the host nothing
//           it can act on)
//
// The capture thread reads with short time-outs so that it sees the stop in
// good time. In alignment mode it re-sends command 1 when no report came for
// 750 ms. A collection ends when the 1600-byte raw capture is full or a data
// report is out of sequence (the analysis then runs on what arrived; the
// rest of the capture is zero, never left over from an earlier capture); a
// data report missing for 5000 ms ends the capture thread without a notice.
// A failed read (the unit was unplugged) posts captureAbort and ends the
// thread.
//
// Settings read (through the store of the Settings given, by full key path):
//   Software\Korvane\Nivex\DumpIR    "WriteToDisk" (DWORD, 0), "DumpFile",
//                                    "ReloadFile" (strings; default irdata.bin
//                                    and irdata_in.bin in the user's cache
//                                    folder, $XDG_CACHE_HOME/korvane or
//                                    ~/.cache/korvane)
//   Software\Korvane\Nivex\Settings  the analysis settings
// With WriteToDisk on, each collected capture is written to the dump file
// (2-byte suggested carrier period, then the raw capture), or, while Shift is
// down, replaced by the reload file (a file that is not exactly a dump is not
// taken). A dump or reload that fails is skipped.
//
// Threads: see CaptureManager.h. setShiftKeyQuery may be called from any
// thread; the query it installs is called on the capture thread.
#pragma once

#include "capture/CaptureManager.h"
#include "capture/LearnedCodeAnalysis.h"

#include "base/Bytes.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kv::platform {
class HidBackend;
}
namespace kv::desktop {
class Settings;
class SettingsStore;
}

namespace kv::capture {

inline constexpr std::uint16_t kCaptureUnitVendorId = 0x13BD;
inline constexpr std::uint16_t kCaptureUnitProductId = 0x1002;

// The path of the first capture unit the backend lists, or nothing (also
// when the devices cannot be listed).
std::optional<std::string> probeUsbCaptureUnit(platform::HidBackend& backend);

// Opens the first capture unit, puts it into alignment and starts the
// capture thread. Throws CaptureOpenError (its text from capture/Messages.h)
// when there is no unit or it cannot be opened. `backend` and `sink` must
// outlive the manager; the settings are only used for their store's file.
std::unique_ptr<CaptureManager> makeUsbCaptureManager(platform::HidBackend& backend, NotificationSink& sink,
                                                      const desktop::Settings& settings);

// Whether Shift is held now: a program with a window installs a query of its
// keyboard state; without one Shift counts as up. An empty function removes
// the query.
void setShiftKeyQuery(std::function<bool()> query);

// --- The parts of the manager's work that need no unit (tests, fuzzing) ----

namespace usb {

enum Command : std::uint8_t { kCmdAlign = 1, kCmdLearn = 2, kCmdIdle = 3, kCmdSendData = 5 };
enum ReportType : std::uint8_t { kCaptureComplete = 1, kAlignStatus = 2, kCaptureData = 6, kCompletionNotice = 7 };

inline constexpr std::size_t kInputReportSize = 65;  // report id, type, 63 bytes
inline constexpr std::size_t kMaxPayload = kInputReportSize - 4;

// The carrier period (ns) suggested for a frequency the user gives: 0 below
// 15 kHz; above 465 kHz the period of 455 kHz; at most 65500.
std::uint16_t suggestedPeriodForFrequency(double kHz);

// The smoothing of the unit's alignment reports: a ring of the last 15
// readings, a miss counter (the first three readings without a carrier
// count are dropped) and a counter of very high readings (which makes
// readings of 200-300 kHz suspect). A reading more than 500 ms after the
// last accepted one starts the history anew.
class AlignmentFilter {
public:
    struct Notice {
        double frequencyKHz = 0;
        std::array<std::uint8_t, 4> flags{};
        bool operator==(const Notice&) const = default;
    };

    // One type-2 report: the carrier count, the flags byte and the time now
    // (ms of a steady clock). `period` is the suggested carrier period; it is
    // set when the reading is taken. Nothing when the report is dropped.
    std::optional<Notice> update(std::uint16_t count, std::uint8_t flags, std::int64_t nowMs, std::uint16_t& period);

private:
    void restart(double r);
    double mean() const;

    std::array<double, 15> history_{};
    int count_ = 0;
    int next_ = 0;
    std::optional<std::int64_t> lastAccepted_;
    int misses_ = 0;
    int highFrequency_ = 0;
};

// The collection of one raw capture from type-6 reports.
class Collector {
public:
    // Starts a collection: expected sequence 0, the capture zeroed.
    void start();
    // Takes one input report (report id first, at most kInputReportSize bytes
    // read; a shorter report reads as zero-filled). True when the collection
    // is over: the capture is full, or the report was a data report out of
    // sequence. Other reports are skipped. Payload past the end of the
    // capture, or past the report, is dropped.
    bool take(ByteSpan report);
    const std::array<std::uint8_t, kRawCaptureSize>& capture() const { return raw_; }
    std::array<std::uint8_t, kRawCaptureSize>& capture() { return raw_; }
    std::size_t filled() const { return pos_; }
    bool outOfSequence() const { return outOfSequence_; }

private:
    std::array<std::uint8_t, kRawCaptureSize> raw_{};
    std::size_t pos_ = 0;
    std::uint8_t expected_ = 0;
    bool outOfSequence_ = false;
};

// The dump and reload files of the settings above.
struct DumpFiles {
    bool enabled = false;
    std::filesystem::path dump;
    std::filesystem::path reload;
};
DumpFiles dumpFiles(const desktop::SettingsStore& store);
// The analysis settings as stored.
LearnSettings learnSettings(const desktop::SettingsStore& store);

}  // namespace usb
}  // namespace kv::capture
