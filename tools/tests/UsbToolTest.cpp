// mzatool usb end to end: the built tool against korvane-sim as a real
// process, found through KORVANE_HID_SOCKET.
#include "ToolRunner.h"

#include "testsupport/SimProcess.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kv::tools::test {
namespace {

class UsbToolTest : public ::testing::Test {
protected:
    // Every test brings up its own simulator, with the socket and state kept in its own temporary
    // directory.
    void start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--hid-socket", dir_.file("hid.sock"), "--state", dir_.file("state")};
        args.insert(args.end(), extra.begin(), extra.end());
        sim_ = std::make_unique<kv::test::SimProcess>(KV_SIM, args);
    }
    RunResult usb(std::vector<std::string> args) {
        // "usb" is put first, so callers pass only the subcommand and its arguments.
        args.insert(args.begin(), "usb");
        return run(KV_MZATOOL, args, {},
                   {"KORVANE_REGISTRY=" + dir_.file("registry"), "KORVANE_HID_SOCKET=" + dir_.file("hid.sock")});
    }
    std::string file(const std::string& name, std::size_t size) {
        std::string bytes(size, '\0');
        // The byte at index i is i * 13 + 5 kept to eight bits, so data that comes back shifted
        // does not match.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = char(i * 13 + 5);
        // The file is written and closed within this statement, before any tool reads it.
        std::ofstream(dir_.file(name), std::ios::binary) << bytes;
        return bytes;
    }

    TempDir dir_{"usbtool"};
    std::unique_ptr<kv::test::SimProcess> sim_;
};

TEST_F(UsbToolTest, WriteThenReadGivesTheBytesBack) {
    start();
    const std::string data = file("general.bin", 287);
    // Regions can be given in hex; 0x80 is held as region-80.bin.
    auto w = usb({"write", "0x80", dir_.file("general.bin")});
    ASSERT_EQ(w.exitCode, 0) << w.err;
    EXPECT_EQ(readFile(dir_.file("state/100B/region-80.bin")), data);

    auto r = usb({"read", "0x80", "287", "-o", dir_.file("back.bin")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir_.file("back.bin")), data);

    // The keypad is another unit with regions of its own.
    ASSERT_EQ(usb({"write", "2", dir_.file("general.bin"), "--product", "k2210"}).exitCode, 0);
    EXPECT_EQ(readFile(dir_.file("state/100C/region-02.bin")), data);
    // --product takes a name ("k2210") or the product id (0x100C), and both reach the keypad.
    EXPECT_EQ(usb({"end", "--product", "0x100C"}).exitCode, 0);
    EXPECT_NE(readFile(dir_.file("state/100C/reports.log")).find("end 1"), std::string::npos);
}

TEST_F(UsbToolTest, ListShowsThePresentUnits) {
    // --duplicate adds a second MZA1; list tells the two apart by the -2 suffix.
    start({"--duplicate"});
    auto r = usb({"list"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "13BD:100B\tMZA1\t1.00\tkorvane-sim/100B\n"
              "13BD:100B\tMZA1\t1.00\tkorvane-sim/100B-2\n"
              "13BD:100C\tK2210\t1.00\tkorvane-sim/100C\n");
}

TEST_F(UsbToolTest, BadArgumentsAndTransportFailuresGiveTheirMessages) {
    start({"--no-keypad"});
    file("one.bin", 10);
    file("big.bin", 32769);
    file("empty.bin", 0);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } const cases[] = {
        {{"write", "0x81", dir_.file("one.bin")}, 2, "[60855] region 0x81 cannot be used here; give 0-5 or 0x80"},
        {{"write", "6", dir_.file("one.bin")}, 2, "[60855]"},
        {{"read", "0x82", "10", "-o", dir_.file("x")}, 2, "give 0-5, 0x80 or 0x81"},
        {{"read", "0", "32769", "-o", dir_.file("x")}, 2, "[61010]"},
        {{"read", "0", "0", "-o", dir_.file("x")}, 2, "[61010]"},
        {{"write", "0", dir_.file("big.bin")}, 1, "[60856]"},
        {{"write", "0", dir_.file("empty.bin")}, 1, "[60856]"},
        {{"end", "--product", "k2210"}, 1, "[26011] An error occured during communications. (USB error 1: no USB device 13BD:100C"},
    };
    for (const Case& c : cases) {
        auto r = usb(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << " " << c.args[1] << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // None of the failed reads may leave an output file behind.
    EXPECT_FALSE(std::ifstream(dir_.file("x")).good());
}

}  // namespace
}  // namespace kv::tools::test
