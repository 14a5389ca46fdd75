/*
 * Runs a serial capture unit on a background thread and turns its announced transfers into
 * learned-code records. makeSerialCaptureManager opens the port and builds a SerialCore, shared by
 * the manager and the thread it starts. The thread waits for an announcement header; on a transfer
 * announcement it pulls the code with the block protocol of serial::transferCode, converts it with
 * convertCodeBlock and hands the record to the sink through CaptureThreadLink. The manager's
 * destructor asks the thread to stop, then joins it, or detaches it when it has not ended within
 * kStopWait.
 */
#include "CaptureThreadLink.h"
#include "capture/SerialCaptureManager.h"

#include "capture/Messages.h"

#include "base/MessageError.h"
#include "desktop/CommPorts.h"
#include "desktop/Settings.h"
#include "desktop/SettingsStore.h"
#include "platform/SerialPort.h"
#include "platform/TaskAllocator.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kv::capture {

using std::chrono::milliseconds;

namespace {

// SOH starts each data block, ACK and NAK accept or reject it; kMark0 and kMark1 must be the first
// two bytes of an announcement.
constexpr std::uint8_t SOH = 0x01, ACK = 0x06, NAK = 0x15;
constexpr std::uint8_t kMark0 = 0x3C, kMark1 = 0xF0;
// A block is read at most this many times before the transfer gives up.
constexpr int kSumTries = 6;
constexpr milliseconds kListenSlice{100};  // how soon the capture thread sees a stop
constexpr milliseconds kGarbagePause{100};
constexpr milliseconds kSpeedSettle{10};
// How long the manager's destructor waits for the capture thread before letting it go.
constexpr milliseconds kStopWait{10000};

// Read and write time-outs of a call moving `n` bytes: 10 ms a byte and
// three seconds.
milliseconds callTimeout(std::size_t n) { return milliseconds(3000 + 10 * long(n)); }

std::size_t readSome(platform::ByteLine& line, std::uint8_t* p, std::size_t n) {
    // Each call gets its own time-outs, sized to its byte count: 128 bytes allow 3000 + 1280 =
    // 4280 ms.
    line.setTimeouts(callTimeout(n), callTimeout(n));
    return line.read(p, n);
}

bool writeAll(platform::ByteLine& line, const std::uint8_t* p, std::size_t n) {
    line.setTimeouts(callTimeout(n), callTimeout(n));
    return line.write(p, n) == n;
}

bool writeByte(platform::ByteLine& line, std::uint8_t b) { return writeAll(line, &b, 1); }

void changeSpeed(platform::ByteLine& line, int baud) {
    // The pauses either side of the speed change let the line settle.
    line.pause(kSpeedSettle);
    line.setSpeed(baud);
    line.pause(kSpeedSettle);
}

class SerialCore {
public:
    // The settings are loaded from the given file, so the thread does not share the caller's
    // Settings object.
    SerialCore(std::unique_ptr<platform::SerialPort> port, NotificationSink& sink, std::filesystem::path settingsFile)
        : port_(std::move(port)), store_(std::move(settingsFile)), settings_(store_, "Nivex"), link_(sink) {}

    void run() {
        // runThread announces the end even if loop throws; only MessageError is turned into a
        // captureAbort notice.
        link_.runThread([&] {
            try {
                loop();
            } catch (const MessageError&) {
                // The port refused a speed change: the unit can no longer be
                // talked to reliably.
                post([](NotificationSink& s) { s.captureAbort(); });
            }
        });
    }

    bool stopAndWait(milliseconds limit) { return link_.stopAndWait(limit); }

private:
    template <class F>
    void post(F&& f) {
        // Through the link, so nothing reaches the sink once the owner stopped the thread or let
        // the sink go.
        link_.post(std::forward<F>(f));
    }

    // Waits for the first byte of something from the unit; false on stop or
    // when the line went away.
    bool listen(std::uint8_t& first) {
        for (;;) {
            if (link_.stopping()) return false;
            // Short slices let a stop request be seen within about kListenSlice.
            port_->setTimeouts(kListenSlice, kListenSlice);
            if (port_->read(&first, 1) == 1) return true;
            if (port_->hungUp()) {
                // The adapter or the unit went away: nothing more will come.
                post([](NotificationSink& s) { s.captureAbort(); });
                return false;
            }
        }
    }

    void loop() {
        for (;;) {
            std::uint8_t header[serial::kAnnouncementSize];
            if (!listen(header[0])) return;
            const std::size_t got = 1 + readSome(*port_, header + 1, sizeof header - 1);
            // A short header or one without the two marks is noise: pausing and then purging drops
            // the rest of it, so the next listen starts on fresh bytes.
            if (got < sizeof header || header[0] != kMark0 || header[1] != kMark1) {
                port_->pause(kGarbagePause);
                port_->purge();
                continue;
            }
            const std::uint8_t subCode = header[2], type = header[3];
            // Type 1 announces a code to fetch; type 2 with sub-code 0 or 1 reports a failed
            // learn; any other header is ignored.
            if (type == 1) {
                // Leftover bytes are dropped so the first byte read after the command is the
                // unit's reply.
                port_->purge();
                post([](NotificationSink& s) { s.transferProgress(0); });
                fetch();
            } else if (type == 2 && subCode <= 1) {
                post([](NotificationSink& s) { s.learnError(); });
            }
        }
    }

