// The serial link to the family's RS-232 devices: choosing and opening the
// port, the opening exchange of every command, block transfers in both
// directions, identification, probing the ports and testing one.
//
// Every exchange begins the same way: the command byte (its top two bits ask
// for the data phase's speed, 0xC0 57600 baud, 0x40 19200 baud, none 4800),
// the device's echo, the switch to the chosen speed and an ACK. The data
// then moves in blocks of up to 128 bytes (SOH, block number modulo 256, its
// complement, the data, an 8-bit sum), each answered by ACK or NAK; a block
// is tried at most six times. The port always returns to 4800 baud after the
// data phase, whether it ended well, failed or was cancelled.
//
// Failures are LinkErrors carrying the link's error code (1-11, the
// "Communications Error" dialog's text) and, as cause, what went wrong
// ("block 3: checksum"). A cancelled exchange ends with kv::Cancelled.
//
// Threads: each exchange runs on a worker thread through comms::runOnWorker
// while the calling thread waits in its Waiter (blocking when none is
// given); the progress is called on that worker. One exchange at a time per
// link; the link itself belongs to the thread that opened it.
#pragma once

#include "base/Bytes.h"
#include "comms/LinkProgress.h"
#include "comms/Messages.h"
#include "comms/Worker.h"
#include "platform/SerialPort.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kv::desktop {
class Settings;
}

namespace kv::comms {

inline constexpr std::uint8_t kSOH = 0x01;
inline constexpr std::uint8_t kACK = 0x06;
inline constexpr std::uint8_t kNAK = 0x15;
inline constexpr std::size_t kSerialBlockSize = 128;
inline constexpr int kMaxBlockRetries = 5;

// Commands of the serial family.
enum SerialCommand : std::uint8_t {
    kCmdReceiveBank1 = 3,  // 3-10 receive banks 1-8
    kCmdSendBank2 = 14,
    kCmdSendBank = 15,
    kCmdSendSystemInfo = 16,
    kCmdIdentify = 17,
    kCmdReceiveSystemInfo = 30,
    kCmdUpdateOptions = 36,
    kCmdBeginFirmwareUpdate = 37,
    kCmdShowNewProgram = 38,
};

// Link error codes.
enum LinkErrorCode : int {
    kLinkCannotOpen = 1,
    kLinkTimedOutBegin = 2,
    kLinkTimedOut = 3,
    kLinkRetriesExceeded = 4,
    kLinkBadEcho = 5,
    kLinkBadHeader = 6,
    kLinkOutOfSequence = 7,
    kLinkBadAcknowledgement = 8,
    kLinkCannotSetBaud = 9,
    kLinkNoDevice = 10,
    kLinkFailed = 11,
};

// Own texts of the serial link (numbers 60810-60849, SerialLinkMessages.cpp).
enum SerialLinkMessage : int {
    kMsgUnknownDeviceType = 60810,
    kMsgCannotCommunicateWith = 60811,  // program, maker, model
    kMsgDeviceFoundOn = 60812,          // maker, model, port
};

class LinkError : public MessageError {
public:
    explicit LinkError(int code, std::string cause = {});
    int code() const { return code_; }

private:
    int code_;
};

// "High Speed" values.
inline constexpr std::uint32_t kSpeedLow = 0, kSpeedHigh = 1, kSpeedMedium = 2;

// What command 17 tells of a device.
struct DeviceIdentity {
    std::uint16_t type = 0;    // 0: nothing identified
    bool loader = false;       // in its firmware loader (type bit 15)
    std::string maker;         // the block's two names, Windows-1252 as stored
    std::string model;
    std::uint8_t firmwareMajor = 0;  // bytes 7 and 6 of the block
    std::uint8_t firmwareMinor = 0;  // two decimal digits, one per nibble
    std::uint16_t firmwareVersion = 0;  // not given for a loader
    std::uint32_t deviceValue = 0;      // not given for a loader
};

// Reads an identification block. An empty block gives type 0. Throws
// MessageError 60810 when the block is not one (wrong magic, or too short
// for what its type needs) and 60811 with `programName` when the device is
// of a type this program cannot talk to. Never reads past the block.
DeviceIdentity parseIdentification(ByteSpan block, const std::string& programName);

class SerialLink {
public:
    // Opens COM`port` (1-4), or "Last Port" without one, at the device path
    // the settings give it, after telling the other programs that a serial
    // port is about to be taken. Saves nothing. `settings` must outlive the
    // link (its "High Speed" is read at each exchange). Throws LinkError 1
    // with the port's reason as cause.
    static std::unique_ptr<SerialLink> open(const desktop::Settings& settings, std::optional<int> port = {},
                                            const std::string& lockDir = platform::kUucpLockDir);

