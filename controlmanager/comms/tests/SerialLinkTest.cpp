// The serial link against korvane-sim behind a real pseudo-terminal, through
// the real port code: block transfers both ways, the speed bits, retries and
// the device's faults, identification, probing and cancel.
#include "comms/SerialLink.h"

#include "base/Progress.h"
#include "desktop/Settings.h"
#include "desktop/SettingsStore.h"
#include "testsupport/SimProcess.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <stdlib.h>

namespace kv::comms {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The i / 256 term makes each 256-byte stretch differ from the one before, so a block placed at
// the wrong position would not match.
Bytes pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i * 7 + i / 256);
    return b;
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file in binary mode; a missing file gives an empty Bytes.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Writes and speed changes on their way to a real port.
class RecordingLine : public platform::ByteLine {
public:
    // Takes ownership of the opened port and forwards every call to it, also recording writes and
    // speed changes for the test to inspect.
    explicit RecordingLine(std::unique_ptr<platform::SerialPort> port) : port_(std::move(port)) {}
    std::size_t read(std::uint8_t* d, std::size_t n) override { return port_->read(d, n); }
    std::size_t write(const std::uint8_t* d, std::size_t n) override {
        written.insert(written.end(), d, d + n);
        return port_->write(d, n);
    }
    void setSpeed(int baud) override {
        speeds.push_back(baud);
        port_->setSpeed(baud);
    }
    void setTimeouts(std::chrono::milliseconds r, std::chrono::milliseconds w) override { port_->setTimeouts(r, w); }
    void purge() override { port_->purge(); }
    void pause(std::chrono::milliseconds t) override { port_->pause(t); }

    // Every byte the link wrote, in order, so written[0] is the command byte.
    Bytes written;
    // Each baud rate the link set, in the order it set them.
    std::vector<int> speeds;

private:
    std::unique_ptr<platform::SerialPort> port_;
};

// Records what the link reports, and can raise a cancel from inside a percent report to test
// cancellation between blocks.
struct Recorder : LinkProgress {
    std::vector<int> percents;
    int retries = 0;
    std::vector<int> commands;
    int cancelAtPercent = 0;  // cancel when this many percent reports were made
    void command(std::uint8_t c) override { commands.push_back(c); }
    void percent(int p) override {
        percents.push_back(p);
        // The cancel fires only when the count reaches cancelAtPercent exactly, and 0 turns it
        // off.
        if (cancelAtPercent && int(percents.size()) == cancelAtPercent) cancel();
    }
    void retry() override { ++retries; }
};

class SerialLinkTest : public ::testing::Test {
protected:
    // The process id in the prefix keeps the shared-memory names of different test processes
    // apart, and the runtime folder sits inside this test's temporary folder.
    void SetUp() override {
        ::setenv("KORVANE_SHM_PREFIX", ("kvserialtest." + std::to_string(::getpid()) + ".").c_str(), 1);
        ::setenv("KORVANE_RUNTIME_DIR", dir.file("run").c_str(), 1);
    }

    // Starts the simulator with `args` and maps COM2 to it; COM1, COM3 and
    // COM4 name paths that do not exist.
    void startSim(std::vector<std::string> args) {
        // The fixed arguments go first, and the case's own flags follow them.
        args.insert(args.begin(), {"--serial", "--state", dir.file("state")});
        sim = std::make_unique<test::SimProcess>(KV_SIM, args);
        for (int n : {1, 3, 4})
            settings.WriteSettingString("Comm", "COM" + std::to_string(n) + " Device", dir.file("none"), true);
        settings.WriteSettingString("Comm", "COM2 Device", sim->serialPath(), true);
    }
    // The link reads this setting when it is built; the cases below use 0, 1 and 2.
    void setSpeed(std::uint32_t speed) { settings.WriteSettingInt("Comm", "High Speed", speed, true); }
    // Port 2 is the one that startSim maps to the simulator.
    std::unique_ptr<SerialLink> open() { return SerialLink::open(settings, 2); }

    TempDir dir;
    desktop::SettingsStore store{dir.file("registry")};
    desktop::Settings settings{store, std::string(desktop::kDesignerProgramKey)};
    std::unique_ptr<test::SimProcess> sim;
};

// Returns the LinkError code, or 0 when f completes; other exceptions pass on.
template <class F>
int linkErrorOf(F f) {
    try {
        f();
    } catch (const LinkError& e) {
        return e.code();
    }
    return 0;
}

