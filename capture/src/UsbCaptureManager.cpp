/*
 * Drives a USB capture unit over HID: the unit is found by vendor and product id and opened twice,
 * one handle for writing command reports and one for reading input reports. UsbCaptureManager
 * sends the align command, then runs UsbCore's loop on its own thread; on destruction it closes
 * the core and waits for that thread, detaching it after kStopWait. The loop reads input reports
 * in short slices. Alignment status reports go through AlignmentFilter to become frequency
 * notices. A capture-complete report asks for the data, which Collector assembles; the capture may
 * be dumped or reloaded from a file, is analysed and delivered, and learning is re-armed. period_
 * and the filter are guarded by the capture lock, closing_ by writeMutex_, and mode_ is atomic.
 */
#include "CaptureThreadLink.h"
#include "capture/UsbCaptureManager.h"

#include "capture/Messages.h"

#include "base/MessageError.h"
#include "desktop/Settings.h"
#include "desktop/SettingsStore.h"
#include "platform/HidBackend.h"
#include "platform/TaskAllocator.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace kv::capture {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

namespace {

// Both keys are read from the core's own store, opened at the settings file's path, so a change is
// seen at the next capture.
constexpr std::string_view kDumpKey = "Software\\Korvane\\Nivex\\DumpIR";
constexpr std::string_view kLearnKey = "Software\\Korvane\\Nivex\\Settings";

constexpr milliseconds kReadSlice{100};         // how soon the capture thread sees a stop
// Used only in align mode: when no report comes for this long, the thread resends the align
// command and waits again.
constexpr milliseconds kAlignSilence{750};      // then command 1 is sent again
constexpr milliseconds kDataReportLimit{5000};  // a collection waits this long for each report
constexpr milliseconds kStopWait{10000};
constexpr std::size_t kOutputBufferSize = 128;
constexpr std::size_t kDefaultReportLength = 65;

// Process-wide, and set through setShiftKeyQuery; shiftDown is false while no query is set.
std::mutex shiftMutex;
std::function<bool()> shiftQuery;

bool shiftDown() {
    std::lock_guard lock(shiftMutex);
    return shiftQuery && shiftQuery();
}

// Gives the fallback when the value is missing or is not a dword.
std::uint32_t readDword(const desktop::SettingsStore& store, std::string_view key, std::string_view value,
                        std::uint32_t fallback) {
    const auto v = store.read(key, value);
    if (v)
        if (auto* d = std::get_if<std::uint32_t>(&*v)) return *d;
    return fallback;
}

// XDG_CACHE_HOME counts only when it is absolute; otherwise HOME/.cache/korvane is used, or
// ./.cache/korvane when HOME is unset or empty.
std::filesystem::path cacheFolder() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && *xdg == '/') return std::filesystem::path(xdg) / "korvane";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / ".cache" / "korvane";
}

// A stored path is used only when it is non-empty and shorter than kPathCapacity; otherwise the
// file name goes in the cache folder, e.g. irdata.bin.
std::filesystem::path pathSetting(const desktop::SettingsStore& store, std::string_view value,
                                  std::string_view fileName) {
    const auto v = store.read(kDumpKey, value);
    if (v)
        if (auto* s = std::get_if<std::string>(&*v); s && !s->empty() && s->size() < desktop::kPathCapacity)
            return *s;
    return cacheFolder() / fileName;
}

// Steady-clock milliseconds; only differences matter, such as the filter's 500 ms gap.
std::int64_t nowMs() {
    return std::chrono::duration_cast<milliseconds>(Clock::now().time_since_epoch()).count();
}

// The first device with the matching ids wins, and a failed enumeration counts as no unit.
std::optional<platform::HidDeviceInfo> findUnit(platform::HidBackend& backend) {
    try {
        for (auto& d : backend.enumerate())
            if (d.vendorId == kCaptureUnitVendorId && d.productId == kCaptureUnitProductId) return d;
    } catch (const MessageError&) {
        // Devices that cannot be listed: no unit to be had.
    }
    return std::nullopt;
}

