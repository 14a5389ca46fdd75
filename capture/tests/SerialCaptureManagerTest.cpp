// The serial capture manager: the transfer over a scripted line, the code
// block conversion, then the whole manager against korvane-sim's serial
// capture unit on a pseudo-terminal.
#include "UsbCaptureRecordingSink.h"

#include "capture/KVOCode.h"
#include "capture/SerialCaptureManager.h"

#include "desktop/CommPorts.h"
#include "desktop/Settings.h"
#include "desktop/SettingsStore.h"
#include "ircode/Decoders.h"
#include "platform/SerialPort.h"
#include "testsupport/Files.h"
#include "testsupport/SimProcess.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <thread>

namespace kv::capture {
namespace {

using test::Notice;
using test::RecordingSink;
using namespace serial;

// A line that answers from a script and records what the host did.
class ScriptedLine : public platform::ByteLine {
public:
    // Bytes the unit sends, handed out front first by read; once empty, reads return nothing,
    // which is how a unit that stops answering is scripted.
    std::deque<std::uint8_t> toHost;
    // Every byte the host wrote, in order, so a test can compare the whole exchange at once.
    Bytes fromHost;
    // Each baud passed to setSpeed in call order; staying empty means the transfer never changed
    // speed.
    std::vector<int> speeds;

    // Copies up to n queued bytes and returns how many it copied, which may be fewer than n or
    // zero; it never waits.
    std::size_t read(std::uint8_t* data, std::size_t n) override {
        std::size_t k = 0;
        for (; k < n && !toHost.empty(); ++k) data[k] = toHost.front(), toHost.pop_front();
        return k;
    }
    std::size_t write(const std::uint8_t* data, std::size_t n) override {
        fromHost.insert(fromHost.end(), data, data + n);
        return n;
    }
    void setSpeed(int baud) override { speeds.push_back(baud); }
    // Timeouts, purges and pauses do nothing here, so a failing transfer ends as soon as the
    // script runs dry.
    void setTimeouts(std::chrono::milliseconds, std::chrono::milliseconds) override {}
    void purge() override {}
    void pause(std::chrono::milliseconds) override {}

    void add(std::initializer_list<std::uint8_t> b) { toHost.insert(toHost.end(), b); }
    // A block as the unit sends it; `badSum` spoils its sum.
    void block(int number, const Bytes& data, bool badSum = false) {
        // Start byte 0x01, the block number and its complement: block 2 gives 0x01, 2, 253.
        add({0x01, std::uint8_t(number), std::uint8_t(255 - number % 256)});
        // The sum is the data bytes added modulo 256; badSum adds one so it no longer matches the
        // data.
        std::uint8_t sum = 0;
        for (auto b : data) toHost.push_back(b), sum = std::uint8_t(sum + b);
        toHost.push_back(std::uint8_t(sum + (badSum ? 1 : 0)));
    }
    // The answer to the command byte and the length.
    void opening(std::uint8_t echo, std::size_t length) {
        // The length goes low byte first, then two 0xEE bytes: a length of 300 gives echo, 44, 1,
        // 0xEE, 0xEE, since 300 = 256 + 44.
        add({echo, std::uint8_t(length), std::uint8_t(length >> 8), 0xEE, 0xEE});
    }
};

Bytes pattern(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    // Byte i is seed + 3i modulo 256, so each block holds different bytes and a block copied to
    // the wrong place shows in the comparison.
    for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(seed + 3 * i);
    return b;
}

// The 300 bytes go as blocks of 128, 128 and 44, and progress comes once per block as a share of
// the three blocks (33, 66, 100), not of the bytes.
TEST(SerialCaptureTransfer, ThreeBlocksWithProgress) {
    ScriptedLine line;
    line.opening(0x1F, 300);
    const Bytes data = pattern(300, 9);
    line.block(1, Bytes(data.begin(), data.begin() + 128));
    line.block(2, Bytes(data.begin() + 128, data.begin() + 256));
    line.block(3, Bytes(data.begin() + 256, data.end()));
    Bytes buffer;
    std::vector<int> progress;
    EXPECT_EQ(transferCode(line, 0, buffer, [&](int p) { progress.push_back(p); }), 300);
    EXPECT_EQ(progress, (std::vector<int>{33, 66, 100}));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));
    // The host sends the command, one 0x06, the length back as 44, 1, then one 0x06 after each
    // accepted block.
    EXPECT_EQ(line.fromHost, (Bytes{0x1F, 0x06, 44, 1, 0x06, 0x06, 0x06}));
    EXPECT_TRUE(line.speeds.empty());
}