// Lengths around the block size and past 256 blocks (the block number
// wraps), each sent and received back, and what the device stored checked.
TEST_F(SerialLinkTest, BlocksOfEveryShapeGoBothWays) {
    startSim({});
    auto link = open();
    // With 128-byte blocks, 128 bytes take one block reported as 100 percent, and 129 bytes take
    // two blocks reported as 50 then 100.
    struct Case {
        std::size_t length;
        std::vector<int> percents;  // reported while sending
    } cases[] = {
        {0, {}},
        {128, {100}},
        {129, {50, 100}},
        {256 * 128 + 5, {}},  // 257 blocks: block 256 goes as 0x00/0xFF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const Bytes data = pattern(c.length);
        Recorder sent, received;
        link->sendBlock(kCmdSendBank, data, 2, sent);
        // The simulator keeps a sent bank in state/bank<N>.bin, here bank 2, so the file shows
        // exactly what the device received.
        EXPECT_EQ(readFile(dir.file("state/bank2.bin")), data);
        // kCmdReceiveBank1 + 2 reads back the bank-2 file just written.
        EXPECT_EQ(link->receiveBlock(kCmdReceiveBank1 + 2, received), data);
        EXPECT_EQ(sent.commands, std::vector<int>{kCmdSendBank});
        // An empty list skips this check, so for length 0 and for 257 blocks the sent percents are
        // only compared with the received ones.
        if (!c.percents.empty()) { EXPECT_EQ(sent.percents, c.percents); }
        EXPECT_EQ(received.percents, sent.percents);
        // A clean simulator needs no retries in either direction.
        EXPECT_EQ(sent.retries + received.retries, 0);
    }
}