    void fetch() {
        Bytes buffer;
        const int length = serial::transferCode(*port_, desktop::highSpeedSetting(settings_), buffer,
                                                [&](int percent) { post([&](NotificationSink& s) { s.transferProgress(percent); }); });
        std::optional<KVOCode> code;
        if (length > 0) code = serial::convertCodeBlock(ByteSpan(buffer.data(), std::size_t(length)));
        KVOCode* record = code ? platform::taskNew<KVOCode>(*code) : nullptr;
        // A failed transfer (no positive length), a block convertCodeBlock refuses, or an
        // allocation that gave null all end as a learnError notice.
        if (!record) {
            post([](NotificationSink& s) { s.learnError(); });
            return;
        }
        // The link frees the record when the sink can no longer be reached.
        link_.deliver(record);
    }

    const std::unique_ptr<platform::SerialPort> port_;
    desktop::SettingsStore store_;  // read only; Settings wants it mutable
    const desktop::Settings settings_;
    CaptureThreadLink link_;
};

class SerialCaptureManager final : public CaptureManager {
public:
    explicit SerialCaptureManager(std::shared_ptr<SerialCore> core) : core_(std::move(core)) {
        // The thread holds its own copy of the core, so a detached thread keeps the port and link
        // alive after the manager is gone.
        thread_ = std::thread([c = core_] { c->run(); });
    }
    ~SerialCaptureManager() override {
        if (core_->stopAndWait(kStopWait))
            thread_.join();
        else
            thread_.detach();  // it keeps its share of the core and ends on its own
    }

