// A serial family device on the far end of a pseudo-terminal.
//
// It is written from the wire protocol alone: the command byte and its echo,
// the host's ACK, then (for the commands that carry data) the length, its
// echo and blocks of up to 128 bytes answered by ACK or NAK. It checks what
// a real device depends on: the data phase must come at the speed the
// command byte asked for (the master end reports the speed the host set on
// the terminal), and a command byte is only heard at 4800 baud. What the
// host sends is stored (in memory, and under --state DIR across runs) and
// given back by the matching receive command; sim/README.md lists them.
#include "PtyPort.h"
#include "Simulator.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace kv::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t SOH = 0x01, ACK = 0x06, NAK = 0x15, STRAY = 0x55;
constexpr int kIdleGapMs = 1000;     // silence that ends an exchange the host gave up
constexpr int kByteGapMs = 100;      // a lone byte followed by this much silence is a new command
constexpr int kMaxResends = 20;      // the device gives up on a block the host keeps refusing

struct Unplugged {};  // the unplug fault fired

bool deviceSends(int cmd) { return (cmd >= 3 && cmd <= 10) || cmd == 17 || cmd == 30; }
bool hostSends(int cmd) { return (cmd >= 14 && cmd <= 16) || (cmd >= 36 && cmd <= 38); }
bool knownCommand(int cmd) { return deviceSends(cmd) || hostSends(cmd); }

std::string defaultModel(int type) {
    if (type == 19) return "MZA1";
    if (type == 20) return "K2210";
    return "Device " + std::to_string(type);
}

class SerialSimulator : public Simulator {
public:
    explicit SerialSimulator(const Options& o) : o_(o) {}
    ~SerialSimulator() override { stop(); }

    void start() override {
        port_.open(o_.serialLink);
        loadState();
        thread_ = std::thread([this] { run(); });
    }

    void stop() override {
        if (thread_.joinable()) {
            port_.requestStop();
            thread_.join();
        }
        port_.unplug();
    }

    std::string announcement() const override {
        return "serial " + port_.path();
    }

private:
    // --- the wire ---------------------------------------------------------

    std::optional<std::uint8_t> readByte(int timeoutMs) { return port_.readByte(timeoutMs); }
    bool readBytes(std::uint8_t* out, std::size_t n, int timeoutMs) { return port_.readBytes(out, n, timeoutMs); }