// High speed 1 sends 0xDF and 2 sends 0x5F, each moving to its baud and back to 4800; 0 and 3 both
// send 0x1F and leave the speed alone.
TEST(SerialCaptureTransfer, SpeedFollowsHighSpeedAndAlwaysReturnsTo4800) {
    const struct {
        std::uint32_t highSpeed;
        std::uint8_t command;
        std::vector<int> speeds;
    } cases[] = {
        {0, 0x1F, {}}, {1, 0xDF, {57600, 4800}}, {2, 0x5F, {19200, 4800}}, {3, 0x1F, {}},
    };
    for (const auto& c : cases) {
        // Each case runs once complete and once with the block missing, which shows the return to
        // 4800 also happens when the transfer fails with a short read.
        for (bool fails : {false, true}) {
            ScriptedLine line;
            line.opening(c.command, 5);
            if (!fails) line.block(1, pattern(5, 1));  // else the block never comes
            Bytes buffer;
            EXPECT_EQ(transferCode(line, c.highSpeed, buffer, [](int) {}), fails ? kTransferShortRead : 5);
            ASSERT_FALSE(line.fromHost.empty());
            EXPECT_EQ(line.fromHost[0], c.command) << c.highSpeed;
            EXPECT_EQ(line.speeds, c.speeds) << c.highSpeed;
        }
    }
}

TEST(SerialCaptureTransfer, BadSumsAreAskedForAgainFiveTimes) {
    // With five spoiled sums, each answered with 0x15, the sixth copy is accepted; with six, the
    // sixth spoiled sum ends the transfer with kTransferBadSums and no sixth 0x15, so both runs
    // write exactly five.
    for (int bad : {5, 6}) {
        ScriptedLine line;
        line.opening(0x1F, 10);
        for (int i = 0; i < bad; ++i) line.block(1, pattern(10, 4), true);
        line.block(1, pattern(10, 4));
        Bytes buffer;
        EXPECT_EQ(transferCode(line, 0, buffer, [](int) {}), bad == 5 ? 10 : kTransferBadSums);
        // Skips the four bytes written before the first block: the command, 0x06 and the two
        // length bytes.
        const Bytes answers(line.fromHost.begin() + 4, line.fromHost.end());
        EXPECT_EQ(std::count(answers.begin(), answers.end(), 0x15), 5);
    }
}

TEST(SerialCaptureTransfer, Failures) {
    const struct {
        const char* what;
        std::function<void(ScriptedLine&)> script;
        int result;
    } cases[] = {
        {"no reply", [](ScriptedLine&) {}, kTransferNoReply},
        {"wrong reply", [](ScriptedLine& l) { l.add({0x1E}); }, kTransferWrongReply},
        {"reply with other high bits", [](ScriptedLine& l) { l.opening(0x9F, 0); }, kTransferEmpty},
        {"short length", [](ScriptedLine& l) { l.add({0x1F, 3, 0}); }, kTransferShortRead},
        {"too long", [](ScriptedLine& l) { l.opening(0x1F, 4097); }, kTransferTooLong},
        {"no block start", [](ScriptedLine& l) { l.opening(0x1F, 3), l.add({0x02, 1, 254}); }, kTransferNoBlockStart},
        {"block number", [](ScriptedLine& l) { l.opening(0x1F, 3), l.add({0x01, 2, 253}); }, kTransferBlockNumber},
        {"complement", [](ScriptedLine& l) { l.opening(0x1F, 3), l.add({0x01, 1, 253}); }, kTransferBlockNumber},
        {"short data", [](ScriptedLine& l) { l.opening(0x1F, 3), l.add({0x01, 1, 254, 7, 7}); }, kTransferShortRead},
        {"no sum", [](ScriptedLine& l) { l.opening(0x1F, 3), l.add({0x01, 1, 254, 7, 7, 7}); }, kTransferShortRead},
    };
    // Each script stops the transfer at a different point: an echo of 0x1E fails, yet 0x9F is
    // taken as the echo of 0x1F and its zero length gives kTransferEmpty; a wrong block number and
    // a wrong complement both give kTransferBlockNumber; bytes that end before the 0xEE pair, the
    // data or the sum give kTransferShortRead.
    for (const auto& c : cases) {
        ScriptedLine line;
        c.script(line);
        Bytes buffer;
        EXPECT_EQ(transferCode(line, 0, buffer, [](int) {}), c.result) << c.what;
    }
    // A length of 4096 fills the buffer exactly.
    ScriptedLine line;
    // 4096 bytes are 32 full blocks of 128 and are accepted, while 4097 above is refused; the
    // buffer then ends at kTransferBufferSize.
    line.opening(0x1F, 4096);
    for (int b = 1; b <= 32; ++b) line.block(b, pattern(128, std::uint8_t(b)));
    Bytes buffer;
    EXPECT_EQ(transferCode(line, 0, buffer, [](int) {}), 4096);
    EXPECT_EQ(buffer.size(), kTransferBufferSize);
}

