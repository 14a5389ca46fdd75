// mzatool port against korvane-sim: probe, identify, a send and a receive
// that gives the bytes back, and how a failed exchange is reported.
#include "ToolRunner.h"

#include "testsupport/SimProcess.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kv::tools::test {
namespace {

// Each test starts a fresh simulator on a serial endpoint and points the four COM settings at
// paths, with COM2 the only one that leads to a device.
class PortTool : public ::testing::Test {
protected:
    void SetUp() override {
        // The simulator keeps its state in the test's temporary folder and reports the Bench Unit
        // model that the identify output names.
        sim = std::make_unique<kv::test::SimProcess>(
            KV_SIM, std::vector<std::string>{"--serial", "--state", dir.file("state"), "--model", "Bench Unit"});
        set("COM1 Device", "string:" + dir.file("absent"));
        set("COM2 Device", "string:" + sim->serialPath());
        set("COM3 Device", "string:" + dir.file("absent"));
        set("COM4 Device", "string:" + dir.file("absent"));
        set("Last Port", "dword:2");
    }
    // Every run gets this test's own registry and runtime folder, so values written by set reach
    // the later runs of the same test, and the shared-memory prefix carries this process's id so
    // it differs between test processes.
    RunResult tool(const std::vector<std::string>& args) {
        return run(KV_MZATOOL, args, {},
                   {"KORVANE_REGISTRY=" + dir.file("registry"), "KORVANE_RUNTIME_DIR=" + dir.file("run"),
                    "KORVANE_SHM_PREFIX=kvporttool." + std::to_string(::getpid()) + "."});
    }
    // Writes one value under common/Comm through the tool's own settings command, in its
    // string:/dword: typed form.
    void set(const std::string& value, const std::string& typed) {
        const RunResult r = tool({"settings", "set", "common/Comm/" + value, typed});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    TempDir dir;
    std::unique_ptr<kv::test::SimProcess> sim;
};

// Only COM2 is present, and the expected mask is 0x2.
TEST_F(PortTool, ProbeListsThePortsAndTheMask) {
    const RunResult r = tool({"port", "probe"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "COM1 " + dir.file("absent") + " absent\nCOM2 " + sim->serialPath() + " present\nCOM3 " +
                         dir.file("absent") + " absent\nCOM4 " + dir.file("absent") + " absent\nmask 0x2\n");
}

// No --port is given, so the device is looked for on the port Last Port names, COM2.
TEST_F(PortTool, IdentifyNamesTheDeviceOnLastPort) {
    const RunResult r = tool({"port", "identify"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Korvane Bench Unit found on COM2\ntype 19\nfirmware 1.23\nfirmware version 123\n"
                     "device value 0x12345678\n");
}

TEST_F(PortTool, SendThenReceiveGivesTheBytesBack) {
    // Bytes of i * 13, wrapping at 256, so the 300 bytes are not one repeated value and a
    // misplaced byte would show.
    std::string data(300, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = char(i * 13);
    std::ofstream(dir.file("bank.bin"), std::ios::binary) << data;
    // Each speed sends and receives once, and back.bin is overwritten each round, so the
    // comparison checks that round only.
    for (const char* speed : {"low", "medium", "high"}) {
        SCOPED_TRACE(speed);
        RunResult r = tool({"port", "send", "15", "4", dir.file("bank.bin"), "--port", "2", "--speed", speed});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "sent 300 bytes\n");
        // receive names no --port and so uses Last Port, COM2.
        r = tool({"port", "receive", "7", "--speed", speed, "-o", dir.file("back.bin")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "received 300 bytes\n");
        EXPECT_EQ(readFile(dir.file("back.bin")), data);
    }
}

TEST_F(PortTool, FailuresPrintTheLinkMessageAndWhy) {
    // COM3 leads to a missing file, so the port cannot be opened, and the message must also name
    // the port.
    RunResult r = tool({"port", "identify", "--port", "3"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("[26000] Unable to open COM port."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("COM3"), std::string::npos) << r.err;

    sim.reset();  // the device is switched off; the terminal is gone with it
    // With the simulator gone, the receive on Last Port COM2 fails with the same link code.
    r = tool({"port", "receive", "3", "-o", dir.file("x.bin")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("[26000]"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kv::tools::test
