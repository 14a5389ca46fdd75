/*
 * Talks to a device over a serial byte line through a fixed exchange. The command byte goes out
 * and its echo is checked. The line then optionally switches to a higher baud rate, an ACK is
 * sent, and a data phase moves a length header followed by numbered blocks. Each block carries a
 * one-byte sum and is retried on NAK. exchange wraps every exchange on a worker and puts the port
 * back to 4800 baud however it ends. Failures become LinkError codes, which linkErrorMessage turns
 * into texts. The same file parses identification blocks, lists which COM ports exist and tests
 * one port by identifying its device.
 */
#include "comms/SerialLink.h"

#include "base/Cp1252.h"
#include "base/Progress.h"
#include "desktop/CommPorts.h"
#include "desktop/ProcessRegistry.h"
#include "desktop/Settings.h"

#include <cstdio>

namespace kv::comms {
namespace {

using std::chrono::milliseconds;

// Pause taken both before and after each baud change.
constexpr milliseconds kSpeedSettle{10};
constexpr int kIdleBaud = 4800;
// The first little-endian word of every identification block.
constexpr std::uint16_t kIdentMagic = 0x8888;
// When this bit is set in the device type, the device is running its loader.
constexpr std::uint16_t kLoaderBit = 0x8000;

// Device types whose identification must be complete: names, firmware version and device value.
bool acceptedType(std::uint16_t type) {
    switch (type) {
    case 4: case 7: case 9: case 10: case 11: case 12: case 16: case 17: case 19: case 20: case 21: return true;
    default: return false;
    }
}

// Needs the loader bit, then checks the rest against the loader list. 0x8007 passes, while 0x8004
// fails because 4 is not in that list. 0x0007 fails for lack of the bit.
bool acceptedLoaderType(std::uint16_t type) {
    if (!(type & kLoaderBit)) return false;
    const int t = type & ~kLoaderBit;
    return t == 7 || (t >= 9 && t <= 12) || t == 16 || t == 17 || (t >= 19 && t <= 21);
}

MessageError unknownType(std::string cause = {}) {
    return MessageError(commsMessages(), Message(kMsgUnknownDeviceType, {}, std::move(cause)));
}

std::string blockCause(std::size_t block, const char* what) {
    return "block " + std::to_string(block) + ": " + what;
}

// A short write throws at once with the caller's code and cause. A short read only returns false,
// so each call site can choose its own code and wording.
struct Checked {
    platform::ByteLine& line;