// --- Conversion --------------------------------------------------------------

TEST(SerialCaptureConversion, CarrierPeriod) {
    const struct {
        std::uint16_t b;
        std::int32_t period;
    } cases[] = {{0, 0}, {65380, 25974}, {65143, 65500}, {1, 65500}, {65144, 65359}, {65535, 167}};
    // Count 0 gives period 0, and 65380 (156 clocks below 65536) gives 25974; 65144 still gives
    // 65359, while 65143 and the smallest count 1 are held at 65500; the top count 65535 gives
    // 167.
    for (const auto& c : cases) EXPECT_EQ(periodFromCarrierCount(c.b), c.period) << c.b;
}

TEST(SerialCaptureConversion, BothByteOrders) {
    // 2 durations, repeat start 1, repeat length 2: 9 bytes of code data.
    const Bytes code{0x10, 0xFC, 0x00, 0x20, 0xF8, 0x00, 1, 2, 1};
    // Marker 1, 2, 3, 4 marks little-endian fields: carrier count 0xFF64, categories 2, repeat
    // start 1, repeat length 2, minimum repeat 3, sustain 1, then the two reserved bytes.
    Bytes little{1, 2, 3, 4, 0x64, 0xFF, 2, 1, 0, 2, 0, 3, 1, 0xA1, 0xA2};
    little.insert(little.end(), code.begin(), code.end());
    // Marker 4, 3, 2, 1 gives the same fields high byte first, with two 0xEE bytes before the
    // reserved ones, so the big-endian header is two bytes longer.
    Bytes big{4, 3, 2, 1, 0xFF, 0x64, 2, 0, 1, 0, 2, 3, 1, 0xEE, 0xEE, 0xA1, 0xA2};
    big.insert(big.end(), code.begin(), code.end());
    for (const Bytes* block : {&little, &big}) {
        const auto c = convertCodeBlock(*block);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->period, 25974);
        EXPECT_EQ(c->num_of_cat, 2);
        EXPECT_EQ(c->repeat_start, 1);
        EXPECT_EQ(c->repeat_length, 2);
        EXPECT_EQ(c->min_repeat, 3);
        EXPECT_EQ(c->sustain, 1);
        // Neither header holds a duty cycle; 50 comes from the conversion itself.
        EXPECT_EQ(c->duty_cycle, 50);
        EXPECT_EQ(c->reserved_1, 0xA1);
        EXPECT_EQ(c->reserved_2, 0xA2);
        EXPECT_EQ(c->functionName(), u"Learned Code");
        EXPECT_TRUE(std::equal(code.begin(), code.end(), c->var_data.begin()));
        // The byte after the copied code data is zero, so nothing beyond the block is carried into
        // var_data.
        EXPECT_EQ(c->var_data[code.size()], 0);
    }
}

TEST(SerialCaptureConversion, BigEndianRepeatStartAndDataOffset) {
    // A 17-byte big-endian header with no categories and repeat start 0x00, 0x10, read as 16, then
    // 16 bytes of data that must land at var_data[0].
    Bytes block{4, 3, 2, 1, 0, 0, 0, 0x00, 0x10, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 16; ++i) block.push_back(std::uint8_t(0x40 + i));
    const auto c = convertCodeBlock(block);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->repeat_start, 16);
    EXPECT_EQ(c->period, 0);
    EXPECT_EQ(c->var_data[0], 0x40);
    EXPECT_EQ(c->var_data[15], 0x4F);
}