// What the manager and its capture thread share. The thread holds it too,
// so that a thread left running after the manager gave up waiting still
// finds everything it uses; it then no longer reaches the sink.
class UsbCore {
public:
    UsbCore(std::unique_ptr<platform::HidDevice> writer, std::unique_ptr<platform::HidDevice> reader,
            std::size_t outputLength, NotificationSink& sink, std::filesystem::path settingsFile)
        : writer_(std::move(writer)),
          reader_(std::move(reader)),
          outputLength_(outputLength),
          store_(std::move(settingsFile)),
          link_(sink) {}

    // Called with fromThread false, so this write goes out even after close().
    bool setMode(CaptureModes mode) { return setMode(mode, false); }

    // Puts the unit in idle for good: from now on the capture thread sends
    // nothing more, so a capture finishing meanwhile cannot put the unit
    // back into learning behind the manager's back.
    void close() {
        std::lock_guard lock(writeMutex_);
        closing_ = true;
        mode_ = CMODE_IDLE;
        write(usb::kCmdIdle);
    }

    // For example, 38 kHz gives a period of 26315.
    void setCarrierFrequency(double kHz) {
        std::lock_guard lock(captureLock_);
        period_ = usb::suggestedPeriodForFrequency(kHz);
    }

    std::uint16_t suggestedPeriod() {
        std::lock_guard lock(captureLock_);
        return period_;
    }

    void run() {
        link_.runThread([&] { loop(); });
    }

    bool stopAndWait(milliseconds limit) { return link_.stopAndWait(limit); }

private:
    enum class Read { Report, TimedOut, Stopped, Failed };

    // mode_ is stored before the command is sent, and the loop reads it on its next pass; a mode
    // other than these three writes nothing and returns false.
    bool setMode(CaptureModes mode, bool fromThread) {
        mode_ = mode;
        switch (mode) {
        case CMODE_ALIGN: return send(usb::kCmdAlign, fromThread);
        case CMODE_LEARN: return send(usb::kCmdLearn, fromThread);
        case CMODE_IDLE: return send(usb::kCmdIdle, fromThread);
        default: return false;
        }
    }

    // Writes from the thread default to fromThread and are dropped once closing_ is set.
    bool send(std::uint8_t command, bool fromThread = true) {
        std::lock_guard lock(writeMutex_);
        if (fromThread && closing_) return false;
        return write(command);
    }

    // Called under writeMutex_.
    bool write(std::uint8_t command) {
        // Byte 0 stays zero and the command goes in byte 1; only outputLength_ bytes are written,
        // and success means all of them went out.
        std::array<std::uint8_t, kOutputBufferSize> report{};
        report[1] = command;
        try {
            return writer_->write(ByteSpan(report.data(), outputLength_)) == outputLength_;
        } catch (const MessageError&) {
            return false;
        }
    }

    template <class F>
    void post(F&& f) {
        link_.post(std::forward<F>(f));
    }

    // One input report into report_ (cleared first), waiting at most `limit`
    // (none: until the stop).
    Read read(std::optional<milliseconds> limit) {
        const auto deadline = limit ? Clock::now() + *limit : Clock::time_point::max();
        for (;;) {
            if (link_.stopping()) return Read::Stopped;
            milliseconds slice = kReadSlice;
            if (limit) {
                // Rounding up keeps a sub-millisecond remainder from counting as expired; each
                // slice is at most kReadSlice, so a stop is seen within one slice.
                const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
                if (left.count() <= 0) return Read::TimedOut;
                slice = std::min(slice, left);
            }
            // Cleared so that bytes a short report does not fill read as zero.
            report_.fill(0);
            try {
                if (reader_->readInput(report_, slice) > 0) return Read::Report;
            } catch (const MessageError&) {
                return Read::Failed;
            }
        }
    }