    // The serial unit takes no mode, carrier or version: setMode's false makes Capture::SetMode
    // answer E_NOTIMPL, and the version reads as 0.
    bool setMode(CaptureModes) override { return false; }
    CaptureModes currentMode() const override { return CMODE_DONTCARE; }
    void setCarrierFrequency(double) override {}
    std::uint32_t protocolVersion() const override { return 0; }

private:
    std::shared_ptr<SerialCore> core_;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<CaptureManager> makeSerialCaptureManager(const desktop::Settings& settings, NotificationSink& sink) {
    const int port = desktop::lastComPort(settings);
    const std::string path = desktop::comPortDevicePath(settings, port);
    std::unique_ptr<platform::SerialPort> line;
    try {
        line = platform::SerialPort::open(path);
    } catch (const MessageError& e) {
        throw CaptureOpenError(captureMessages().text(
            Message(kMsgCapturePortCannotOpen, {desktop::comPortName(port), path}, e.what())));
    }
    auto core = std::make_shared<SerialCore>(std::move(line), sink, settings.store().path());
    return std::make_unique<SerialCaptureManager>(std::move(core));
}

namespace serial {

// The speed bits ride above the command in the command byte; transferCode checks only the reply's
// low six bits against kCodeCommand.
TransferSpeed transferSpeed(std::uint32_t highSpeed) {
    switch (highSpeed) {
    case 1: return {std::uint8_t(kCodeCommand + 0xC0), 57600};
    case 2: return {std::uint8_t(kCodeCommand + 0x40), 19200};
    default: return {kCodeCommand, 4800};
    }
}

namespace {

// Rounds up to whole 128-byte blocks: 300 bytes need 3.
int blocksOf(std::size_t length) { return int((length + 127) / 128); }

// The transfer after the command byte was answered and the speed set.
int transferBody(platform::ByteLine& line, Bytes& buffer, const std::function<void(int)>& progress) {
    // After the ACK the unit sends a four-byte head whose first two bytes are the little-endian
    // length; those two bytes are echoed back before any block comes.
    if (!writeByte(line, ACK)) return kTransferShortRead;
    std::uint8_t head[4];
    if (readSome(line, head, 4) != 4) return kTransferShortRead;
    const std::size_t length = getLE16(head);
    if (length == 0) return kTransferEmpty;
    if (!writeAll(line, head, 2)) return kTransferShortRead;
    // Checked after the echo, so an oversized code is refused only once the length was
    // acknowledged.
    if (length > kTransferBufferSize) return kTransferTooLong;

    const int blocks = blocksOf(length);
    for (int b = 1; b <= blocks; ++b) {
        // Reported before each block: with 3 blocks the values are 33, 66 and 100.
        progress(b * 100 / blocks);
        const std::size_t offset = std::size_t(b - 1) * 128;
        const std::size_t size = std::min<std::size_t>(128, length - offset);
        // Block numbers start at 1 and wrap at 256; each is followed by its complement, 255 -
        // number.
        const std::uint8_t number = std::uint8_t(b % 256);
        for (int attempt = 1;; ++attempt) {
            std::uint8_t start, n, complement, sum;
            if (readSome(line, &start, 1) != 1) return kTransferShortRead;
            if (start != SOH) return kTransferNoBlockStart;
            if (readSome(line, &n, 1) != 1) return kTransferShortRead;
            if (n != number) return kTransferBlockNumber;
            if (readSome(line, &complement, 1) != 1) return kTransferShortRead;
            if (std::uint8_t(255 - complement) != number) return kTransferBlockNumber;
            if (readSome(line, buffer.data() + offset, size) != size) return kTransferShortRead;
            if (readSome(line, &sum, 1) != 1) return kTransferShortRead;
            // The checksum is the byte sum of the block modulo 256.
            std::uint8_t mine = 0;
            for (std::size_t i = 0; i < size; ++i) mine = std::uint8_t(mine + buffer[offset + i]);
            if (mine == sum) {
                if (!writeByte(line, ACK)) return kTransferShortRead;
                break;
            }
            if (attempt == kSumTries) return kTransferBadSums;
            // NAK asks the unit to send the same block again.
            if (!writeByte(line, NAK)) return kTransferShortRead;
        }
    }
    // fetch takes only a positive result as data.
    return int(length);
}

}  // namespace

int transferCode(platform::ByteLine& line, std::uint32_t highSpeed, Bytes& buffer,
                 const std::function<void(int)>& progress) {
    // The zeroed full-size buffer lets every block land at its own offset without resizing.
    buffer.assign(kTransferBufferSize, 0);
    const TransferSpeed speed = transferSpeed(highSpeed);
    if (!writeByte(line, speed.command)) return kTransferNoReply;
    std::uint8_t reply;
    if (readSome(line, &reply, 1) != 1) return kTransferNoReply;
    if ((reply & 0x3F) != kCodeCommand) return kTransferWrongReply;
    // At 4800 baud no speed change is needed, so there is nothing to restore.
    if (speed.baud == 4800) return transferBody(line, buffer, progress);

    // Its destructor runs on every exit once it exists, a throw from either speed change included,
    // and puts the line back to 4800 baud.
    struct BackTo4800 {
        platform::ByteLine& line;
        ~BackTo4800() {
            try {
                changeSpeed(line, 4800);
            } catch (const MessageError&) {
                // Nothing better to do: the next transfer tries again.
            }
        }
    } restore{line};
    changeSpeed(line, speed.baud);
    return transferBody(line, buffer, progress);
}

// b == 0 gives 0 and any b below 65144 gives 65500. Otherwise 65536 - b counts of about 166.67 ns
// make one period, and the period is rounded to the nearest 0.1 kHz: b = 65376 gives 160 counts,
// 26667 ns, 37.4995 kHz, rounded to 37.5 kHz, returning 26666.
std::int32_t periodFromCarrierCount(std::uint16_t b) {
    if (b == 0) return 0;
    if (b < 65144) return 65500;
    // The unit counts a 6 MHz clock over one carrier period.
    const auto e = std::int32_t((65536 - b) * 166.66667 + 0.5);
    const double kHz = 1000000.0 / e;
    const double rounded = std::floor(10 * kHz + 0.5) * 0.1;
    return std::int32_t(1000000.0 / rounded);
}

std::optional<KVOCode> convertCodeBlock(ByteSpan block) {
    // The first four bytes give the byte order of the 16-bit fields: 1, 2, 3, 4 for little-endian,
    // 4, 3, 2, 1 for big-endian.
    constexpr std::uint8_t little[] = {1, 2, 3, 4}, big[] = {4, 3, 2, 1};
    if (block.size() < 4) return std::nullopt;
    const bool isLittle = std::equal(block.begin(), block.begin() + 4, little);
    if (!isLittle && !std::equal(block.begin(), block.begin() + 4, big)) return std::nullopt;
    // The code data starts at byte 15 or 17 by byte order; the two bytes just before it become
    // reserved_1 and reserved_2.
    const std::size_t dataAt = isLittle ? 15 : 17;
    if (block.size() < dataAt) return std::nullopt;
    auto u16 = [&](std::size_t at) { return isLittle ? getLE16(&block[at]) : getBE16(&block[at]); };
    const std::uint16_t carrier = u16(4);
    const std::uint8_t durations = block[6];
    const std::uint16_t repeatStart = u16(7), repeatLength = u16(9);
    // Each duration takes three bytes and each item one: 5 durations, start 2 and length 8 give 15
    // + 10 = 25 bytes.
    const std::size_t length = 3 * std::size_t(durations) + repeatStart + repeatLength;
    // The code must fit var_data and the bytes after the header, or the block is refused.
    if (length > kVarDataSize || length > block.size() - dataAt) return std::nullopt;

    KVOCode c;
    c.period = periodFromCarrierCount(carrier);
    c.num_of_cat = durations;
    c.repeat_start = std::int16_t(repeatStart);
    c.repeat_length = std::int16_t(repeatLength);
    c.min_repeat = block[11];
    c.sustain = block[12];
    c.duty_cycle = 50;
    c.reserved_1 = block[dataAt - 2];
    c.reserved_2 = block[dataAt - 1];
    c.setFunction(kLearnedCodeName);
    // Only the used bytes are copied; the rest of var_data keeps its default.
    std::copy_n(block.begin() + std::ptrdiff_t(dataAt), length, c.var_data.begin());
    return c;
}

}  // namespace serial
}  // namespace kv::capture