    void write(const std::uint8_t* data, std::size_t n, int code, const char* what) {
        if (line.write(data, n) != n) throw LinkError(code, what);
    }
    void writeByte(std::uint8_t b, int code, const char* what) { write(&b, 1, code, what); }
    bool read(std::uint8_t* data, std::size_t n) { return line.read(data, n) == n; }
};

}  // namespace

LinkError::LinkError(int code, std::string cause)
    : MessageError(commsMessages(), Message(linkErrorMessage(code), {}, std::move(cause))), code_(code) {}

// An empty block returns the default identity untouched. Blocks of one to three bytes, or blocks
// without the magic word, are rejected as an unknown type.
DeviceIdentity parseIdentification(ByteSpan block, const std::string& programName) {
    DeviceIdentity id;
    if (block.empty()) return id;
    ByteReader r(block);
    if (block.size() < 4) throw unknownType();
    if (r.le16() != kIdentMagic) throw unknownType();
    id.type = r.le16();
    id.loader = (id.type & kLoaderBit) != 0;

    // Bytes 4-5 are not used; 6 and 7 hold the firmware version for the USB
    // check, then come the two names.
    struct Names {
        std::string maker, model;
    };
    // Reads from offset 6: minor and major firmware bytes, then maker and model, each preceded by
    // a one-byte length. With a maker length L, the maker sits in bytes 9 to 8+L and the model
    // length at 9+L. A ShortRead becomes nullopt, but firmware bytes already read stay in id.
    auto readNames = [&]() -> std::optional<Names> {
        try {
            r.seek(6);
            id.firmwareMinor = r.u8();
            id.firmwareMajor = r.u8();
            Names n;
            const std::uint8_t makerLength = r.u8();
            n.maker = std::string(reinterpret_cast<const char*>(r.take(makerLength).data()), makerLength);
            const std::uint8_t modelLength = r.u8();
            n.model = std::string(reinterpret_cast<const char*>(r.take(modelLength).data()), modelLength);
            return n;
        } catch (const ShortRead&) {
            return std::nullopt;
        }
    };

    // After the names, six more bytes are required: a 16-bit firmware version, then a 32-bit
    // device value.
    if (acceptedType(id.type)) {
        auto names = readNames();
        if (!names || r.remaining() < 6) throw unknownType("the identification block ends early");
        id.maker = std::move(names->maker);
        id.model = std::move(names->model);
        id.firmwareVersion = r.le16();
        id.deviceValue = r.le32();
        return id;
    }
    if (acceptedLoaderType(id.type)) {
        // A device in its loader is accepted as it is; its names are kept
        // when the block holds them.
        if (auto names = readNames()) {
            id.maker = std::move(names->maker);
            id.model = std::move(names->model);
        }
        return id;
    }
    // Unknown type: if the block still holds readable names, the error names the program, maker
    // and model, converted from CP1252. Otherwise it is a plain unknown type.
    if (block.size() >= 8) {
        if (auto names = readNames())
            throw MessageError(commsMessages(),
                               Message(kMsgCannotCommunicateWith,
                                       {programName, cp1252::toUtf8(names->maker), cp1252::toUtf8(names->model)}));
    }
    throw unknownType();
}

// The port is the one given, or else the last port saved in settings. Out-of-range numbers and
// platform open failures both become kLinkCannotOpen, with the port name at the front of the
// cause.
std::unique_ptr<SerialLink> SerialLink::open(const desktop::Settings& settings, std::optional<int> port,
                                             const std::string& lockDir) {
    desktop::announceSerialUse();
    const int n = port ? *port : desktop::lastComPort(settings);
    if (n < desktop::kFirstComPort || n > desktop::kLastComPort)
        throw LinkError(kLinkCannotOpen, "there is no port " + desktop::comPortName(n));
    std::unique_ptr<platform::SerialPort> serial;
    try {
        serial = platform::SerialPort::open(desktop::comPortDevicePath(settings, n), lockDir);
    } catch (const platform::SerialPortError& e) {
        throw LinkError(kLinkCannotOpen, desktop::comPortName(n) + ": " + e.what());
    }
    serial->setTimeouts(kTimeout, kTimeout);
    // The link keeps a pointer to settings for speedSetting, so settings must outlive the link.
    return std::make_unique<SerialLink>(std::move(serial), n, &settings);
}

SerialLink::SerialLink(std::unique_ptr<platform::ByteLine> line, int port, const desktop::Settings* settings)
    : line_(std::move(line)), port_(port), settings_(settings) {}

SerialLink::~SerialLink() = default;

// An override wins. Without settings the link stays at low speed.
std::uint32_t SerialLink::speedSetting() const {
    if (speedOverride_) return *speedOverride_;
    return settings_ ? desktop::highSpeedSetting(*settings_) : kSpeedLow;
}

// The command travels in the low 6 bits and the top two bits request the speed. At kSpeedHigh,
// command 0x11 goes out as 0xD1 and the line then moves to 57600 baud. Returns the baud now in
// use, for endDataPhase.
int SerialLink::beginExchange(std::uint8_t command, LinkProgress& progress) {
    const std::uint32_t speed = speedSetting();
    std::uint8_t byte = command & 0x3F;
    int baud = kIdleBaud;
    if (speed == kSpeedHigh) byte |= 0xC0, baud = 57600;
    if (speed == kSpeedMedium) byte |= 0x40, baud = 19200;
    progress.command(command);

    Checked io{*line_};
    line_->setTimeouts(kTimeout, kTimeout);
    // Whatever a bare command before this one left unread is not an echo.
    line_->purge();
    io.writeByte(byte, kLinkTimedOutBegin, "the command byte could not be sent");
    std::uint8_t echo = 0;
    if (!io.read(&echo, 1)) throw LinkError(kLinkTimedOutBegin, "no echo of the command");
    // The speed bits are ignored; only the command bits must match the echo.
    if ((echo & 0x3F) != (command & 0x3F)) {
        char cause[64];
        std::snprintf(cause, sizeof cause, "command %u echoed as %u", unsigned(command & 0x3F), unsigned(echo & 0x3F));
        throw LinkError(kLinkBadEcho, cause);
    }
    // The switch happens after the echo and before the ACK, so the ACK and the data phase already
    // run at the new speed.
    if (baud != kIdleBaud) {
        line_->pause(kSpeedSettle);
        try {
            line_->setSpeed(baud);
        } catch (const MessageError& e) {
            throw LinkError(kLinkCannotSetBaud, e.what());
        }
        line_->pause(kSpeedSettle);
    }
    io.writeByte(kACK, kLinkTimedOut, "the acknowledgement could not be sent");
    return baud;
}

// Returns to 4800 with the same settle pauses. It does nothing when the exchange never left 4800.
void SerialLink::endDataPhase(int baud) {
    if (baud == kIdleBaud) return;
    line_->pause(kSpeedSettle);
    line_->setSpeed(kIdleBaud);
    line_->pause(kSpeedSettle);
}

// Runs one exchange on a worker. Whatever way it ends, the port goes back to
// 4800 baud and the usual time-outs, so the next exchange opens at the speed
// every device listens at.
template <class Work>
auto SerialLink::exchange(std::uint8_t command, LinkProgress& progress, Waiter* waiter, Work work) {
    // Runs the lambda through runOnWorker with the given waiter. Everything is captured by
    // reference, so command, progress and work must stay alive until the worker has finished.
    return runOnWorker(
        [&] {
            // Starting at 4800 means a failure before the switch leaves the speed untouched.
            int baud = kIdleBaud;
            try {
                progress.throwIfCancelled();
                baud = beginExchange(command, progress);
                // Work that returns nothing takes the first branch, so both kinds share the same
                // begin, end and recovery.
                if constexpr (std::is_void_v<decltype(work())>) {
                    work();
                    endDataPhase(baud);
                } else {
                    auto result = work();
                    endDataPhase(baud);
                    return result;
                }
            } catch (...) {
                line_->setTimeouts(kTimeout, kTimeout);
                try {
                    // The speed is reset only if it was changed. An error from the reset is
                    // dropped so that the original exception is the one rethrown.
                    if (baud != kIdleBaud) line_->setSpeed(kIdleBaud);
                } catch (const MessageError&) {
                    // The line is gone; the failure that got us here says more.
                }
                throw;
            }
        },
        waiter);
}

// The device sends four bytes; only the first two, a little-endian length, are used. A length of 0
// ends the phase with no echo; otherwise the two length bytes are echoed back.
Bytes SerialLink::receiveData(LinkProgress& progress) {
    Checked io{*line_};
    std::uint8_t header[4];
    if (!io.read(header, 4)) throw LinkError(kLinkTimedOut, "no length from the device");
    const std::size_t length = getLE16(header);
    if (length == 0) return {};
    io.write(header, 2, kLinkTimedOut, "the length echo could not be sent");

    Bytes data;
    data.reserve(length);
    // Rounds up. A length of 2*kSerialBlockSize+1 gives 3 blocks, the last holding 1 byte. Percent
    // is reported before each block: 33, 66, 100.
    const std::size_t blocks = (length + kSerialBlockSize - 1) / kSerialBlockSize;
    std::uint8_t buf[kSerialBlockSize];
    for (std::size_t k = 1; k <= blocks; ++k) {
        progress.throwIfCancelled();
        progress.percent(int(100 * k / blocks));
        const std::size_t size = std::min(kSerialBlockSize, length - data.size());
        const std::uint8_t number = std::uint8_t(k);
        // Each block is SOH, the number k truncated to 8 bits, its complement, the data, then a
        // sum modulo 256. Block 1 arrives as SOH 0x01 0xFE. A wrong SOH or number fails at once;
        // only a bad sum is NAKed and retried.
        for (int retries = 0;;) {
            std::uint8_t head[3];
            if (!io.read(head, 1)) throw LinkError(kLinkTimedOut, blockCause(k, "no block"));
            if (head[0] != kSOH) throw LinkError(kLinkBadHeader, blockCause(k, "no SOH"));
            if (!io.read(head + 1, 2)) throw LinkError(kLinkTimedOut, blockCause(k, "header ends early"));
            if (head[1] != number || head[2] != std::uint8_t(~number))
                throw LinkError(kLinkOutOfSequence, blockCause(k, "wrong block number"));
            std::uint8_t sum = 0;
            if (!io.read(buf, size) || !io.read(&sum, 1)) throw LinkError(kLinkTimedOut, blockCause(k, "data ends early"));
            std::uint8_t expected = 0;
            for (std::size_t i = 0; i < size; ++i) expected = std::uint8_t(expected + buf[i]);
            if (sum == expected) {
                io.writeByte(kACK, kLinkTimedOut, "an acknowledgement could not be sent");
                data.insert(data.end(), buf, buf + size);
                break;
            }
            io.writeByte(kNAK, kLinkTimedOut, "an acknowledgement could not be sent");
            progress.retry();
            // The NAK is sent first. The exception comes on the (kMaxBlockRetries+1)th bad sum.
            if (++retries > kMaxBlockRetries) throw LinkError(kLinkRetriesExceeded, blockCause(k, "checksum"));
        }
    }
    return data;
}

// Sends a little-endian length and parameter, waits for the length echo, then sends framed blocks
// and waits for an ACK or NAK after each. An empty span still sends the header and checks the
// echo.
void SerialLink::sendData(ByteSpan data, std::uint16_t parameter, LinkProgress& progress) {
    Checked io{*line_};
    std::uint8_t header[4];
    // Truncates to 16 bits; sendBlock has already refused anything over 65535.
    putLE16(header, std::uint16_t(data.size()));
    putLE16(header + 2, parameter);
    io.write(header, 4, kLinkTimedOut, "the length could not be sent");

    // The device may be busy storing what came before: its answers get
    // longer.
    line_->setTimeouts(kStoreTimeout, kStoreTimeout);
    std::uint8_t echo[2];
    if (!io.read(echo, 2)) throw LinkError(kLinkTimedOut, "no length echo");
    if (getLE16(echo) != data.size()) throw LinkError(kLinkBadEcho, "wrong length echo");
    line_->setTimeouts(kTimeout, kTimeout);
    if (data.empty()) return;

    const std::size_t blocks = (data.size() + kSerialBlockSize - 1) / kSerialBlockSize;
    // Room for SOH, number, complement, up to kSerialBlockSize data bytes and the sum. Each frame
    // is size+4 bytes.
    std::uint8_t frame[kSerialBlockSize + 4];
    for (std::size_t k = 1; k <= blocks; ++k) {
        progress.throwIfCancelled();
        progress.percent(int(100 * k / blocks));
        const std::size_t offset = (k - 1) * kSerialBlockSize;
        const std::size_t size = std::min(kSerialBlockSize, data.size() - offset);
        const std::uint8_t number = std::uint8_t(k);
        frame[0] = kSOH;
        frame[1] = number;
        frame[2] = std::uint8_t(~number);
        std::uint8_t sum = 0;
        for (std::size_t i = 0; i < size; ++i) {
            frame[3 + i] = data[offset + i];
            sum = std::uint8_t(sum + data[offset + i]);
        }
        frame[3 + size] = sum;
        // The same frame is resent after every NAK. Any reply other than ACK or NAK ends the
        // transfer. The long store timeout covers only the wait for the reply.
        for (int retries = 0;;) {
            io.write(frame, size + 4, kLinkTimedOut, "a block could not be sent");
            line_->setTimeouts(kStoreTimeout, kStoreTimeout);
            std::uint8_t reply = 0;
            if (!io.read(&reply, 1)) throw LinkError(kLinkTimedOut, blockCause(k, "no answer"));
            line_->setTimeouts(kTimeout, kTimeout);
            if (reply == kACK) break;
            if (reply != kNAK) {
                char cause[48];
                std::snprintf(cause, sizeof cause, "block %zu: answered 0x%02X", k, unsigned(reply));
                throw LinkError(kLinkBadAcknowledgement, cause);
            }
            progress.retry();
            if (++retries > kMaxBlockRetries) throw LinkError(kLinkRetriesExceeded, blockCause(k, "refused"));
        }
    }
}

Bytes SerialLink::receiveBlock(std::uint8_t command, LinkProgress& progress, Waiter* waiter) {
    return exchange(command, progress, waiter, [&] { return receiveData(progress); });
}

// The size check runs on the calling thread, before any exchange starts.
void SerialLink::sendBlock(std::uint8_t command, ByteSpan data, std::uint16_t parameter, LinkProgress& progress,
                           Waiter* waiter) {
    if (data.size() > 0xFFFF) throw LinkError(kLinkFailed, "more than 65535 bytes to send");
    exchange(command, progress, waiter, [&] { sendData(data, parameter, progress); });
}

// The return values of the write and read are ignored, so a silent device raises nothing here. The
// byte carries no speed bits, so the line stays at 4800.
void SerialLink::sendCommand(std::uint8_t command, LinkProgress& progress, Waiter* waiter) {
    // The bare exchange checks nothing: a device that answers anything has
    // heard the command.
    runOnWorker(
        [&] {
            progress.throwIfCancelled();
            progress.command(command);
            line_->setTimeouts(kTimeout, kTimeout);
            line_->purge();
            std::uint8_t byte = command & 0x3F;
            line_->write(&byte, 1);
            line_->read(&byte, 1);
            const std::uint8_t ack = kACK;
            line_->write(&ack, 1);
        },
        waiter);
}

// Fetches the identification block through a normal receive exchange and hands it to
// parseIdentification.
DeviceIdentity SerialLink::identify(const std::string& programName, LinkProgress& progress, Waiter* waiter) {
    const Bytes block = receiveBlock(kCmdIdentify, progress, waiter);
    return parseIdentification(block, programName);
}

// Bit n-1 stands for port n, so ports 1 and 3 give 5. A port counts if it opens, or if opening
// fails for any reason other than NoSuchPort. Each opened port is released at once when the
// temporary is destroyed.
unsigned probeCommPorts(const desktop::Settings& settings, const std::string& lockDir) {
    unsigned mask = 0;
    for (int n = desktop::kFirstComPort; n <= desktop::kLastComPort; ++n) {
        try {
            platform::SerialPort::open(desktop::comPortDevicePath(settings, n), lockDir);
            mask |= 1u << (n - 1);
        } catch (const platform::SerialPortError& e) {
            if (e.reason() != platform::SerialPortError::Reason::NoSuchPort) mask |= 1u << (n - 1);
        }
    }
    return mask;
}

// The link is reset before the result is built, which frees the port for whoever uses it next. A
// type of 0 is treated as the device giving no identification.
PortTestResult testCommPort(const desktop::Settings& settings, int port, const std::string& programName,
                            LinkProgress& progress, Waiter* waiter) {
    auto link = SerialLink::open(settings, port);
    PortTestResult result;
    result.identity = link->identify(programName, progress, waiter);
    link.reset();
    if (result.identity.type == 0) throw unknownType("no identification from the device");
    result.port = port;
    // Filled with maker and model, converted from CP1252, and the port number.
    result.text = commsMessages().text(Message(kMsgDeviceFoundOn, {cp1252::toUtf8(result.identity.maker),
                                                                   cp1252::toUtf8(result.identity.model), port}));
    return result;
}

}  // namespace kv::comms