TEST(SerialCaptureConversion, BlocksThatAreNoCode) {
    auto block = [](std::uint8_t cats, std::uint16_t start, std::uint16_t length, std::size_t data) {
        // A 15-byte little-endian header with the given fields, followed by `data` bytes of value
        // 1.
        Bytes b{1, 2, 3, 4, 0, 0, cats, std::uint8_t(start), std::uint8_t(start >> 8), std::uint8_t(length),
                std::uint8_t(length >> 8), 0, 0, 0, 0};
        b.resize(b.size() + data, 1);
        return b;
    };
    // The cases fit a code data length of three bytes per category plus repeat start plus repeat
    // length: 250 × 3 = 750 fills var_data exactly, 751 is one too many, and 3 × 3 + 2 + 2 = 13 is
    // one more than the 12 bytes present.
    EXPECT_TRUE(convertCodeBlock(block(250, 0, 0, 750)));       // var_data exactly full
    EXPECT_FALSE(convertCodeBlock(block(250, 0, 1, 751)));      // one past var_data
    // A start and length of 65535 are refused even with 4000 bytes present.
    EXPECT_FALSE(convertCodeBlock(block(2, 65535, 65535, 4000)));
    EXPECT_FALSE(convertCodeBlock(block(3, 2, 2, 12)));         // one past the block
    EXPECT_FALSE(convertCodeBlock(Bytes{1, 2, 3, 4, 0, 0, 0}));  // header cut short
    Bytes wrongMark = block(1, 0, 1, 4);
    wrongMark[0] = 2;
    // A first marker byte of 2 matches neither byte order, so the block is refused.
    EXPECT_FALSE(convertCodeBlock(wrongMark));
}

// --- The manager against the simulated unit ---------------------------------

class SerialCaptureManagerTest : public ::testing::Test {
protected:
    // Starts the unit and points COM`port` at it.
    void start(std::vector<std::string> extra, int port = 1) {
        // Runs the simulator as a serial capture unit whose state and log live under the test's
        // directory.
        std::vector<std::string> args{"--serial-capture", "--state", dir_.file("state")};
        args.insert(args.end(), extra.begin(), extra.end());
        sim_ = std::make_unique<kv::test::SimProcess>(KV_SIM, args);
        // A "COMn Device" string under the comm key is how the manager finds the pseudo-terminal
        // for port n.
        settings_.WriteSettingString(desktop::kCommSubKey, desktop::comPortName(port) + " Device",
                                     sim_->serialCapturePath(), true);
    }
    // The manager takes its port from settings_ when it is made, so start must have written them
    // first.
    std::unique_ptr<CaptureManager> open() { return makeSerialCaptureManager(settings_, sink_); }
    std::string unitLog() const { return kv::test::readFile(dir_.file("state/serial-capture.log")); }

    TempDir dir_{"serialcapture"};
    desktop::SettingsStore store_{dir_.file("registry")};
    desktop::Settings settings_{store_, "Nivex"};
    RecordingSink sink_;
    std::unique_ptr<kv::test::SimProcess> sim_;
};

TEST_F(SerialCaptureManagerTest, NecCodeIsLearnedAtHighSpeed) {
    start({"--press-after", "50", "--presses", "1", "--carrier-khz", "38.46"});
    auto m = open();
    // The serial unit has no alignment mode: setMode refuses it, and the protocol version is 0.
    EXPECT_FALSE(m->setMode(CMODE_ALIGN));
    EXPECT_EQ(m->protocolVersion(), 0u);
    auto n = sink_.waitFor(NoticeCode::CodeLearned);
    ASSERT_TRUE(n);
    // 38.46 kHz comes back as period 25974, the value periodFromCarrierCount gives for count
    // 65380.
    EXPECT_EQ(n->record->period, 25974);
    EXPECT_EQ(ircode::encodingText(functionFromLearnedCode(*n->record, 0)),
              "Encoding: NEC T/3T-32   data: 0xF708FB04   group: 0x04FB   code: 0x08 (cksum ok)");
    std::vector<int> progress;
    for (const auto& k : sink_.notices())
        if (k.code == NoticeCode::TransferProgress) progress.push_back(k.percent);
    EXPECT_EQ(progress, (std::vector<int>{0, 100}));
    // With no high-speed value written, the unit is asked with 0xDF and transfers at 57600, as
    // transferCode does for high speed 1.
    EXPECT_NE(unitLog().find("command 0xDF at 4800 baud\ntransfer at 57600 baud"), std::string::npos) << unitLog();
}

