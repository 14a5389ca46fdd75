// The simulated serial capture unit on the far end of a pseudo-terminal of
// its own, written from its description in sim/README.md.
//
// --press-after MS after a host opened the port, and after each code it delivered (up
// to --presses), it announces a learned code (or, with the learn-failed
// fault, a failed learn) and then serves the code block of --learn-code
// through the command-31 transfer: the command byte is heard only at 4800
// baud, and the rest of the transfer must come at the speed its high bits
// ask for (the master end reports the speed the host set).
#include "HidCaptureUnit.h"
#include "PtyPort.h"
#include "Simulator.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace kv::sim {
namespace {

constexpr std::uint8_t SOH = 0x01, ACK = 0x06, NAK = 0x15;
constexpr int kReplyWaitMs = 2000;  // how long the unit waits for the host within a transfer
constexpr int kMaxResends = 20;

struct Unplugged {};

// The 3-byte form of a duration in ticks: the reload of a 16-bit up-counter
// (65536 - low 16 bits, 0xFFFF for 0), then the overflow byte.
void putDuration(Bytes& b, std::uint32_t ticks) {
    const std::uint32_t w = ticks & 0xFFFF;
    const std::uint16_t reload = w == 0 ? 0xFFFF : std::uint16_t(65536 - w);
    b.push_back(std::uint8_t(reload));
    b.push_back(std::uint8_t(reload >> 8));
    b.push_back(std::uint8_t(ticks >> 16));
}

// The code block the unit's firmware makes of a code: little-endian mark,
// carrier count, the table of distinct durations and the 1-based sequence.
Bytes codeBlock(const LearnCode& c, double carrierKHz) {
    std::vector<std::uint32_t> table;
    Bytes sequence;
    auto index = [&](std::uint32_t us) {
        const std::uint32_t ticks = 2 * us;
        for (std::size_t i = 0; i < table.size(); ++i)
            if (table[i] == ticks) return std::uint8_t(i + 1);
        table.push_back(ticks);
        return std::uint8_t(table.size());
    };
    for (auto v : c.once) sequence.push_back(index(v));
    for (auto v : c.repeat) sequence.push_back(index(v));
    Bytes b{1, 2, 3, 4};
    const std::uint16_t count = carrierCount(carrierKHz);
    b.push_back(std::uint8_t(count));
    b.push_back(std::uint8_t(count >> 8));
    b.push_back(std::uint8_t(table.size()));
    b.push_back(std::uint8_t(c.once.size()));
    b.push_back(std::uint8_t(c.once.size() >> 8));
    b.push_back(std::uint8_t(c.repeat.size()));
    b.push_back(std::uint8_t(c.repeat.size() >> 8));
    b.push_back(std::uint8_t(c.minRepeat));
    b.push_back(c.repeat.empty() ? 0 : 1);  // sustain
    b.push_back(0);                         // reserved
    b.push_back(0);
    for (auto t : table) putDuration(b, t);
    b.insert(b.end(), sequence.begin(), sequence.end());
    return b;
}

class SerialCaptureUnit final : public Simulator {
public:
    explicit SerialCaptureUnit(const Options& o) : o_(o) {
        for (const auto& code : o.learnCodes) blocks_.push_back(codeBlock(parseLearnCode(code), o.carrierKHz));
    }
    ~SerialCaptureUnit() override { stop(); }

    void start() override {
        port_.open();
        port_.markLineUnset();
        if (!o_.stateDir.empty()) std::filesystem::create_directories(o_.stateDir);
        thread_ = std::thread([this] { run(); });
    }

    void stop() override {
        if (thread_.joinable()) {
            port_.requestStop();
            thread_.join();
        }
        port_.unplug();
    }

    std::string announcement() const override { return "serial-capture " + port_.path(); }

private:
    // --- the wire ---------------------------------------------------------

    std::optional<std::uint8_t> readByte(int timeoutMs) { return port_.readByte(timeoutMs); }
    void send(const Bytes& b) {
        for (std::uint8_t byte : b) port_.writeByte(byte);
    }
    int hostBaud() const { return port_.hostBaud(); }

    // Waits `ms`, dropping whatever the host sends meanwhile.
    void idle(long ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
            if (left <= 0) return;
            readByte(int(left));
        }
    }

    void unplug() { port_.unplug(); }