    void loop() {
        for (;;) {
            // Only align mode waits with a limit; in the other modes a read waits until a report
            // comes or the thread is stopped.
            const bool aligning = mode_ == CMODE_ALIGN;
            switch (read(aligning ? std::optional(kAlignSilence) : std::nullopt)) {
            case Read::Stopped: return;
            // A failed read reports an abort and ends the thread for good.
            case Read::Failed: post([](NotificationSink& s) { s.captureAbort(); }); return;
            case Read::TimedOut:
                // mode_ is checked again because it may have changed during the wait.
                if (mode_ == CMODE_ALIGN) send(usb::kCmdAlign);
                continue;
            case Read::Report: break;
            }
            switch (report_[1]) {
            case usb::kCaptureComplete:
                // The data request is sent first; a false collect means the thread was stopped,
                // timed out or failed, and the loop ends.
                send(usb::kCmdSendData);
                if (!collect()) return;
                break;
            case usb::kAlignStatus: align(); break;
            default: break;  // the completion notice and anything unknown
            }
        }
    }

    void align() {
        std::optional<usb::AlignmentFilter::Notice> notice;
        {
            std::lock_guard lock(captureLock_);
            // The count is big-endian in bytes 2 and 3 and the flags are in byte 4; update may
            // change period_, which is why it runs under the lock.
            notice = filter_.update(getBE16(&report_[2]), report_[4], nowMs(), period_);
        }
        if (notice) post([&](NotificationSink& s) { s.alignStateChange(notice->frequencyKHz, notice->flags); });
    }

    // False when the capture thread is to end.
    bool collect() {
        collector_.start();
        // Each data report gets up to kDataReportLimit; the loop ends once the collector reports
        // the capture full or out of sequence.
        for (bool over = false; !over;) {
            switch (read(kDataReportLimit)) {
            case Read::Stopped:
            case Read::TimedOut: return false;  // ends without a notice
            case Read::Failed: post([](NotificationSink& s) { s.captureAbort(); }); return false;
            case Read::Report: over = collector_.take(report_); break;
            }
        }
        const usb::DumpFiles files = usb::dumpFiles(store_);
        const LearnSettings settings = usb::learnSettings(store_);
        {
            std::lock_guard lock(captureLock_);
            // With dumping enabled, holding Shift swaps the capture for the reload file; otherwise
            // the capture is written out.
            if (files.enabled) {
                if (shiftDown())
                    reload(files.reload);
                else
                    dump(files.dump);
            }
            // Analysis uses period_ as it stands, possibly taken from a reloaded dump.
            LearnResult r = analyseCapture(ByteSpan(collector_.capture().data(), kRawCaptureSize), period_, settings);
            // A successful result is copied into a task-allocated record for the link; a failed
            // one sends learnError instead.
            KVOCode* record = r.ok() ? platform::taskNew<KVOCode>(r.code) : nullptr;
            if (record) {
                link_.deliver(record);
            } else {
                post([](NotificationSink& s) { s.learnError(); });
            }
        }
        // fromThread is true, so after close() the unit is not put back into learning.
        setMode(CMODE_LEARN, true);
        return true;
    }

    // Called under the capture lock.
    void dump(const std::filesystem::path& file) {
        // The file is a 2-byte little-endian period followed by the raw capture; if the file
        // cannot be opened, nothing is written.
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        if (!out) return;
        std::uint8_t p[2];
        putLE16(p, period_);
        out.write(reinterpret_cast<const char*>(p), 2);
        out.write(reinterpret_cast<const char*>(collector_.capture().data()), kRawCaptureSize);
    }

    // Called under the capture lock. Only a whole dump is taken: part of one
    // would mix two captures.
    void reload(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        if (!in) return;
        // One byte larger than a dump, so a longer file reads kCaptureDumpSize + 1 bytes and is
        // refused; only an exact-size file is loaded.
        Bytes b(kCaptureDumpSize + 1);
        in.read(reinterpret_cast<char*>(b.data()), std::streamsize(b.size()));
        if (std::size_t(in.gcount()) != kCaptureDumpSize) return;
        period_ = getLE16(b.data());
        std::copy_n(b.begin() + 2, kRawCaptureSize, collector_.capture().begin());
    }

    const std::unique_ptr<platform::HidDevice> writer_;
    const std::unique_ptr<platform::HidDevice> reader_;
    const std::size_t outputLength_;
    const desktop::SettingsStore store_;

