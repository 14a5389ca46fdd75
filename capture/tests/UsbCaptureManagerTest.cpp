// The USB capture manager: its alignment smoothing, the collection of data
// reports and the carrier suggestion on their own, then the whole manager
// against korvane-sim's capture unit through the simulator HID backend.
#include "CaptureBuilder.h"
#include "UsbCaptureRecordingSink.h"

#include "capture/KVOCode.h"
#include "capture/UsbCaptureManager.h"

#include "desktop/Settings.h"
#include "desktop/SettingsStore.h"
#include "ircode/Decoders.h"
#include "platform/HidBackend.h"
#include "testsupport/Files.h"
#include "testsupport/SimProcess.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

namespace kv::capture {
namespace {

using std::chrono::milliseconds;
using test::Notice;
using test::RecordingSink;
using usb::AlignmentFilter;

// --- Carrier suggestion ------------------------------------------------------

TEST(UsbCaptureCarrier, SuggestedPeriodForFrequency) {
    const struct {
        double kHz;
        std::uint16_t period;
    } cases[] = {
        {14.9, 0}, {0, 0}, {-3, 0}, {NAN, 0},  // below 15 kHz: no suggestion
        {15, 65500}, {15.2, 65500},            // limited, not wrapped
        {38, 26315}, {455, 2197}, {460, 2173}, {465, 2150},
        {470, 2197}, {10000, 2197},            // above 465: as 455
    };
    // Below 15 kHz, including 0, negative values and NaN, there is no suggestion; otherwise the
    // period is 1000000 / kHz truncated, so 38 kHz gives 26315, and 15 kHz (66666) is held at
    // 65500; anything above 465 kHz is treated as 455 and gives 2197.
    for (const auto& c : cases) EXPECT_EQ(usb::suggestedPeriodForFrequency(c.kHz), c.period) << c.kHz;
}

// --- Alignment ---------------------------------------------------------------

constexpr std::uint16_t kCount3846 = 0xFF64;  // 156 clocks of 6 MHz: 38.46 kHz
// The flags an alignment notice carries when a carrier is seen.
constexpr std::array<std::uint8_t, 4> kCarrierFlags{1, 0, 1, 1};

TEST(UsbCaptureAlignment, MissesAreDroppedUntilTheFourth) {
    AlignmentFilter f;
    std::uint16_t period = 26000;
    std::int64_t t = 1000;
    // Three zero counts in a row are dropped without a notice and leave the period alone.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(f.update(0x0000, 0x01, t += 50, period)) << i;
    EXPECT_EQ(period, 26000);
    // The fourth miss reports frequency 0 with the carrier flags and sets the period to 0.
    auto n = f.update(0x0000, 0x01, t += 50, period);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, (AlignmentFilter::Notice{0, kCarrierFlags}));
    EXPECT_EQ(period, 0);
    // A reading clears the misses: three more are dropped again.
    EXPECT_TRUE(f.update(kCount3846, 0x01, t += 50, period));
    EXPECT_FALSE(f.update(0x0000, 0x02, t += 50, period));
}

TEST(UsbCaptureAlignment, ReadingsWithin500msAreAveragedAndAnOutlierRestarts) {
    AlignmentFilter f;
    std::uint16_t period = 0;
    std::int64_t t = 5000;
    // 150 clocks of 6 MHz.
    const std::uint16_t count40 = 65536 - 150;  // exactly 40 kHz
    // 0xFF64 is 156 clocks below 65536: 6000 / 156 = 38.46 kHz, whose period 1000000 / 38.46 is
    // 26000.
    auto n = f.update(kCount3846, 0x03, t, period);
    ASSERT_TRUE(n);
    EXPECT_NEAR(n->frequencyKHz, 6000.0 / 156, 1e-9);
    EXPECT_EQ(n->flags, kCarrierFlags);
    EXPECT_EQ(period, 26000);
    // 400 ms later and within 0.8 to 1.2 of the mean, 40 kHz is averaged with 38.46 kHz to 39.23
    // kHz, and the period follows the average.
    n = f.update(count40, 0x01, t += 400, period);  // within 0.8-1.2 of the mean: averaged
    ASSERT_TRUE(n);
    EXPECT_NEAR(n->frequencyKHz, (6000.0 / 156 + 40) / 2, 1e-9);
    EXPECT_EQ(period, std::uint16_t(1000000 / ((6000.0 / 156 + 40) / 2)));
    // 100 clocks is 60 kHz, about 1.53 times the mean of 39.23, so the history restarts with this
    // reading alone.
    n = f.update(65536 - 100, 0x01, t += 400, period);  // 60 kHz: outside, the history restarts
    ASSERT_TRUE(n);
    EXPECT_NEAR(n->frequencyKHz, 60, 1e-9);
    // 501 ms after the last reading the history restarts even though 38.46 kHz would be in range;
    // the period returns to 26000.
    n = f.update(kCount3846, 0x01, t += 501, period);  // after more than 500 ms: restarts too
    ASSERT_TRUE(n);
    EXPECT_NEAR(n->frequencyKHz, 6000.0 / 156, 1e-9);
    EXPECT_EQ(period, 26000);
}

TEST(UsbCaptureAlignment, HistoryHoldsFifteenReadings) {
    AlignmentFilter f;
    std::uint16_t period = 0;
    std::int64_t t = 0;
    f.update(65536 - 150, 1, t, period);  // 40 kHz once ...
    // After one 40 kHz reading, fifteen at 37.5 kHz (160 clocks) follow; the next one pushes the
    // 40 kHz reading out of the fifteen-reading history, leaving an average of exactly 37.5.
    for (int i = 0; i < 15; ++i) f.update(65536 - 160, 1, t += 10, period);  // ... pushed out by 37.5 kHz
    auto n = f.update(65536 - 160, 1, t += 10, period);
    ASSERT_TRUE(n);
    EXPECT_DOUBLE_EQ(n->frequencyKHz, 37.5);
}

TEST(UsbCaptureAlignment, ZeroFlagsAlwaysReportNoCarrierAndKeepThePeriod) {
    AlignmentFilter f;
    std::uint16_t period = 0;
    ASSERT_TRUE(f.update(kCount3846, 1, 100, period));
    // Flag bytes 0x04 and 0xFC, with the two low bits clear, count as no signal just like 0x00;
    // each still yields a notice, with zero frequency and zero flags, while the period stays 26000
    // from the first reading.
    for (std::uint8_t flags : {0x00, 0x04, 0xFC}) {
        auto n = f.update(kCount3846, flags, 150, period);
        ASSERT_TRUE(n);
        EXPECT_EQ(*n, (AlignmentFilter::Notice{0, {0, 0, 0, 0}}));
        EXPECT_EQ(period, 26000);
    }
}

TEST(UsbCaptureAlignment, HighCarriersShowTheNewestReadingAndMakeMidRangeSuspect) {
    AlignmentFilter f;
    std::uint16_t period = 0;
    std::int64_t t = 0;
    // 12 clocks is 500 kHz (period 2000) and 24 clocks is 250 kHz.
    const std::uint16_t count500 = 65536 - 12, count250 = 65536 - 24;
    for (int i = 0; i < 12; ++i) {  // the first starts the history, the others count
        auto n = f.update(count500, 1, t += 10, period);
        ASSERT_TRUE(n);
        EXPECT_DOUBLE_EQ(n->frequencyKHz, 500);
    }
    EXPECT_EQ(period, 2000);
    // Eleven counted readings above 450 kHz: one of 200-300 kHz is taken for an echo.
    EXPECT_FALSE(f.update(count250, 1, t += 10, period));
    EXPECT_EQ(period, 2000);
}

// --- Collection --------------------------------------------------------------

Bytes dataReport(std::uint8_t seq, std::uint8_t n, std::uint8_t fill) {
    // A full-size input report: kind at index 1, sequence number at 2, payload length at 3, and
    // the payload from index 4 filled with `fill`.
    Bytes r(usb::kInputReportSize, 0);
    r[1] = usb::kCaptureData;
    r[2] = seq;
    r[3] = n;
    for (std::size_t i = 4; i < r.size(); ++i) r[i] = fill;
    return r;
}

TEST(UsbCaptureCollection, OutOfSequenceEndsWithWhatArrivedAndNothingOlder) {
    usb::Collector c;
    c.start();
    std::uint8_t seq = 0;
    while (!c.take(dataReport(seq, 60, 0xAA))) ++seq;  // a whole earlier capture
    // take returns true once the capture is complete; a full run in order fills kRawCaptureSize
    // and is not out of sequence.
    EXPECT_EQ(c.filled(), kRawCaptureSize);
    EXPECT_FALSE(c.outOfSequence());

    // start begins a fresh capture, so none of the earlier 0xAA bytes survive, as the zero tail
    // below shows.
    c.start();
    EXPECT_FALSE(c.take(dataReport(0, 60, 0x11)));
    // A report of another kind is skipped and does not end the collection.
    EXPECT_FALSE(c.take(Bytes{0, usb::kAlignStatus, 0xFF, 0x64, 1}));  // skipped
    EXPECT_FALSE(c.take(dataReport(1, 60, 0x22)));
    // Sequence 3 after 1 ends the capture at once and its own payload is not kept, leaving the 120
    // bytes of reports 0 and 1.
    EXPECT_TRUE(c.take(dataReport(3, 60, 0x33)));
    EXPECT_TRUE(c.outOfSequence());
    EXPECT_EQ(c.filled(), 120u);
    const auto& raw = c.capture();
    EXPECT_EQ(raw[0], 0x11);
    EXPECT_EQ(raw[119], 0x22);
    EXPECT_TRUE(std::all_of(raw.begin() + 120, raw.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(UsbCaptureCollection, PayloadNeverRunsPastTheReportOrTheCapture) {
    usb::Collector c;
    c.start();
    // A length byte beyond the report: only the report's 61 payload bytes.
    EXPECT_FALSE(c.take(dataReport(0, 255, 0x55)));
    EXPECT_EQ(c.filled(), usb::kMaxPayload);
    // A short report reads as zero-filled.
    EXPECT_FALSE(c.take(Bytes{0, usb::kCaptureData, 1, 10, 7}));
    EXPECT_EQ(c.filled(), usb::kMaxPayload + 10);
    EXPECT_EQ(c.capture()[usb::kMaxPayload], 7);
    EXPECT_EQ(c.capture()[usb::kMaxPayload + 1], 0);
    std::uint8_t seq = 2;
    while (!c.take(dataReport(seq, 255, 0x66))) ++seq;
    // The last report is cut at kRawCaptureSize even though its length byte says 255.
    EXPECT_EQ(c.filled(), kRawCaptureSize);
}

// --- The manager against the simulated unit ---------------------------------

class UsbCaptureManagerTest : public ::testing::Test {
protected:
    void start(std::vector<std::string> extra) {
        // Runs the simulator as a capture unit behind a HID socket, with its state and logs in the
        // test's directory.
        std::vector<std::string> args{"--hid-socket", dir_.file("hid.sock"), "--state", dir_.file("state"),
                                      "--capture-unit"};
        args.insert(args.end(), extra.begin(), extra.end());
        sim_ = std::make_unique<kv::test::SimProcess>(KV_SIM, args);
        // The backend reaches the unit through that socket, waiting up to 5 s.
        backend_ = platform::makeSimulatorHidBackend(sim_->hidSocket(), std::chrono::seconds(5));
    }
    std::unique_ptr<CaptureManager> open() { return makeUsbCaptureManager(*backend_, sink_, settings_); }

    // The commands the unit received, in order.
    std::vector<int> commands() const {
        std::vector<int> out;
        // The unit logs each report; lines starting "W 00 " are reports written to it, and the two
        // hex digits after them are the command number.
        std::istringstream log(kv::test::readFile(dir_.file("state/1002/reports.log")));
        for (std::string line; std::getline(log, line);)
            if (line.rfind("W 00 ", 0) == 0) out.push_back(std::stoi(line.substr(5, 2), nullptr, 16));
        return out;
    }

    static std::string decoded(const Notice& n) {
        // Decodes the record as one from a unit of kUsbCaptureProtocolVersion.
        return ircode::encodingText(functionFromLearnedCode(*n.record, kUsbCaptureProtocolVersion));
    }

    TempDir dir_{"usbcapture"};
    desktop::SettingsStore store_{dir_.file("registry")};
    desktop::Settings settings_{store_, "Nivex"};
    RecordingSink sink_;
    std::unique_ptr<kv::test::SimProcess> sim_;
    std::unique_ptr<platform::HidBackend> backend_;
};

TEST_F(UsbCaptureManagerTest, ProbeFindsOnlyTheCaptureUnit) {
    start({});
    // The probe names the simulator's unit 1002, the same unit whose log commands() reads.
    EXPECT_EQ(probeUsbCaptureUnit(*backend_), "korvane-sim/1002");
    // Replacing sim_ stops the first simulator; the new one runs without --capture-unit, so
    // probing finds nothing and making a manager throws CaptureOpenError.
    sim_ = std::make_unique<kv::test::SimProcess>(KV_SIM, std::vector<std::string>{"--hid-socket", dir_.file("b.sock")});
    auto other = platform::makeSimulatorHidBackend(sim_->hidSocket());
    EXPECT_FALSE(probeUsbCaptureUnit(*other));
    EXPECT_THROW(makeUsbCaptureManager(*other, sink_, settings_), CaptureOpenError);
}

TEST_F(UsbCaptureManagerTest, AlignmentReportsTheCarrierItSees) {
    start({"--carrier-khz", "38.46"});
    auto m = open();
    // Protocol version 1, and the mode reads CMODE_DONTCARE right after open even though command 1
    // was already sent.
    EXPECT_EQ(m->protocolVersion(), 1u);
    EXPECT_EQ(m->currentMode(), CMODE_DONTCARE);
    auto n = sink_.waitFor([](const Notice& n) { return n.code == NoticeCode::AlignStateChange; });
    ASSERT_TRUE(n);
    EXPECT_NEAR(n->frequency, 38.46, 0.01);
    EXPECT_EQ(n->flags, kCarrierFlags);
    // Destroying the manager sends command 3 last.
    m.reset();
    const auto c = commands();
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(c.front(), 1);  // alignment at open
    EXPECT_EQ(c.back(), 3);   // idle at the end
}

TEST_F(UsbCaptureManagerTest, AlignmentWithoutSignalFlagsReportsNoCarrier) {
    // With align flags 0 the carrier is still there but is reported as frequency 0 with zero
    // flags.
    start({"--carrier-khz", "38.46", "--align-flags", "0"});
    auto m = open();
    auto n = sink_.waitFor([](const Notice& n) { return n.code == NoticeCode::AlignStateChange; });
    ASSERT_TRUE(n);
    EXPECT_EQ(n->frequency, 0);
    EXPECT_EQ(n->flags, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

TEST_F(UsbCaptureManagerTest, SilentUnitInAlignmentIsToldAgain) {
    // With alignment reports off the unit stays silent, so the manager repeats command 1 after
    // each 750 ms without a report.
    start({"--align-every", "0"});
    auto m = open();
    // One command at open, then one more for each 750 ms of silence.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (commands().size() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto c = commands();
    ASSERT_GE(c.size(), 3u);
    EXPECT_EQ(c[1], 1);
    EXPECT_EQ(c[2], 1);
    // Out of alignment, silence is waited out.
    ASSERT_TRUE(m->setMode(CMODE_IDLE));
    // In idle, 900 ms of silence, longer than 750 ms, brings no new command: the last one is still
    // 3.
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    EXPECT_EQ(commands().back(), 3);
    // CMODE_DONTCARE is not a mode setMode accepts.
    EXPECT_FALSE(m->setMode(CMODE_DONTCARE));
}

TEST_F(UsbCaptureManagerTest, NecCodeIsLearnedWithTheSuggestedCarrierAndDumped) {
    // No carrier in alignment: the suggested period is only the one given.
    start({"--press-after", "100", "--presses", "1", "--learn-code", "nec:0x04:0x08", "--carrier-khz", "0"});
    // With WriteToDisk set, each capture is also written to DumpFile.
    settings_.WriteSettingInt("DumpIR", "WriteToDisk", 1, false);
    settings_.WriteSettingString("DumpIR", "DumpFile", dir_.file("dump/irdata.bin"), false);
    auto m = open();
    // Alignment saw no carrier, so the period comes from 38 kHz: 1000000 / 38 = 26315, as in the
    // suggestion table.
    m->setCarrierFrequency(38);
    ASSERT_TRUE(m->setMode(CMODE_LEARN));
    auto n = sink_.waitFor(NoticeCode::CodeLearned);
    ASSERT_TRUE(n) << "no code learned";
    EXPECT_EQ(n->record->period, 26315);
    EXPECT_EQ(n->record->repeat_start, 68);
    EXPECT_EQ(n->record->repeat_length, 4);
    EXPECT_EQ(decoded(*n), "Encoding: NEC T/3T-32   data: 0xF708FB04   group: 0x04FB   code: 0x08 (cksum ok)");

    const Bytes dump = kv::test::readFileBytes(dir_.file("dump/irdata.bin"));
    // The dump is kCaptureDumpSize bytes and begins with the period, low byte first.
    ASSERT_EQ(dump.size(), kCaptureDumpSize);
    EXPECT_EQ(getLE16(dump.data()), 26315);
    // The unit is put back into learning for the next button, and in idle
    // at the end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Command 2 puts the unit back into learning; waiting for it keeps the destroy below from
    // coming before that command.
    while (commands().back() != 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    m.reset();
    const auto c = commands();
    ASSERT_GE(c.size(), 3u);
    const std::vector<int> tail(c.end() - 3, c.end());
    // Command 5 after the capture, then 2 to learn the next button, then 3 at destroy.
    EXPECT_EQ(tail, (std::vector<int>{5, 2, 3}));
}

TEST_F(UsbCaptureManagerTest, ShiftReloadsTheCaptureInsteadOfDumping) {
    // A reload file holding a SIRCS capture replaces the NEC the unit sent.
    start({"--press-after", "50", "--presses", "1"});
    // A leader and twelve bits in which every third bit, starting with the first, is long;
    // repeated three times below with a closing gap.
    capture::test::Items frame{2400 * 2 + 80};
    for (int bit = 0; bit < 12; ++bit) {
        frame.push_back(600 * 2 - 80);
        frame.push_back((bit % 3 ? 600 : 1200) * 2 + 80);
    }
    frame.push_back(60000);
    // The reload file starts with the period 0x61A8 = 25000, low byte first, then the raw capture.
    Bytes reload{0xA8, 0x61};  // 25000 ns
    const Bytes raw = capture::test::rawCapture(capture::test::repeated(frame, 3));
    reload.insert(reload.end(), raw.begin(), raw.end());
    {
        std::ofstream out(dir_.file("in.bin"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(reload.data()), std::streamsize(reload.size()));
    }
    settings_.WriteSettingInt("DumpIR", "WriteToDisk", 1, false);
    settings_.WriteSettingString("DumpIR", "ReloadFile", dir_.file("in.bin"), false);
    settings_.WriteSettingString("DumpIR", "DumpFile", dir_.file("out.bin"), false);
    // A held shift key makes the manager load ReloadFile instead of dumping; the query is reset
    // right after the wait so no later test sees the key held.
    setShiftKeyQuery([] { return true; });
    auto m = open();
    ASSERT_TRUE(m->setMode(CMODE_LEARN));
    auto n = sink_.waitFor(NoticeCode::CodeLearned);
    setShiftKeyQuery({});
    ASSERT_TRUE(n);
    EXPECT_EQ(n->record->period, 25000);
    EXPECT_NE(decoded(*n).find("SIRCS12"), std::string::npos) << decoded(*n);
    // Nothing is written to DumpFile when the capture was reloaded.
    EXPECT_FALSE(std::filesystem::exists(dir_.file("out.bin")));
}

TEST_F(UsbCaptureManagerTest, OutOfSequenceCaptureIsAnalysedFromWhatCameBefore) {
    // A one-frame SIRCS capture fits the first two reports; the unit skips
    // report 2. A NEC capture does not fit and cannot be learned.
    start({"--press-after", "50", "--presses", "1", "--learn-code", "sircs:1:21", "--frames", "1",
           "--capture-fault", "out-of-sequence"});
    auto m = open();
    ASSERT_TRUE(m->setMode(CMODE_LEARN));
    // The one-frame SIRCS capture fits the two reports before the skipped one, so it is learned
    // from them.
    auto n = sink_.waitFor(NoticeCode::CodeLearned);
    ASSERT_TRUE(n);
    EXPECT_NE(decoded(*n).find("SIRCS12"), std::string::npos) << decoded(*n);
    m.reset();
    // The simulator is stopped before the next start reuses the same socket and state paths.
    sim_.reset();
    sink_.clear();

    start({"--press-after", "50", "--presses", "1", "--capture-fault", "out-of-sequence"});
    m = open();
    ASSERT_TRUE(m->setMode(CMODE_LEARN));
    // The default NEC capture needs more than those reports, so the partial capture gives a learn
    // error and no code.
    EXPECT_TRUE(sink_.waitFor(NoticeCode::LearnError));
    EXPECT_EQ(sink_.count(NoticeCode::CodeLearned), 0u);
}

TEST_F(UsbCaptureManagerTest, RefusedCaptureIsALearnError) {
    // Both presses are refused; learning is armed again after the first failure, so a second learn
    // error follows.
    start({"--press-after", "50", "--presses", "2", "--capture-fault", "learn-failed"});
    auto m = open();
    ASSERT_TRUE(m->setMode(CMODE_LEARN));
    // Learning goes on after a failure: the second press fails too.
    EXPECT_TRUE(sink_.waitForCount(NoticeCode::LearnError, 2));
}

TEST_F(UsbCaptureManagerTest, UnplugAbortsTheCapture) {
    // During alignment, and during the collection of a capture.
    const struct {
        std::vector<std::string> args;
        CaptureModes mode;
    } cases[] = {
        {{"--unplug-after", "6"}, CMODE_ALIGN},
        {{"--press-after", "50", "--capture-fault", "unplug"}, CMODE_LEARN},
    };
    for (const auto& c : cases) {
        start(c.args);
        auto m = open();
        m->setMode(c.mode);
        // Each case aborts the capture without learning a code, and destroying the manager
        // afterwards takes under 10 s.
        EXPECT_TRUE(sink_.waitFor(NoticeCode::CaptureAbort)) << c.mode;
        EXPECT_EQ(sink_.count(NoticeCode::CodeLearned), 0u);
        const auto t0 = std::chrono::steady_clock::now();
        m.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
        sim_.reset();
        sink_.clear();
    }
}

TEST_F(UsbCaptureManagerTest, MissingDataReportEndsTheThreadSilently) {
    start({"--press-after", "50", "--presses", "1", "--capture-fault", "missing-report"});
    auto m = open();
    ASSERT_TRUE(m->setMode(CMODE_LEARN));
    // The collection gives up after 5 s of silence, without a word.
    std::this_thread::sleep_for(std::chrono::milliseconds(6500));
    // Only alignment notices were posted: giving up on the collection posts nothing.
    for (const auto& n : sink_.notices()) EXPECT_EQ(n.code, NoticeCode::AlignStateChange);
    const auto c = commands();
    // The last command is still 5; the unit is not put back into learning after the give-up.
    EXPECT_EQ(c.back(), 5);  // never put back into learning
    const auto t0 = std::chrono::steady_clock::now();
    m.reset();
    // The thread has already ended, so destroying is quick.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

TEST_F(UsbCaptureManagerTest, DestroyReturnsPromptlyWhateverTheThreadWaitsFor) {
    // The press lies far beyond the test's run, so the thread only waits in each mode; one
    // simulator serves all three managers.
    start({"--press-after", "100000"});
    for (CaptureModes mode : {CMODE_ALIGN, CMODE_LEARN, CMODE_IDLE}) {
        auto m = open();
        m->setMode(mode);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // let the thread settle into its wait
        const auto t0 = std::chrono::steady_clock::now();
        m.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2)) << mode;
    }
}

}  // namespace
}  // namespace kv::capture
