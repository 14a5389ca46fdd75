// The USB transport against korvane-sim run as a real process, through the
// simulator backend. What the unit received is read back from its state
// directory: the regions it stored and its log of raw reports.
#include "comms/Messages.h"
#include "comms/UsbHidManager.h"

#include "base/Progress.h"
#include "testsupport/Files.h"
#include "testsupport/SimProcess.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>

namespace kv::comms {
namespace {

using std::chrono::milliseconds;

// Each test starts its own simulator in a fresh temporary directory, which holds both the HID
// socket and the unit's state directory.
class UsbHidManagerTest : public ::testing::Test {
protected:
    void start(std::vector<std::string> extra = {}, milliseconds answerTimeout = std::chrono::seconds(10)) {
        std::vector<std::string> args{"--hid-socket", dir_.file("hid.sock"), "--state", dir_.file("state")};
        args.insert(args.end(), extra.begin(), extra.end());
        sim_ = std::make_unique<test::SimProcess>(KV_SIM, args);
        // The backend is made only after the simulator process exists and is given its socket;
        // answerTimeout bounds how long it waits for an answer.
        backend_ = platform::makeSimulatorHidBackend(sim_->hidSocket(), answerTimeout);
    }

    // The output reports the unit logged, in order.
    std::vector<Bytes> outputReports(const std::string& device = "100B") const {
        // The log is read again on every call, so the result holds every report the unit has
        // logged since it started, not only those from the last call.
        std::vector<Bytes> out;
        std::istringstream log(test::readFile(dir_.file("state/" + device + "/reports.log")));
        for (std::string line; std::getline(log, line);) {
            // Only lines starting with "W " hold output reports; each is whitespace-separated hex
            // bytes, and parsing stops at the first token that is not hex.
            if (line.rfind("W ", 0) != 0) continue;
            Bytes r;
            std::istringstream hex(line.substr(2));
            for (unsigned b; hex >> std::hex >> b;) r.push_back(std::uint8_t(b));
            out.push_back(std::move(r));
        }
        return out;
    }

    Bytes region(const std::string& device, const char* file) const {
        return test::readFileBytes(dir_.file("state/" + device + "/" + file));
    }

    // Byte i is seed + 7·i, kept to 8 bits; with seed 1 that gives 1, 8, 15, … Since 7 is odd, the
    // bytes repeat only every 256 positions, so an offset slip shows up as a mismatch.
    static Bytes pattern(std::size_t n, std::uint8_t seed = 1) {
        Bytes b(n);
        for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(seed + i * 7);
        return b;
    }