    std::mutex writeMutex_;  // one output report at a time
    bool closing_ = false;   // under writeMutex_
    std::atomic<int> mode_{CMODE_IDLE};

    CaptureThreadLink link_;

    std::mutex captureLock_;      // the suggested period, the dump and the analysis
    std::uint16_t period_ = 0;
    usb::AlignmentFilter filter_;  // under the capture lock

    // The capture thread's own.
    std::array<std::uint8_t, usb::kInputReportSize> report_{};
    usb::Collector collector_;

};

class UsbCaptureManager final : public CaptureManager {
public:
    // The align command goes out before the thread starts, and the thread's lambda holds its own
    // share of the core.
    explicit UsbCaptureManager(std::shared_ptr<UsbCore> core) : core_(std::move(core)) {
        core_->setMode(CMODE_ALIGN);
        thread_ = std::thread([c = core_] { c->run(); });
    }
    ~UsbCaptureManager() override {
        // close() comes before the stop, so a capture finishing meanwhile cannot re-arm learning.
        core_->close();
        if (core_->stopAndWait(kStopWait))
            thread_.join();
        else
            thread_.detach();  // it keeps its share of the core and ends on its own
    }

    bool setMode(CaptureModes mode) override { return core_->setMode(mode); }
    // Always CMODE_DONTCARE; mode_ is not reported.
    CaptureModes currentMode() const override { return CMODE_DONTCARE; }
    void setCarrierFrequency(double kHz) override { core_->setCarrierFrequency(kHz); }
    std::uint32_t protocolVersion() const override { return kUsbCaptureProtocolVersion; }

private:
    std::shared_ptr<UsbCore> core_;
    std::thread thread_;
};

}  // namespace

std::optional<std::string> probeUsbCaptureUnit(platform::HidBackend& backend) {
    if (auto d = findUnit(backend)) return d->path;
    return std::nullopt;
}

std::unique_ptr<CaptureManager> makeUsbCaptureManager(platform::HidBackend& backend, NotificationSink& sink,
                                                      const desktop::Settings& settings) {
    // Two handles are opened on the same path; an open failure is rethrown as CaptureOpenError
    // carrying the path.
    const auto unit = findUnit(backend);
    if (!unit) throw CaptureOpenError(captureMessages().text(Message(kMsgNoUsbCaptureUnit)));
    std::unique_ptr<platform::HidDevice> writer, reader;
    try {
        writer = backend.open(unit->path);
        reader = backend.open(unit->path);
    } catch (const MessageError& e) {
        throw CaptureOpenError(captureMessages().text(Message(kMsgUsbCaptureCannotOpen, {unit->path}, e.what())));
    }
    // A reported length of 0 falls back to 65, and any length is capped at the 128-byte buffer.
    std::size_t outputLength = unit->outputReportLength ? unit->outputReportLength : kDefaultReportLength;
    outputLength = std::min(outputLength, kOutputBufferSize);
    auto core = std::make_shared<UsbCore>(std::move(writer), std::move(reader), outputLength, sink,
                                          settings.store().path());
    return std::make_unique<UsbCaptureManager>(std::move(core));
}

void setShiftKeyQuery(std::function<bool()> query) {
    std::lock_guard lock(shiftMutex);
    shiftQuery = std::move(query);
}

