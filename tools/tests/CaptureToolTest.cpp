/*
 * Starts a simulator process that plays the capture hardware, then runs cmltool against it and
 * checks what capture info, align, learn and decode print. Each test builds its own registry file
 * and HID socket path inside a temporary folder. start must run before tool, because the simulator
 * is handed the same socket path and creates the serial device that the registry later names. Each
 * test picks the unit the simulator offers: a USB capture unit, a serial unit reached through the
 * port settings, or none.
 */
#include "ToolRunner.h"

#include "testsupport/SimProcess.h"

#include <gtest/gtest.h>

#include <memory>

namespace kv::tools::test {
namespace {

// cmltool's capture commands against the simulated capture units, through the
// component loaded by its registration (registered on first use).
class CaptureToolTest : public ::testing::Test {
protected:
    // Assigning to sim_ destroys any simulator started earlier, so one test holds one simulator at
    // a time.
    void start(std::vector<std::string> args) {
        sim_ = std::make_unique<kv::test::SimProcess>(KV_SIM, args);
    }
    RunResult tool(const std::vector<std::string>& args) {
        // Every run points cmltool at the registry file and socket path the simulator was given. A
        // setting written by one call is therefore read by the next.
        return run(KV_CMLTOOL, args, {},
                   {"KORVANE_REGISTRY=" + dir_.file("registry"), "KORVANE_HID_SOCKET=" + dir_.file("hid.sock")});
    }
    // Learns one code into the library and returns what decode says of it.
    std::string learnAndDecode() {
        // --put stores the learned code in lib_ under the same four names that decode reads back
        // next. Both tests that call this create lib_ beforehand.
        const RunResult learned = tool({"capture", "learn", "--timeout", "20", "--put", lib_, "Aldane", "DVD", "DV-100",
                                        "POWER"});
        EXPECT_EQ(learned.exitCode, 0) << learned.err;
        const RunResult decoded = tool({"decode", lib_, "Aldane", "DVD", "DV-100", "POWER"});
        EXPECT_EQ(decoded.exitCode, 0) << decoded.err;
        return decoded.out;
    }

    // Declared before lib_ because lib_ is built from dir_, and members are initialised in
    // declaration order.
    TempDir dir_{"capturetool"};
    const std::string lib_ = dir_.file("learned.cml");
    std::unique_ptr<kv::test::SimProcess> sim_;
};

TEST_F(CaptureToolTest, AnNecCodeLearnedFromTheUsbUnitDecodesAsTheCodeSent) {
    start({"--hid-socket", dir_.file("hid.sock"), "--no-controller", "--no-keypad", "--capture-unit", "--learn-code",
           "nec:0x20:0x07", "--carrier-khz", "38", "--press-after", "200"});
    ASSERT_EQ(tool({"create", lib_}).exitCode, 0);
    const RunResult info = tool({"capture", "info"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    // Only the first 16 characters are compared; the rest of the info text is not pinned.
    EXPECT_EQ(info.out.substr(0, 16), "Connection: USB\n");
    const RunResult align = tool({"capture", "align", "--seconds", "1"});
    // Align must report the carrier the simulator was told to send with --carrier-khz 38.
    EXPECT_EQ(align.out, "38.0 KHz\n") << align.err;
    const std::string decoded = learnAndDecode();
    EXPECT_NE(decoded.find("NEC"), std::string::npos) << decoded;
    // The simulator sends group 0x20 with code 0x07, and decode is expected to show that group as
    // 0x20DF.
    EXPECT_NE(decoded.find("group: 0x20DF   code: 0x07"), std::string::npos) << decoded;
}

TEST_F(CaptureToolTest, TheSameCodeThroughTheSerialUnitOnTheLastPort) {
    start({"--hid-socket", dir_.file("hid.sock"), "--no-controller", "--no-keypad", "--serial-capture",
           "--learn-code", "nec:0x20:0x07", "--carrier-khz", "38", "--press-after", "300"});
    // The serial unit is found only through the registry: COM3 Device names the simulator's serial
    // path, and Last Port 3 selects that entry.
    ASSERT_EQ(tool({"settings", "set", "common/Comm/COM3 Device", "string:" + sim_->serialCapturePath()}).exitCode, 0);
    ASSERT_EQ(tool({"settings", "set", "common/Comm/Last Port", "dword:3"}).exitCode, 0);
    ASSERT_EQ(tool({"create", lib_}).exitCode, 0);
    const std::string decoded = learnAndDecode();
    EXPECT_NE(decoded.find("group: 0x20DF   code: 0x07"), std::string::npos) << decoded;
    // A serial unit has no alignment.
    const RunResult align = tool({"capture", "align", "--seconds", "1"});
    EXPECT_EQ(align.exitCode, 1);
    // Error 61521 with exit 1 is what cmltool prints when align is asked of this unit.
    EXPECT_NE(align.err.find("cmltool: [61521]"), std::string::npos) << align.err;
}

TEST_F(CaptureToolTest, WithoutAUnitTheComponentCannotOpen) {
    start({"--hid-socket", dir_.file("hid.sock"), "--no-controller", "--no-keypad"});
    // COM1 names a path that does not exist, and the simulator offers no capture unit, so no unit
    // can be found at all.
    ASSERT_EQ(tool({"settings", "set", "common/Comm/COM1 Device", "string:" + dir_.file("no-such-port")}).exitCode, 0);
    const RunResult r = tool({"capture", "learn", "--timeout", "1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cmltool: [18004] Unable to load Capture component."), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kv::tools::test