// "High Speed" 0 leaves the command byte and the speed alone; 1 and 2 set
// the speed bits and run the data phase at 57600 and 19200 baud, back at
// 4800 afterwards. The simulator ignores a data phase at the wrong speed.
TEST_F(SerialLinkTest, SpeedSettingSetsCommandBitsAndDataPhaseSpeed) {
    startSim({});
    struct Case {
        std::uint32_t setting;
        std::uint8_t commandByte;
        std::vector<int> speeds;
    } cases[] = {
        {0, 17, {}},
        {1, 17 | 0xC0, {57600, 4800}},
        {2, 17 | 0x40, {19200, 4800}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        setSpeed(c.setting);
        auto port = platform::SerialPort::open(sim->serialPath());
        // The raw pointer stays usable after ownership moves into the link, so the test can read
        // what was recorded.
        auto* line = new RecordingLine(std::move(port));
        // The link is built directly, not through open, so it writes through the recording wrapper
        // and reads the speed from settings.
        SerialLink link(std::unique_ptr<platform::ByteLine>(line), 2, &settings);
        // identify goes out as command 17, and getting type 19 back shows the data phase worked at
        // the chosen speed.
        EXPECT_EQ(link.identify("mzatool").type, 19);
        ASSERT_FALSE(line->written.empty());
        EXPECT_EQ(line->written[0], c.commandByte);
        // Setting 0 never changes the speed, so nothing is recorded; the other settings switch for
        // the data phase and then return to 4800.
        EXPECT_EQ(line->speeds, c.speeds);
    }
}

// A host that asks for a speed and does not switch gets nothing back.
TEST_F(SerialLinkTest, DeviceIgnoresDataPhaseAtTheWrongSpeed) {
    startSim({});
    auto port = platform::SerialPort::open(sim->serialPath());
    port->setTimeouts(1500ms, 1500ms);
    const std::uint8_t command = 17 | 0xC0, ack = kACK;
    std::uint8_t echo = 0, length[4];
    ASSERT_EQ(port->write(&command, 1), 1u);
    ASSERT_EQ(port->read(&echo, 1), 1u);
    ASSERT_EQ(port->write(&ack, 1), 1u);
    // The command asked for 57600 baud, but the port never switched, so the four length bytes
    // never arrive and the read times out with 0 bytes.
    EXPECT_EQ(port->read(length, 4), 0u);
}

// One device fault: the simulator flags that cause it, the direction of the transfer, and either
// the expected LinkError code or the expected retry count.
struct FaultCase {
    const char* name;
    std::vector<std::string> simArgs;
    bool send;         // else receive
    int code;          // 0: succeeds
    int retries;       // reported retries when it succeeds
};

// Lets gtest print a case by its name in failure output.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class SerialLinkFaults : public SerialLinkTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SerialLinkFaults, EndWithTheirCode) {
    const FaultCase& c = GetParam();
    const Bytes data = pattern(129);
    {
        // The receive cases need bank 0 to hold the pattern already, so the simulator's state file
        // is written before the simulator starts.
        std::filesystem::create_directories(dir.file("state"));
        std::ofstream(dir.file("state/bank0.bin"), std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    startSim(c.simArgs);
    auto link = open();
    Recorder progress;
    const auto start = Clock::now();
    const int code = linkErrorOf([&] {
        if (c.send)
            link->sendBlock(kCmdSendBank, data, 1, progress);
        else
            EXPECT_EQ(link->receiveBlock(kCmdReceiveBank1, progress), data);
    });
    EXPECT_EQ(code, c.code);
    // Retries are only checked on success; for example, five NAKs are expected to report 10
    // retries.
    if (c.code == 0) { EXPECT_EQ(progress.retries, c.retries); }
    // Bounds how long any fault path may take, the 4.5-second echo delay included.
    EXPECT_LT(Clock::now() - start, 8s);
    auto* port = dynamic_cast<platform::SerialPort*>(&link->line());
    ASSERT_NE(port, nullptr);
    // A hung-up port has no speed worth checking; otherwise the link must have set the port back
    // to 4800 even after a failure.
    if (!port->hungUp()) { EXPECT_EQ(port->speed(), 4800); }
}

// Five NAKs or five bad checksums are absorbed by retries, while six exceed the limit. A slow echo
// is waited for. Silence before the echo and silence later give different codes, and an unplug in
// either direction ends as a timeout.
INSTANTIATE_TEST_SUITE_P(
    Device, SerialLinkFaults,
    ::testing::Values(FaultCase{"FiveNaksRetried", {"--nak", "5"}, true, 0, 10},
                      FaultCase{"SixNaksTooMany", {"--nak", "6"}, true, kLinkRetriesExceeded, 0},
                      FaultCase{"FiveBadChecksumsRetried", {"--bad-checksum", "5"}, false, 0, 10},
                      FaultCase{"SixBadChecksumsTooMany", {"--bad-checksum", "6"}, false, kLinkRetriesExceeded, 0},
                      FaultCase{"StrayByte", {"--stray-byte"}, true, kLinkBadAcknowledgement, 0},
                      FaultCase{"WrongEcho", {"--wrong-echo"}, false, kLinkBadEcho, 0},
                      FaultCase{"SilentBeforeEcho", {"--silent-after", "0"}, false, kLinkTimedOutBegin, 0},
                      FaultCase{"SilentBeforeLength", {"--silent-after", "1"}, false, kLinkTimedOut, 0},
                      FaultCase{"SlowEchoWaitedFor", {"--echo-delay", "4500"}, true, 0, 0},
                      FaultCase{"UnplugMidSend", {"--unplug-after", "4"}, true, kLinkTimedOut, 0},
                      FaultCase{"UnplugMidReceive", {"--unplug-after", "40"}, false, kLinkTimedOut, 0}),
    [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

TEST_F(SerialLinkTest, CancelBetweenBlocksLeavesThePortAt4800) {
    startSim({});
    auto link = open();
    Recorder progress;
    // The cancel comes at the second percent report, so a 1000-byte send of eight blocks stops
    // after two, and the port still ends at 4800.
    progress.cancelAtPercent = 2;
    EXPECT_THROW(link->sendBlock(kCmdSendBank, pattern(1000), 3, progress), kv::Cancelled);
    EXPECT_EQ(progress.percents.size(), 2u);
    EXPECT_EQ(dynamic_cast<platform::SerialPort&>(link->line()).speed(), 4800);
}

TEST_F(SerialLinkTest, BareCommandDoesNotWedgeTheDevice) {
    startSim({});
    auto link = open();
    // A command sent alone, with no data phase, must leave the device ready for the next identify.
    link->sendCommand(kCmdShowNewProgram);
    EXPECT_EQ(link->identify("mzatool").type, 19);
}

TEST_F(SerialLinkTest, IdentifiesAcceptedAndLoaderTypesAndRefusesOthers) {
    struct Case {
        const char* type;
        int message;  // 0: accepted
        std::string text;
    } cases[] = {
        {"19", 0, ""},
        {"4", 0, ""},
        {"0x8013", 0, ""},
        {"5", kMsgCannotCommunicateWith, "This version of mzatool is not able to communicate with the Korvane Device 5."},
        {"0x8008", kMsgCannotCommunicateWith, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Each case starts its own simulator with the given type, firmware and 32-bit device
        // value.
        startSim({"--serial-type", c.type, "--firmware", "2.07", "--device-value", "0xCAFE0001"});
        auto link = open();
        try {
            const DeviceIdentity id = link->identify("mzatool");
            EXPECT_EQ(c.message, 0);
            // stoi with base 0 reads both the decimal and the 0x-prefixed type strings.
            EXPECT_EQ(id.type, std::stoi(c.type, nullptr, 0));
            EXPECT_EQ(id.maker, "Korvane");
            EXPECT_EQ(id.firmwareMajor, 2);
            // --firmware 2.07 gives major 2 and minor 0x07, and a firmwareVersion of 207 when the
            // device is not in its loader.
            EXPECT_EQ(id.firmwareMinor, 0x07);
            if (!id.loader) {
                EXPECT_EQ(id.firmwareVersion, 207);
                EXPECT_EQ(id.deviceValue, 0xCAFE0001u);
            }
        } catch (const MessageError& e) {
            EXPECT_EQ(e.id(), c.message) << e.what();
            // Only cases that give a text compare the whole message, with the device type printed
            // in decimal.
            if (!c.text.empty()) { EXPECT_EQ(std::string(e.what()), c.text); }
        }
    }
}

TEST(SerialIdentification, ParsesOnlyWhatTheBlockHolds) {
    // The bytes are two 0x88 magic bytes, type 19, and five more bytes. Then come a
    // length-prefixed maker (3, "Abc") and model (2, "XY"). Last are a little-endian version of
    // 123 and a little-endian value of 0x01020304.
    const Bytes good{0x88, 0x88, 19, 0, 0, 0, 0x23, 1, 3, 'A', 'b', 'c', 2, 'X', 'Y', 123, 0, 4, 3, 2, 1};
    const DeviceIdentity id = parseIdentification(good, "p");
    EXPECT_EQ(id.maker, "Abc");
    EXPECT_EQ(id.model, "XY");
    EXPECT_EQ(id.firmwareVersion, 123);
    EXPECT_EQ(id.deviceValue, 0x01020304u);
    // An empty block gives type 0 rather than an error.
    EXPECT_EQ(parseIdentification({}, "p").type, 0);

    struct Case {
        const char* what;
        Bytes block;
        int message;
    } cases[] = {
        {"wrong magic", {0x88, 0x87, 19, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kMsgUnknownDeviceType},
        {"one byte", {0x88}, kMsgUnknownDeviceType},
        {"maker longer than the block", {0x88, 0x88, 19, 0, 0, 0, 0, 0, 200, 'A'}, kMsgUnknownDeviceType},
        {"no room for version and value", Bytes(good.begin(), good.end() - 1), kMsgUnknownDeviceType},
        {"other type, short block", {0x88, 0x88, 5, 0, 0, 0, 0}, kMsgUnknownDeviceType},
        {"other type, names past the end", {0x88, 0x88, 5, 0, 0, 0, 0, 0, 9, 'A'}, kMsgUnknownDeviceType},
        {"other type, names inside", {0x88, 0x88, 5, 0, 0, 0, 0, 0, 1, 'A', 1, 'B'}, kMsgCannotCommunicateWith},
    };
    for (const Case& c : cases) {
        try {
            // A type that is not accepted reaches the cannot-communicate message only when its
            // names lie inside the block; a truncated block reads as an unknown type.
            parseIdentification(c.block, "p");
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const MessageError& e) {
            EXPECT_EQ(e.id(), c.message) << c.what;
        }
    }
}

TEST_F(SerialLinkTest, ProbeFindsTheTerminalOnCom2AndTestingItNamesTheDevice) {
    startSim({"--model", "Test Unit"});
    // The result is a bit mask of the ports that answered, with COM n at bit n-1, so 0x2 means
    // COM2 alone.
    EXPECT_EQ(probeCommPorts(settings), 0x2u);
    const PortTestResult r = testCommPort(settings, 2, "mzatool");
    // The text joins the maker, the --model name and the port.
    EXPECT_EQ(r.text, "Korvane Test Unit found on COM2");
    EXPECT_EQ(r.identity.type, 19);
    // "Last Port" chooses the port when none is given.
    settings.WriteSettingInt("Comm", "Last Port", 2, true);
    EXPECT_EQ(SerialLink::open(settings)->port(), 2);
    settings.WriteSettingInt("Comm", "Last Port", 3, true);
    // Last Port 3 points at a path that does not exist, so opening fails with kLinkCannotOpen.
    EXPECT_EQ(linkErrorOf([&] { SerialLink::open(settings); }), kLinkCannotOpen);
}

}  // namespace
}  // namespace kv::comms