namespace usb {

// Below 15 kHz, or NaN, gives 0; above 465 kHz is treated as 455; 15 kHz gives 66666, clamped to
// 65500.
std::uint16_t suggestedPeriodForFrequency(double kHz) {
    if (!(kHz >= 15)) return 0;
    if (kHz > 465) kHz = 455;
    const double period = 1000000.0 / kHz;
    return period > 65500 ? 65500 : std::uint16_t(period);
}

void AlignmentFilter::restart(double r) {
    history_[0] = r;
    count_ = 1;
    next_ = 1;
}

double AlignmentFilter::mean() const {
    double sum = 0;
    for (int i = 0; i < count_; ++i) sum += history_[std::size_t(i)];
    return count_ ? sum / count_ : 0;
}

std::optional<AlignmentFilter::Notice> AlignmentFilter::update(std::uint16_t count, std::uint8_t flags,
                                                               std::int64_t now, std::uint16_t& period) {
    // If neither low flag bit is set, the notice is zero frequency with all flags clear.
    if ((flags & 0x03) == 0) return Notice{0, {0, 0, 0, 0}};
    // For example, a count of 65378 gives 6000 / 158 = 37.97 kHz.
    const double r = count == 0 ? 0 : 6000.0 / (65536 - count);
    if (r < 0.1) {
        // A few readings without a count are usual while the remote is
        // moved; only a run of them means the carrier is gone.
        if (misses_ < 3) {
            ++misses_;
            return std::nullopt;
        }
    } else {
        misses_ = 0;
    }
    // Readings more than 500 ms after the last accepted one start a new history and reset the
    // high-reading counter.
    if (!lastAccepted_ || now - *lastAccepted_ > 500) {
        highFrequency_ = 0;
        restart(r);
    } else {
        // The counter rises on each reading above 450 and falls on one below 200; after more than
        // ten, readings between 200 and 300 are dropped.
        if (r > 450)
            ++highFrequency_;
        else if (r < 200 && highFrequency_ != 0)
            --highFrequency_;
        if (highFrequency_ > 10 && r > 200 && r < 300) return std::nullopt;
        if (count_ == 0) {
            restart(r);
        } else if (const double m = mean(); 0.8 * m <= r && r <= 1.2 * m) {
            history_[std::size_t(next_)] = r;
            next_ = (next_ + 1) % int(history_.size());
            count_ = std::min(count_ + 1, int(history_.size()));
        } else {
            restart(r);
        }
    }
    lastAccepted_ = now;
    double f = mean();
    // A mean below 15 reports 0 kHz and clears the period.
    if (f < 15) {
        f = 0;
        period = 0;
    } else {
        if (f > 250) f = r;  // high carriers are shown as read, unsmoothed
        const double p = 1000000.0 / f;
        period = p > 65500 ? 65500 : std::uint16_t(p);
    }
    return Notice{f, {1, 0, 1, 1}};
}

void Collector::start() {
    raw_.fill(0);
    pos_ = 0;
    expected_ = 0;
    outOfSequence_ = false;
}

bool Collector::take(ByteSpan report) {
    // Copied into a full-size buffer, so a short report reads as zeros.
    std::array<std::uint8_t, kInputReportSize> r{};
    std::copy_n(report.begin(), std::min(report.size(), r.size()), r.begin());
    // A non-data report is ignored and collection goes on.
    if (r[1] != kCaptureData) return false;
    if (r[2] != expected_) {
        // A gap in the sequence ends the collection, leaving the capture partly filled.
        outOfSequence_ = true;
        return true;
    }
    // The payload length in byte 3 is bounded by kMaxPayload and by the space left in raw_.
    const std::size_t n = std::min({std::size_t(r[3]), kMaxPayload, raw_.size() - pos_});
    std::copy_n(r.begin() + 4, n, raw_.begin() + std::ptrdiff_t(pos_));
    pos_ += n;
    ++expected_;
    return pos_ == raw_.size();
}

DumpFiles dumpFiles(const desktop::SettingsStore& store) {
    DumpFiles f;
    // Dumping is on only when WriteToDisk holds a nonzero dword.
    f.enabled = readDword(store, kDumpKey, "WriteToDisk", 0) != 0;
    f.dump = pathSetting(store, "DumpFile", "irdata.bin");
    f.reload = pathSetting(store, "ReloadFile", "irdata_in.bin");
    return f;
}

LearnSettings learnSettings(const desktop::SettingsStore& store) {
    LearnSettings s;
    // Each field keeps its default when its value is absent or not a dword.
    s.tolerance = readDword(store, kLearnKey, "Tolerance", s.tolerance);
    s.lowFreqTolerance = readDword(store, kLearnKey, "LowFreqTolerance", s.lowFreqTolerance);
    s.neverMatch = readDword(store, kLearnKey, "NeverMatch", s.neverMatch);
    return s;
}

}  // namespace usb
}  // namespace kv::capture