    // Sends to the host, counting every byte for the silence and unplug
    // faults.
    void send(const std::uint8_t* data, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            if (o_.faults.unplugAfter >= 0 && sent_ >= o_.faults.unplugAfter) {
                log("unplugged after %ld bytes", sent_);
                unplug();
                throw Unplugged{};
            }
            if (o_.faults.silentAfter >= 0 && sent_ >= o_.faults.silentAfter) return;
            port_.writeByte(data[i]);
            ++sent_;
        }
    }
    void send(const Bytes& b) { send(b.data(), b.size()); }
    void sendByte(std::uint8_t b) { send(&b, 1); }

    int hostBaud() const { return port_.hostBaud(); }

    // Reads and drops bytes until the host has been quiet for a while.
    void drainUntilIdle() {
        while (readByte(kIdleGapMs)) {
        }
    }

    void unplug() { port_.unplug(); }

    template <class... A>
    void log(const char* format, A... args) {
        if (!o_.verbose) return;
        std::fprintf(stderr, "serial: ");
        if constexpr (sizeof...(A) == 0)
            std::fputs(format, stderr);
        else
            std::fprintf(stderr, format, args...);
        std::fprintf(stderr, "\n");
    }

    // --- the device -------------------------------------------------------

    void run() {
        try {
            std::optional<std::uint8_t> next;
            for (;;) {
                const std::uint8_t byte = next ? *next : *readByte(-1);
                next = command(byte);
            }
        } catch (const Stopped&) {
        } catch (const Unplugged&) {
        }
    }

    // One exchange opened by `byte`; returns a byte that turned out to be
    // the next command (after a bare command), if any.
    std::optional<std::uint8_t> command(std::uint8_t byte) {
        const int cmd = byte & 0x3F;
        if (hostBaud() != 4800) {
            log("byte 0x%02X at %d baud not heard", byte, hostBaud());
            return std::nullopt;
        }
        if (!knownCommand(cmd)) {
            log("byte 0x%02X is no command", byte);
            return std::nullopt;
        }
        sendByte(o_.faults.wrongEcho ? std::uint8_t((byte & 0xC0) | ((cmd + 1) & 0x3F)) : byte);
        const auto ack = readByte(kIdleGapMs);
        if (!ack) return std::nullopt;
        if (*ack != ACK) return knownCommand(*ack & 0x3F) ? ack : std::nullopt;

        const int bits = byte & 0xC0;
        const int wanted = bits == 0xC0 ? 57600 : bits == 0x40 ? 19200 : 4800;
        if (hostBaud() != wanted) {
            // A device at the other speed hears only noise: nothing happens.
            log("command %d: data phase at %d baud, expected %d: ignored", cmd, hostBaud(), wanted);
            drainUntilIdle();
            return std::nullopt;
        }
        log("command %d at %d baud", cmd, wanted);
        if (deviceSends(cmd)) return sendData(cmd);
        return receiveData(cmd);
    }

    // The device sends its data for `cmd`.
    std::optional<std::uint8_t> sendData(int cmd) {
        const Bytes data = contentFor(cmd);
        const std::size_t length = data.size();
        send({std::uint8_t(length), std::uint8_t(length >> 8), 0, 0});
        if (length == 0) return std::nullopt;
        const auto first = readByte(kIdleGapMs);
        if (!first) return std::nullopt;
        const auto second = readByte(kByteGapMs);
        if (!second) return knownCommand(*first & 0x3F) ? first : std::nullopt;  // it was a bare command
        if (*first != std::uint8_t(length) || *second != std::uint8_t(length >> 8)) {
            log("wrong length echo");
            drainUntilIdle();
            return std::nullopt;
        }
        const std::size_t blocks = (length + 127) / 128;
        for (std::size_t k = 1; k <= blocks; ++k) {
            const std::size_t offset = (k - 1) * 128, size = std::min<std::size_t>(128, length - offset);
            int bad = o_.badChecksum;
            for (int attempt = 0;; ++attempt) {
                if (attempt > kMaxResends) return std::nullopt;
                Bytes frame{SOH, std::uint8_t(k), std::uint8_t(~k)};
                std::uint8_t sum = 0;
                for (std::size_t i = 0; i < size; ++i) frame.push_back(data[offset + i]), sum += data[offset + i];
                frame.push_back(bad > 0 ? std::uint8_t(sum + 1) : sum);
                if (bad > 0) --bad;
                send(frame);
                const auto reply = readByte(kIdleGapMs);
                if (!reply) return std::nullopt;
                if (*reply == ACK) break;
                if (*reply != NAK) {
                    log("block %zu answered 0x%02X", k, *reply);
                    drainUntilIdle();
                    return std::nullopt;
                }
            }
        }
        log("sent %zu bytes", length);
        return std::nullopt;
    }

    // The host sends data for `cmd`.
    std::optional<std::uint8_t> receiveData(int cmd) {
        std::uint8_t header[4];
        const auto first = readByte(kIdleGapMs);
        if (!first) return std::nullopt;
        header[0] = *first;
        if (!readBytes(header + 1, 3, kByteGapMs)) return knownCommand(*first & 0x3F) ? first : std::nullopt;
        const std::size_t length = std::size_t(header[0] | (header[1] << 8));
        const int parameter = header[2] | (header[3] << 8);
        if (o_.echoDelayMs > 0 && readByte(o_.echoDelayMs)) {
            // The host does not wait for the echo: it is not talking to us.
            drainUntilIdle();
            return std::nullopt;
        }
        send({header[0], header[1]});
        Bytes data;
        const std::size_t blocks = (length + 127) / 128;
        for (std::size_t k = 1; k <= blocks; ++k) {
            const std::size_t size = std::min<std::size_t>(128, length - data.size());
            int naks = o_.faults.naks;
            for (;;) {
                std::uint8_t frame[128 + 4];
                if (!readBytes(frame, size + 4, kIdleGapMs)) return std::nullopt;
                std::uint8_t sum = 0;
                for (std::size_t i = 0; i < size; ++i) sum += frame[3 + i];
                if (frame[0] != SOH || frame[1] != std::uint8_t(k) || frame[2] != std::uint8_t(~k)) {
                    log("block %zu: bad header", k);
                    drainUntilIdle();
                    return std::nullopt;
                }
                if (o_.faults.strayByte) {
                    sendByte(STRAY);
                    drainUntilIdle();
                    return std::nullopt;
                }
                if (frame[3 + size] != sum || naks > 0) {
                    if (frame[3 + size] == sum) --naks;
                    sendByte(NAK);
                    continue;
                }
                data.insert(data.end(), frame + 3, frame + 3 + size);
                sendByte(ACK);
                break;
            }
        }
        store(keyFor(cmd, parameter), data);
        log("stored %zu bytes of command %d, parameter %d", length, cmd, parameter);
        return std::nullopt;
    }

    // --- what the device keeps --------------------------------------------

    static std::string keyFor(int cmd, int parameter) {
        switch (cmd) {
        case 14: return "bank1";
        case 15: return "bank" + std::to_string(parameter);
        case 16: return "sysinfo";
        case 36: return "options";
        case 37: return "firmware-start";
        default: return "show";
        }
    }

    Bytes contentFor(int cmd) {
        if (cmd == 17) return identification();
        const std::string key = cmd == 30 ? "sysinfo" : "bank" + std::to_string(cmd - 3);
        auto it = stored_.find(key);
        return it == stored_.end() ? Bytes{} : it->second;
    }

    Bytes identification() const {
        Bytes b{0x88, 0x88, std::uint8_t(o_.serialType), std::uint8_t(o_.serialType >> 8), 0, 0};
        b.push_back(std::uint8_t(((o_.firmwareMinor / 10) << 4) | (o_.firmwareMinor % 10)));
        b.push_back(std::uint8_t(o_.firmwareMajor));
        const std::string model = o_.model.empty() ? defaultModel(o_.serialType) : o_.model;
        for (const std::string* name : {&o_.maker, &model}) {
            const std::size_t n = std::min<std::size_t>(name->size(), 255);
            b.push_back(std::uint8_t(n));
            b.insert(b.end(), name->begin(), name->begin() + long(n));
        }
        const int version = o_.firmwareMajor * 100 + o_.firmwareMinor;
        b.push_back(std::uint8_t(version));
        b.push_back(std::uint8_t(version >> 8));
        for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(o_.deviceValue >> (8 * i)));
        return b;
    }

    void loadState() {
        if (o_.stateDir.empty()) return;
        std::error_code ec;
        std::filesystem::create_directories(o_.stateDir, ec);
        for (const auto& entry : std::filesystem::directory_iterator(o_.stateDir, ec)) {
            const auto path = entry.path();
            if (path.extension() != ".bin") continue;
            std::ifstream in(path, std::ios::binary);
            stored_[path.stem().string()] = Bytes(std::istreambuf_iterator<char>(in), {});
        }
    }

    void store(const std::string& key, const Bytes& data) {
        stored_[key] = data;
        if (o_.stateDir.empty()) return;
        const auto path = std::filesystem::path(o_.stateDir) / (key + ".bin");
        const auto temp = std::filesystem::path(o_.stateDir) / (key + ".bin.new");
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        }
        std::error_code ec;
        std::filesystem::rename(temp, path, ec);
    }

    Options o_;
    PtyPort port_;
    std::thread thread_;
    long sent_ = 0;
    std::map<std::string, Bytes> stored_;
};

}  // namespace

std::unique_ptr<Simulator> makeSerialSimulator(const Options& options) {
    return std::make_unique<SerialSimulator>(options);
}

}  // namespace kv::sim