    TempDir dir_{"usbhid"};
    std::unique_ptr<test::SimProcess> sim_;
    std::unique_ptr<platform::HidBackend> backend_;
};

void recordPercent(void* context, int percent) { static_cast<std::vector<int>*>(context)->push_back(percent); }

// Each report is kUsbReportLength bytes. A header report has 0 at byte 0, 2 at byte 1, the region
// at byte 2 and the length big-endian at bytes 3–4. Each data report has 0 at bytes 0 and 1, then
// 63 data bytes, padded with 0xCC. The 64-byte case gives 63 bytes in the first data report, then
// 1 byte and 62 fill bytes in the second.
TEST_F(UsbHidManagerTest, WriteSendsAHeaderAndDataReportsFilledWith0xCC) {
    start();
    struct Case {
        std::uint8_t region;
        std::size_t length;
        std::size_t dataReports;
        std::size_t lastData;  // data bytes in the last report
    } const cases[] = {
        {0x80, 287, 5, 35},  // 4 x 63 + 35: 28 bytes of fill in the last report
        {0x02, 63, 1, 63},   // one report, all data
        {0x05, 64, 2, 1},
    };
    // All three cases go through one open device, so the log builds up across them; `seen` marks
    // where the current case's reports begin.
    CUSBHIDManager usb(*backend_, kUsbProductMza1);
    usb.Open();
    std::size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // The seed is the length, so each region gets different contents.
        const Bytes data = pattern(c.length, std::uint8_t(c.length));
        std::vector<int> percents;
        usb.SetProgressCallback(recordPercent, &percents);
        usb.Write(c.region, std::uint16_t(c.length), data.data());

        const std::vector<Bytes> reports = outputReports();
        ASSERT_EQ(reports.size(), seen + 1 + c.dataReports);
        Bytes head(kUsbReportLength, 0);
        head[1] = 2;
        head[2] = c.region;
        putBE16(&head[3], std::uint16_t(c.length));
        EXPECT_EQ(reports[seen], head);
        for (std::size_t k = 0; k < c.dataReports; ++k) {
            const Bytes& r = reports[seen + 1 + k];
            const std::size_t n = k + 1 == c.dataReports ? c.lastData : 63;
            ASSERT_EQ(r.size(), kUsbReportLength);
            EXPECT_EQ(r[0], 0);
            EXPECT_EQ(r[1], 0);
            EXPECT_TRUE(std::equal(r.begin() + 2, r.begin() + 2 + std::ptrdiff_t(n), data.begin() + std::ptrdiff_t(k * 63)));
            // Counting the 0xCC bytes after the data requires the report to be exactly 2 + 63
            // bytes long.
            EXPECT_EQ(std::count(r.begin() + 2 + std::ptrdiff_t(n), r.end(), 0xCC), std::ptrdiff_t(63 - n)) << k;
        }
        seen = reports.size();

        char file[32];
        // Region 0x80, for example, is stored as "region-80.bin".
        std::snprintf(file, sizeof file, "region-%02X.bin", c.region);
        EXPECT_EQ(region("100B", file), data);

        // 0 at the start, one after each data report, 100 at the end.
        ASSERT_EQ(percents.size(), c.dataReports + 2);
        // For 287 bytes that is 7 values: 0, one after each of the 5 data reports, the last of
        // which is already 100, and a final 100.
        EXPECT_EQ(percents.front(), 0);
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
        EXPECT_EQ(percents[percents.size() - 2], 100);
        EXPECT_EQ(percents.back(), 100);
    }
}

TEST_F(UsbHidManagerTest, ReadGivesBackWhatWasWrittenAndLengthZeroSendsNothing) {
    start();
    CommunicationsProgress progress;
    CUSBHIDManager usb(*backend_, kUsbProductMza1, kUsbVendorId, progress);
    usb.Open();
    std::vector<int> percents;
    usb.SetProgressCallback(recordPercent, &percents);

    // A length of zero must send no report and report no progress, and a zero-length read must
    // leave the buffer alone; the 0x55 bytes show it was not touched.
    usb.Write(0x80, 0, nullptr);
    Bytes none(4, 0x55);
    usb.Read(0x80, 0, none.data());
    EXPECT_TRUE(outputReports().empty());
    EXPECT_TRUE(percents.empty());
    EXPECT_EQ(none, Bytes(4, 0x55));

    // Writing two regions before reading either checks that the unit keeps each region apart.
    const Bytes general = pattern(287), bank = pattern(1000, 9);
    usb.Write(0x80, 287, general.data());
    usb.Write(3, 1000, bank.data());
    Bytes back(287), bankBack(1000);
    usb.Read(0x80, 287, back.data());
    usb.Read(3, 1000, bankBack.data());
    EXPECT_EQ(back, general);
    EXPECT_EQ(bankBack, bank);
    // The progress object passed to the constructor must end at 100 after the last read.
    EXPECT_EQ(progress.state().percent, 100);
}

// With two matching units listed, only the first unit's state directory may receive the write.
TEST_F(UsbHidManagerTest, OfTwoMatchingUnitsTheFirstListedIsUsed) {
    start({"--duplicate"});
    CUSBHIDManager usb(*backend_, kUsbProductMza1);
    usb.Open();
    EXPECT_EQ(usb.Capabilities().path, "korvane-sim/100B");
    const Bytes data = pattern(100);
    usb.Write(0, 100, data.data());
    EXPECT_EQ(region("100B", "region-00.bin"), data);
    EXPECT_TRUE(region("100B-2", "region-00.bin").empty());
}

// The simulator runs with no controller: Open on the controller fails with code 1, while the
// keypad is present but answers 4 to Write, Read and End until it is opened and again after Close.
TEST_F(UsbHidManagerTest, ErrorCodesForNoDeviceAndNotOpen) {
    start({"--no-controller"});
    // The lambda returns 0 when nothing is thrown, so a call that should fail but goes through
    // fails the check.
    auto code = [](auto&& f) {
        try {
            f();
        } catch (const CUSBHIDManager::Error& e) {
            return e.code();
        }
        return 0;
    };
    CUSBHIDManager controller(*backend_, kUsbProductMza1);
    EXPECT_FALSE(controller.IsDevicePresent(kUsbProductMza1, kUsbVendorId));
    EXPECT_EQ(code([&] { controller.Open(); }), 1);

    CUSBHIDManager keypad(*backend_, kUsbProductK2210);
    EXPECT_TRUE(keypad.IsDevicePresent(kUsbProductK2210, kUsbVendorId));
    Bytes b(10);
    EXPECT_EQ(code([&] { keypad.Write(0, 10, b.data()); }), 4);
    EXPECT_EQ(code([&] { keypad.Read(0, 10, b.data()); }), 4);
    EXPECT_EQ(code([&] { keypad.End(); }), 4);
    keypad.Open();
    keypad.End();
    keypad.Close();
    EXPECT_EQ(code([&] { keypad.End(); }), 4);
    // Open, End and Close together leave exactly one output report in the keypad's "100C" log.
    EXPECT_EQ(outputReports("100C").size(), 1u);

    // What a user is shown: the "Communications Error" text with the cause.
    try {
        controller.Open();
        FAIL();
    } catch (const CUSBHIDManager::Error& e) {
        // communicationsError turns the exception into the user-facing message: its id is
        // kMsgCommsFailed and its text includes the code and the missing device.
        const MessageError shown = communicationsError(e);
        EXPECT_EQ(shown.id(), kMsgCommsFailed);
        EXPECT_NE(std::string(shown.what()).find("USB error 1: no USB device 13BD:100B"), std::string::npos)
            << shown.what();
    }
}

TEST_F(UsbHidManagerTest, AUnitUnpluggedOrSilentMidwayEndsWithError3) {
    struct Case {
        const char* fault;
        bool gone;  // unplugged: no longer listed
    } const cases[] = {{"--unplug-after", true}, {"--silent-after", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // The short 500 ms answer timeout lets the silent case fail quickly; the five-second bound
        // below checks that neither fault makes the read hang.
        start({c.fault, "3"}, milliseconds(500));
        CUSBHIDManager usb(*backend_, kUsbProductMza1);
        usb.Open();
        Bytes back(287);
        const auto began = std::chrono::steady_clock::now();
        try {
            usb.Read(0x80, 287, back.data());
            FAIL() << "the read went through";
        } catch (const CUSBHIDManager::Error& e) {
            EXPECT_EQ(e.code(), 3);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
        // After the failure, presence tells the two cases apart: an unplugged unit is no longer
        // listed, while a silent one still is.
        EXPECT_EQ(usb.IsDevicePresent(kUsbProductMza1, kUsbVendorId), !c.gone);
        // The device stays failed: nothing hangs on a second try either.
        try {
            usb.End();
            FAIL();
        } catch (const CUSBHIDManager::Error& e) {
            EXPECT_EQ(e.code(), 3);
        }
        // start() constructs the new simulator before the old pointer is released, so the old
        // process is stopped here first; the next case reuses the same socket path.
        sim_.reset();
    }
}

TEST_F(UsbHidManagerTest, CancelStopsBetweenReports) {
    start();
    struct CancelAfter : LinkProgress {
        // The third percent call comes after the second data report and requests cancelling, so
        // Write must stop before sending the third.
        int left = 3;  // 0 %, then two data reports
        void percent(int) override {
            if (--left == 0) cancel();
        }
    } progress;
    CUSBHIDManager usb(*backend_, kUsbProductMza1, kUsbVendorId, progress);
    usb.Open();
    const Bytes data = pattern(287);
    EXPECT_THROW(usb.Write(0x80, 287, data.data()), Cancelled);
    EXPECT_EQ(outputReports().size(), 3u);  // the header and two data reports
    // A write that was interrupted leaves no region file content behind.
    EXPECT_TRUE(region("100B", "region-80.bin").empty());
}

// The block is read the same way as any region. It holds little-endian fields: 0x8888, the device
// type (19 or 20), a zero, version 2.07 as a minor byte 0x07 and a major byte 2, two
// length-prefixed names, the version again as 0x0207 = 519, then the device value. The rest of the
// block is zeros.
TEST_F(UsbHidManagerTest, IdentificationBlockOfRegion0x81) {
    start({"--firmware", "2.07", "--device-value", "0xCAFE0042"});
    struct Case {
        std::uint16_t product;
        std::uint16_t type;
        const char* model;
    } const cases[] = {{kUsbProductMza1, 19, "MZA1"}, {kUsbProductK2210, 20, "K2210"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        CUSBHIDManager usb(*backend_, c.product);
        usb.Open();
        Bytes block(kUsbIdentityLength);
        usb.Read(kUsbIdentityRegion, std::uint16_t(block.size()), block.data());
        ByteReader r(block);
        EXPECT_EQ(r.le16(), 0x8888);
        EXPECT_EQ(r.le16(), c.type);
        EXPECT_EQ(r.le16(), 0);
        EXPECT_EQ(r.u8(), 0x07);  // minor, a decimal digit per nibble
        EXPECT_EQ(r.u8(), 2);     // major
        auto name = [&] {
            const ByteSpan s = r.take(r.u8());
            return std::string(s.begin(), s.end());
        };
        EXPECT_EQ(name(), "Korvane");
        EXPECT_EQ(name(), c.model);
        EXPECT_EQ(r.le16(), 2 * 256 + 7);
        EXPECT_EQ(r.le32(), 0xCAFE0042u);
        while (!r.atEnd()) ASSERT_EQ(r.u8(), 0);
    }
}

// A unit that takes part of a report, or gives a feature report too short to
// hold the data asked for: both must fail, never pass the fill bytes off as
// data.
TEST(UsbHidManager, ReportsNotGoneThroughInFullAreError3) {
    // A fake backend lists a single unit at "short". Its write reports `taken` bytes accepted; its
    // feature reports are filled with 0x11 and report `given` bytes returned.
    struct ShortUnit : platform::HidBackend {
        std::size_t taken, given;
        ShortUnit(std::size_t t, std::size_t g) : taken(t), given(g) {}
        std::vector<platform::HidDeviceInfo> enumerate() override {
            platform::HidDeviceInfo d;
            d.vendorId = kUsbVendorId;
            d.productId = kUsbProductMza1;
            d.path = "short";
            return {d};
        }
        std::unique_ptr<platform::HidDevice> open(const std::string& path) override {
            struct Device : platform::HidDevice {
                ShortUnit& unit;
                Device(const std::string& p, ShortUnit& u) : HidDevice(p), unit(u) {}
                std::size_t write(ByteSpan) override { return unit.taken; }
                std::size_t getFeatureReport(std::uint8_t id, std::span<std::uint8_t> b) override {
                    std::fill(b.begin(), b.end(), 0x11);
                    b[0] = id;
                    return unit.given;
                }
                std::size_t readInput(std::span<std::uint8_t>, std::optional<milliseconds>) override { return 0; }
            };
            return std::make_unique<Device>(path, *this);
        }
    };
    struct Case {
        const char* what;
        std::size_t taken, given;
        bool write;
    } const cases[] = {
        {"output report taken in part", 64, 65, true},
        {"feature report without all the data", 65, 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShortUnit unit(c.taken, c.given);
        CUSBHIDManager usb(unit, kUsbProductMza1);
        usb.Open();
        Bytes b(100);
        try {
            if (c.write)
                usb.Write(0, 100, b.data());
            else
                usb.Read(0, 100, b.data());
            FAIL() << "went through";
        } catch (const CUSBHIDManager::Error& e) {
            EXPECT_EQ(e.code(), 3);
        }
    }
}

}  // namespace
}  // namespace kv::comms