    // A link over a line already open (a fake one in the fuzz target, a
    // counting wrapper in the benchmark). `settings` may be null: the speed
    // is then the override, or Low.
    SerialLink(std::unique_ptr<platform::ByteLine> line, int port, const desktop::Settings* settings);
    ~SerialLink();

    int port() const { return port_; }
    platform::ByteLine& line() { return *line_; }

    // Replaces "High Speed" for the exchanges that follow (nullopt: read the
    // setting again).
    void setSpeedOverride(std::optional<std::uint32_t> speed) { speedOverride_ = speed; }

    // Runs `command` with the device sending; returns its data (possibly
    // empty).
    Bytes receiveBlock(std::uint8_t command, LinkProgress& progress = LinkProgress::none(),
                       Waiter* waiter = nullptr);
    // Runs `command` with this side sending `data` (at most 0xFFFF bytes)
    // and the 16-bit `parameter`.
    void sendBlock(std::uint8_t command, ByteSpan data, std::uint16_t parameter,
                   LinkProgress& progress = LinkProgress::none(), Waiter* waiter = nullptr);
    // The opening exchange alone, without data and without checks.
    void sendCommand(std::uint8_t command, LinkProgress& progress = LinkProgress::none(), Waiter* waiter = nullptr);
    // Command 17, parsed by parseIdentification.
    DeviceIdentity identify(const std::string& programName, LinkProgress& progress = LinkProgress::none(),
                            Waiter* waiter = nullptr);

    // The time-outs of the exchanges: the usual one, and the longer wait for
    // the device's answers while it stores what was sent.
    static constexpr std::chrono::milliseconds kTimeout{3000};
    static constexpr std::chrono::milliseconds kStoreTimeout{6000};

private:
    std::uint32_t speedSetting() const;
    int beginExchange(std::uint8_t command, LinkProgress& progress);  // returns the data phase's baud
    Bytes receiveData(LinkProgress& progress);
    void sendData(ByteSpan data, std::uint16_t parameter, LinkProgress& progress);
    void endDataPhase(int baud);
    template <class Work>
    auto exchange(std::uint8_t command, LinkProgress& progress, Waiter* waiter, Work work);

    std::unique_ptr<platform::ByteLine> line_;
    int port_;
    const desktop::Settings* settings_;
    std::optional<std::uint32_t> speedOverride_;
};

// Bit n - 1 set when COMn exists: its open succeeds (it is closed again at
// once) or fails for any reason but a missing device.
unsigned probeCommPorts(const desktop::Settings& settings, const std::string& lockDir = platform::kUucpLockDir);

// The settings dialog's test of a port: open COM`port`, identify, close.
// Throws LinkError, or MessageError 60810/60811; a port where nothing
// answers to identification is 60810 too.
struct PortTestResult {
    DeviceIdentity identity;
    int port = 0;
    std::string text;  // "<maker> <model> found on COM<port>" (UTF-8)
};
PortTestResult testCommPort(const desktop::Settings& settings, int port, const std::string& programName,
                            LinkProgress& progress = LinkProgress::none(), Waiter* waiter = nullptr);

}  // namespace kv::comms