TEST_F(SerialCaptureManagerTest, HighSpeedSettingIsReadAtEachTransfer) {
    // The second press comes long enough after the first code to change the setting in between.
    start({"--press-after", "1500", "--presses", "2"});
    // Setting 2 makes the first transfer 0x5F at 19200; changing it to 0 before the second press
    // makes the second 0x1F at 4800, so the setting is read per transfer, not once at open.
    settings_.WriteSettingInt(desktop::kCommSubKey, desktop::kHighSpeedValue, 2, true);
    auto m = open();
    ASSERT_TRUE(sink_.waitFor(NoticeCode::CodeLearned));
    settings_.WriteSettingInt(desktop::kCommSubKey, desktop::kHighSpeedValue, 0, true);
    ASSERT_TRUE(sink_.waitForCount(NoticeCode::CodeLearned, 2));
    const std::string log = unitLog();
    EXPECT_NE(log.find("command 0x5F at 4800 baud\ntransfer at 19200 baud"), std::string::npos) << log;
    EXPECT_NE(log.find("command 0x1F at 4800 baud\ntransfer at 4800 baud"), std::string::npos) << log;
}

TEST_F(SerialCaptureManagerTest, LastPortChoosesTheComPort) {
    // The unit presses on its own clock: a press made before the port was
    // opened is lost, so it keeps pressing until one is learned.
    for (auto [lastPort, port] : {std::pair{5, 1}, {3, 3}, {0, 1}}) {
        // Last port 3 picks COM3, while 5 and 0 both fall back to COM1.
        start({"--press-after", "50"}, port);
        settings_.WriteSettingInt(desktop::kCommSubKey, desktop::kLastPortValue, std::uint32_t(lastPort), true);
        auto m = open();
        EXPECT_TRUE(sink_.waitFor(NoticeCode::CodeLearned)) << lastPort << "\n" << unitLog();
        m.reset();
        // Deleting the comm key and clearing the sink keep one round's port entry and notices out
        // of the next.
        settings_.DeleteSettingKey(desktop::kCommSubKey, true);
        sink_.clear();
    }
}

TEST_F(SerialCaptureManagerTest, PortThatCannotBeOpened) {
    // The COM2 entry names a path that does not exist; opening throws CaptureOpenError naming COM2
    // rather than returning a manager.
    settings_.WriteSettingString(desktop::kCommSubKey, "COM2 Device", dir_.file("no-such-tty"), true);
    settings_.WriteSettingInt(desktop::kCommSubKey, desktop::kLastPortValue, 2, true);
    try {
        open();
        FAIL() << "opened";
    } catch (const CaptureOpenError& e) {
        EXPECT_NE(std::string(e.what()).find("COM2"), std::string::npos) << e.what();
    }
}

TEST_F(SerialCaptureManagerTest, FailuresAreLearnErrors) {
    const struct {
        std::vector<std::string> args;
        NoticeCode result;
    } cases[] = {
        {{"--capture-fault", "bad-sum:5"}, NoticeCode::CodeLearned},
        {{"--capture-fault", "bad-sum:6"}, NoticeCode::LearnError},
        {{"--capture-fault", "learn-failed"}, NoticeCode::LearnError},
        {{"--capture-fault", "unplug"}, NoticeCode::CaptureAbort},
    };
    // Five bad sums are still learned and six are a learn error, matching transferCode's five
    // requests; a refused learn is a learn error too, while unplugging gives CaptureAbort.
    for (const auto& c : cases) {
        auto args = c.args;
        args.insert(args.end(), {"--press-after", "50", "--presses", "1"});
        start(args);
        auto m = open();
        // Progress notices are skipped; the first other notice is the outcome of the press.
        auto n = sink_.waitFor([](const Notice& n) { return n.code != NoticeCode::TransferProgress; });
        ASSERT_TRUE(n) << c.args[1];
        EXPECT_EQ(n->code, c.result) << c.args[1];
        m.reset();
        sink_.clear();
    }
}

TEST_F(SerialCaptureManagerTest, DestroyIsPromptWhileListening) {
    // With no press arguments the unit never presses, so the thread only waits; destroying must
    // still finish within 2 s and post nothing.
    start({});
    auto m = open();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // let the thread settle into its wait
    const auto t0 = std::chrono::steady_clock::now();
    m.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_TRUE(sink_.notices().empty());
}

}  // namespace
}  // namespace kv::capture