    void log(const std::string& line) {
        if (o_.verbose) std::fprintf(stderr, "serial-capture: %s\n", line.c_str());
        if (!o_.stateDir.empty()) std::ofstream(std::filesystem::path(o_.stateDir) / "serial-capture.log", std::ios::app) << line << "\n";
    }

    // --- the unit ---------------------------------------------------------

    void run() {
        try {
            // The button clock starts when a host has opened the port: a code
            // announced before that would be thrown away by the host's purge
            // on opening, and a test could not know when to open.
            while (!port_.hostHasSetUp()) readByte(5);
            log("host opened the port");
            long presses = o_.presses;
            long made = 0;
            for (;;) {
                if (o_.pressAfterMs < 0 || presses == 0) {
                    idle(1L << 30);
                    continue;
                }
                idle(o_.pressAfterMs);
                if (presses > 0) --presses;
                if (o_.captureFault.kind == Options::CaptureFault::Unplug) {
                    log("unplugged");
                    unplug();
                    return;
                }
                const auto& fault = o_.captureFault;
                const bool failed = fault.kind == Options::CaptureFault::LearnFailed &&
                                    (fault.failedPress == 0 || fault.failedPress == made + 1);
                const Bytes& block = blocks_[std::size_t(made) % blocks_.size()];
                ++made;
                Bytes announcement{0x3C, 0xF0, 0, std::uint8_t(failed ? 2 : 1), 0, 0, 0, 0, 0, 0, 0, 0};
                log(failed ? "announce failed learn" : "announce code");
                send(announcement);
                if (!failed) serve(block);
            }
        } catch (const Stopped&) {
        } catch (const Unplugged&) {
        }
    }

    // One command-31 transfer of the code block.
    void serve(const Bytes& block) {
        const auto command = readByte(kReplyWaitMs);
        if (!command) return log("no command");
        char text[64];
        std::snprintf(text, sizeof text, "command 0x%02X at %d baud", *command, hostBaud());
        log(text);
        if ((*command & 0x3F) != 31 || hostBaud() != 4800) return;
        send({*command});
        const int bits = *command & 0xC0;
        const int wanted = bits == 0xC0 ? 57600 : bits == 0x40 ? 19200 : 4800;
        const auto ack = readByte(kReplyWaitMs);
        if (!ack || *ack != ACK || hostBaud() != wanted) {
            log("no ACK at " + std::to_string(wanted) + " baud");
            return;
        }
        log("transfer at " + std::to_string(wanted) + " baud");
        const std::size_t length = block.size();
        send({std::uint8_t(length), std::uint8_t(length >> 8), 0, 0});
        const auto e0 = readByte(kReplyWaitMs);
        const auto e1 = e0 ? readByte(kReplyWaitMs) : std::nullopt;
        if (!e1 || *e0 != std::uint8_t(length) || *e1 != std::uint8_t(length >> 8)) return log("wrong length echo");
        const std::size_t blocks = (length + 127) / 128;
        for (std::size_t k = 1; k <= blocks; ++k) {
            const std::size_t offset = (k - 1) * 128, size = std::min<std::size_t>(128, length - offset);
            int bad = o_.captureFault.kind == Options::CaptureFault::BadSum ? o_.captureFault.badSums : 0;
            for (int attempt = 0;; ++attempt) {
                if (attempt > kMaxResends) return log("gave up");
                Bytes frame{SOH, std::uint8_t(k), std::uint8_t(255 - (k % 256))};
                std::uint8_t sum = 0;
                for (std::size_t i = 0; i < size; ++i) frame.push_back(block[offset + i]), sum += block[offset + i];
                frame.push_back(bad > 0 ? std::uint8_t(sum + 1) : sum);
                if (bad > 0) --bad;
                send(frame);
                const auto reply = readByte(kReplyWaitMs);
                if (reply && *reply == ACK) break;
                if (!reply || *reply != NAK) return log("block " + std::to_string(k) + " not answered");
            }
        }
        log("delivered " + std::to_string(length) + " bytes");
    }

    const Options o_;
    std::vector<Bytes> blocks_;  // per --learn-code
    PtyPort port_;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<Simulator> makeSerialCaptureUnit(const Options& options) {
    return std::make_unique<SerialCaptureUnit>(options);
}

}  // namespace kv::sim
