// mzatool status, send, receive and firmware end to end: the built tools
// against korvane-sim as a real process, found through KORVANE_HID_SOCKET.
#include "ToolRunner.h"

#include "comms/FirmwareFile.h"
#include "testsupport/SimProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

namespace kv::tools::test {
namespace {

// Binary mode keeps every byte as given, and the temporary stream is closed at the end of the
// statement, so the file is complete before the next tool process reads it.
void writeBytes(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// The hex words of a 38 kHz pulse-distance code (leader, address, its
// complement, command, its complement, stop burst), as the demo's library
// holds them.
std::vector<std::string> necWords(int address, int command) {
    // Slot 3 is left empty because it holds the pair count, which is only known once every burst
    // has been appended.
    std::vector<std::string> words{"0000", "006D", "0000", "", "0156", "00AB"};
    // Each byte is followed by its complement, so address 0x04 is sent as 0x04 and then 0xFB.
    for (int byte : {address & 0xFF, ~address & 0xFF, command & 0xFF, ~command & 0xFF})
        for (int bit = 0; bit < 8; ++bit) {
            words.push_back("0015");
            // Bits go least significant first, and a 1 gets the long space: (0x04 >> 2) & 1 is 1,
            // so the third bit of that byte is "0015" "0040".
            words.push_back((byte >> bit) & 1 ? "0040" : "0015");
        }
    words.push_back("0015");
    words.push_back("0622");
    char pairs[16];
    // The words after the four header words are the leader pair, 32 bit pairs and the stop pair.
    // That is 68 words, and 68 / 2 = 34 is written as "0022".
    std::snprintf(pairs, sizeof pairs, "%04X", unsigned(words.size() - 4) / 2);
    words[3] = pairs;
    return words;
}

// A fresh system reports one tab-separated line per slot (index, name, state), and nothing has
// been sent yet.
TEST(TransferTool, StatusListsEveryDeviceAsNeverSent) {
    TempDir dir;
    const std::string sys = dir.file("house.mza");
    ASSERT_EQ(mzatool({"new", sys}).exitCode, 0);
    ASSERT_EQ(mzatool({"add", sys, "--type", "MZA1", "--name", "Den"}).exitCode, 0);
    ASSERT_EQ(mzatool({"add", sys, "--type", "K2210", "--name", "Hall"}).exitCode, 0);
    const RunResult r = mzatool({"status", sys});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "0\tDen\tNeeds Updating\n1\tHall\tNeeds Updating\n");
}

TEST(TransferTool, FirmwarePackWritesWhatTheReaderAccepts) {
    TempDir dir;
    Bytes bank(5000);
    // The mixed pattern makes a shifted or truncated bank show up as a mismatch instead of passing
    // by chance.
    for (std::size_t i = 0; i < bank.size(); ++i) bank[i] = std::uint8_t(i * 31 + (i >> 7));
    writeBytes(dir.file("b1.bin"), bank);
    const std::string kfw = dir.file("fw.kfw");
    const RunResult r =
        mzatool({"firmware", "pack", "-o", kfw, "--product", "20", "--min-version", "1.05", "-", dir.file("b1.bin")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string file = readFile(kfw);
    const comms::FirmwareImage image = comms::readFirmwareImage(ByteSpan(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
    EXPECT_EQ(image.header.productType, 20);
    EXPECT_EQ(image.header.minMajor, 1);
    EXPECT_EQ(image.header.minMinor, 5);
    EXPECT_EQ(image.bankMask, 0x02);
    EXPECT_EQ(*image.banks[1], bank);

    // A file that cannot be written is a numbered failure, not a usage error.
    const RunResult unwritable = mzatool({"firmware", "pack", "-o", dir.file("no-such-folder/fw.kfw"), "--product",
                                          "20", "--min-version", "1.05", dir.file("b1.bin")});
    // Exit code 1 is a numbered failure and 2 is a usage refusal; the missing folder must give 1.
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_NE(unwritable.err.find("mzatool: [61101] cannot write"), std::string::npos) << unwritable.err;

    // Refusals leave no file behind.
    writeBytes(dir.file("big.bin"), Bytes(32769, 1));
    // Each case reuses the same output name, so a file left behind by one refusal would also fail
    // the checks that follow. The cases are a wrong product (21), a minimum version written "1.5"
    // where "1.05" is accepted, and a 32769-byte bank.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--product", "21", "--min-version", "1.05", dir.file("b1.bin")},
             {"--product", "19", "--min-version", "1.5", dir.file("b1.bin")},
             {"--product", "19", "--min-version", "1.05", dir.file("big.bin")},
         }) {
        std::vector<std::string> full{"firmware", "pack", "-o", dir.file("bad.kfw")};
        full.insert(full.end(), args.begin(), args.end());
        const RunResult bad = mzatool(full);
        EXPECT_EQ(bad.exitCode, 2) << bad.err;
        // If the file cannot be opened, it was never created.
        EXPECT_FALSE(std::ifstream(dir.file("bad.kfw")).good());
    }
}

// A system with a controller and a keypad, and the simulated units.
class TransferToolTest : public ::testing::Test {
protected:
    // Each test starts with slot 0 an MZA1 named Den and slot 1 a K2210 named Hall. Den gets a
    // macro on press 3, read from standard input, so it has a program to send.
    void SetUp() override {
        ASSERT_EQ(mzatool({"new", sys_}).exitCode, 0);
        ASSERT_EQ(mzatool({"add", sys_, "--type", "MZA1", "--name", "Den"}).exitCode, 0);
        ASSERT_EQ(mzatool({"add", sys_, "--type", "K2210", "--name", "Hall"}).exitCode, 0);
        const RunResult r = mzatool({"macro", "set", sys_, "0", "press", "3"}, "internal 1 0 unit=this zone=this\ndelay 1.5\n");
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    void start(std::vector<std::string> extra = {}) {
        // The earlier simulator object is destroyed before a new one is made on the same socket
        // path and state directory.
        sim_.reset();
        std::vector<std::string> args{"--hid-socket", dir_.file("hid.sock"), "--state", dir_.file("state")};
        args.insert(args.end(), extra.begin(), extra.end());
        sim_ = std::make_unique<kv::test::SimProcess>(KV_SIM, args);
    }
    // Only commands run through here see the test's own registry and the simulator's socket. Plain
    // mzatool() calls get neither, so they are used only for work on files.
    RunResult tool(const std::vector<std::string>& args, const std::string& input = {}) {
        return run(KV_MZATOOL, args, input,
                   {"KORVANE_REGISTRY=" + dir_.file("registry"), "KORVANE_HID_SOCKET=" + dir_.file("hid.sock")});
    }
    std::string held(const std::string& unit, const char* region) {
        // The simulator keeps each region of each unit as state/<product id>/region-<two hex
        // digits>.bin; 100B is the MZA1 and 100C the K2210.
        return readFile(dir_.file("state/" + unit + "/region-" + region + ".bin"));
    }
    std::string version() {
        const RunResult r = tool({"firmware", "version", "--product", "mza1"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The 18 characters skipped are the "Firmware Version: " prefix, and the trailing newline
        // is kept, hence "1.23\n". When the prefix is missing, the whole output is returned so a
        // failing comparison shows what was printed.
        const auto at = r.out.find("Firmware Version: ");
        return at == std::string::npos ? r.out : r.out.substr(at + 18);
    }
    // A firmware file for the controller whose image says it is `major`.`minor`.
    std::string firmwareFile(const std::string& name, std::uint8_t major, std::uint8_t minor, int product = 19,
                             const char* minVersion = "0.05") {
        Bytes bank(3000);
        for (std::size_t i = 0; i < bank.size(); ++i) bank[i] = std::uint8_t(i * 7 + 3);
        // The test reads the version back from these first two bytes: major 2 and minor 7 later
        // show as "2.07".
        bank[0] = major, bank[1] = minor;
        writeBytes(dir_.file(name + ".bin"), bank);
        const RunResult r = mzatool({"firmware", "pack", "-o", dir_.file(name), "--product", std::to_string(product),
                                     "--min-version", minVersion, dir_.file(name + ".bin")});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return dir_.file(name);
    }

    // dir_ is declared before sys_, so the directory exists when sys_ takes a path inside it.
    TempDir dir_{"xfertool"};
    const std::string sys_ = dir_.file("house.mza");
    std::unique_ptr<kv::test::SimProcess> sim_;
};

TEST_F(TransferToolTest, SendMakesTheDeviceUpToDateAndReceiveBringsTheSameDesignBack) {
    start();
    RunResult r = tool({"send", sys_, "0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "sent slot 0 (Den) to the MZA1\n");
    r = tool({"status", sys_});
    EXPECT_EQ(r.out, "0\tDen\tUp To Date\n1\tHall\tNeeds Updating\n");

    // Into the system under the design's name, and as a stream; both are the
    // device that was sent.
    r = tool({"receive", sys_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Receiving into the system appends a new slot after 0 and 1 and prints its index, 2.
    EXPECT_EQ(r.out, "2\n");
    ASSERT_EQ(tool({"export-stream", sys_, "0", "-o", dir_.file("sent.stream")}).exitCode, 0);
    ASSERT_EQ(tool({"export-stream", sys_, "2", "-o", dir_.file("back.stream")}).exitCode, 0);
    // Both slots are exported as streams, so any difference between the design sent and the design
    // received shows up byte for byte.
    EXPECT_EQ(readFile(dir_.file("back.stream")), readFile(dir_.file("sent.stream")));
    EXPECT_NE(tool({"list", sys_}).out.find("Den"), std::string::npos);
    // With -o and no system file, the design is written as a stream file, not added to a system.
    r = tool({"receive", "-o", dir_.file("received.stream")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir_.file("received.stream")), readFile(dir_.file("sent.stream")));
    r = tool({"receive", sys_, "--name", "Copy of Den"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(tool({"list", sys_}).out.find("Copy of Den"), std::string::npos);

    // The keypad is sent to the keypad.
    ASSERT_EQ(tool({"send", sys_, "1"}).exitCode, 0);
    // Slot 1 is a K2210, so its data goes to unit 100C, region 80.
    EXPECT_FALSE(held("100C", "80").empty());
    EXPECT_NE(tool({"status", sys_}).out.find("1\tHall\tUp To Date\n"), std::string::npos);
}

TEST_F(TransferToolTest, WithoutAUnitEachCommandFailsWithItsMessage) {
    // The simulator runs with no units, so every command that needs one fails.
    start({"--no-controller", "--no-keypad"});
    const std::string fw = firmwareFile("fw.kfw", 2, 0);
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } const cases[] = {
        {{"send", sys_, "0"}, "mzatool: [26011] An error occured during communications. (USB error 1: no USB device 13BD:100B"},
        {{"send", sys_, "1"}, "(USB error 1: no USB device 13BD:100C"},
        {{"send", sys_, "0", "--wait", "0"},
         "Please connect the USB cable between the computer and the MZA1 and communications will begin automatically.\n"
         "mzatool: [26011]"},
        {{"receive", sys_}, "mzatool: [26502] Please connect the device to the computer"},
        {{"firmware", "version"}, "[26502]"},
        {{"firmware", "version", "--product", "k2210"}, "[26011]"},
        {{"firmware", "update", fw, "--yes"}, "[26011]"},
    };
    // The system file is compared before and after to show that none of the failures wrote to it.
    const std::string before = readFile(sys_);
    for (const Case& c : cases) {
        const RunResult r = tool(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args[0] << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(readFile(sys_), before);
    EXPECT_EQ(tool({"status", sys_}).out, "0\tDen\tNeeds Updating\n1\tHall\tNeeds Updating\n");
}

TEST_F(TransferToolTest, SendWaitsForTheUnitToBePluggedIn) {
    // The send is started on another thread before the simulator exists, so it is already waiting
    // when the unit appears; get() blocks until it ends.
    auto send = std::async(std::launch::async, [&] { return tool({"send", sys_, "0", "--wait", "60"}); });
    start();
    const RunResult r = send.get();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(held("100B", "80").empty());
}

// The bytes a send leaves in the unit are the files `build` writes for the
// same design: the demo's library and macros.
TEST_F(TransferToolTest, SendOfTheDemoDesignPutsTheBuiltBytesIntoTheUnit) {
    // The demo files are found relative to this source file, so the test needs the source tree at
    // the path it was built from.
    const std::filesystem::path examples = std::filesystem::path(__FILE__).parent_path() / "../../examples";
    const std::string lib = dir_.file("demo.cml");
    ASSERT_EQ(cmltool({"create", lib}).exitCode, 0);
    std::string macros;
    for (const char* name : {"watch-dvd.txt", "volume-up.txt", "mute-or-tuner.txt", "all-off.txt", "party.txt"})
        macros += readFile((examples / "macros" / name).string());
    // The library functions the macros use, coded as the demo codes them.
    std::istringstream tsv(readFile((examples / "library.tsv").string()));
    for (std::string line; std::getline(tsv, line);) {
        // Blank lines and lines starting with '#' are comments in the TSV.
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
        ASSERT_EQ(f.size(), 6u) << line;
        // A name with a space is quoted, because that is how the macros refer to it.
        const std::string quoted = f[3].find(' ') == std::string::npos ? f[3] : "\"" + f[3] + "\"";
        // Only functions that a macro actually names are put into the library.
        if (macros.find(f[2] + " " + quoted) == std::string::npos) continue;
        std::vector<std::string> put{"put", lib, f[0], f[1], f[2], f[3]};
        // Base 0 lets fields 4 and 5 be decimal or 0x-prefixed hex.
        for (const std::string& w : necWords(std::stoi(f[4], nullptr, 0), std::stoi(f[5], nullptr, 0))) put.push_back(w);
        const RunResult r = cmltool(put);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    struct Set {
        const char *group, *button, *file;
    } const sets[] = {{"press", "1", "watch-dvd.txt"},      {"hold", "2", "volume-up.txt"},
                      {"press", "3", "mute-or-tuner.txt"},  {"double", "470", "all-off.txt"},
                      {"extra", "2:5", "party.txt"}};
    for (const Set& m : sets) {
        const RunResult r = mzatool({"macro", "set", sys_, "0", m.group, m.button, "--library", lib},
                                    readFile((examples / "macros" / m.file).string()));
        ASSERT_EQ(r.exitCode, 0) << m.file << ": " << r.err;
    }
    // build writes the expected image files (gdata.bin and bank0.bin to bank5.bin) without a unit,
    // for comparison after the send.
    ASSERT_EQ(mzatool({"build", sys_, "0", "-o", dir_.file("image")}).exitCode, 0);

    start();
    const RunResult r = tool({"send", sys_, "0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(held("100B", "80"), readFile(dir_.file("image/gdata.bin")));
    EXPECT_EQ(readFile(dir_.file("image/gdata.bin")).size(), 287u);
    // Banks 0 to 5 are held in regions 00 to 05.
    for (int b = 0; b < 6; ++b) {
        const std::string region = "0" + std::to_string(b);
        EXPECT_EQ(held("100B", region.c_str()), readFile(dir_.file("image/bank" + std::to_string(b) + ".bin")))
            << "bank " << b;
    }
    EXPECT_GT(readFile(dir_.file("image/bank0.bin")).size(), 23976u);
}

TEST_F(TransferToolTest, FirmwareUpdateLoadsTheNewVersionAndErasesTheProgram) {
    start();  // the keypad too: the controller's firmware goes to the controller
    // With no --product, the version query goes to the controller even though the keypad is
    // present too.
    EXPECT_EQ(tool({"firmware", "version"}).out, "Manufacturer: Korvane\nProduct: MZA1\nFirmware Version: 1.23\n");
    ASSERT_EQ(tool({"send", sys_, "0"}).exitCode, 0);
    const std::string fw = firmwareFile("fw.kfw", 2, 7);

    // Not confirmed (no answer on a non-terminal, or --no): nothing happens.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"firmware", "update", fw}, {"firmware", "update", fw, "--no"}}) {
        // Without --yes there is no answer on a non-terminal, so the update is declined and exits
        // 1, the same as --no.
        const RunResult r = tool(args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
    }
    EXPECT_EQ(version(), "1.23\n");

    const RunResult r = tool({"firmware", "update", fw, "--yes"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("mzatool: [21131] Please unplug the USB cable from the device"), std::string::npos) << r.err;
    EXPECT_EQ(version(), "2.07\n");
    // The update erases the program in region 00.
    EXPECT_EQ(held("100B", "00"), "");
    // The keypad's firmware stays at 1.23.
    EXPECT_NE(tool({"firmware", "version", "--product", "k2210"}).out.find("Firmware Version: 1.23\n"), std::string::npos);
    // Once the program is erased, receive has nothing to read and reports that all pages are
    // empty.
    const RunResult back = tool({"receive", "-o", dir_.file("x.stream")});
    EXPECT_EQ(back.exitCode, 1);
    EXPECT_NE(back.err.find("[21113] All pages are empty."), std::string::npos) << back.err;
}

TEST_F(TransferToolTest, ARefusedFirmwareChangesNothing) {
    start({"--no-keypad"});
    ASSERT_EQ(tool({"send", sys_, "0"}).exitCode, 0);
    // The program is saved first so the test has a non-empty region 00 to start from.
    const std::string program = held("100B", "00");
    ASSERT_FALSE(program.empty());

    std::string damaged = readFile(firmwareFile("fw.kfw", 2, 7));
    // Flipping one bit inside the file is enough for the reader to reject it.
    damaged[56] = char(damaged[56] ^ 0x01);
    writeBytes(dir_.file("damaged.kfw"), Bytes(damaged.begin(), damaged.end()));
    const std::string keypad = firmwareFile("keypad.kfw", 2, 7, 20);
    const std::string newer = firmwareFile("newer.kfw", 2, 7, 19, "9.00");
    struct Case {
        std::string file;
        const char* message;
    } const cases[] = {
        {dir_.file("damaged.kfw"), "[21125] Unable to read firmware image."},
        {keypad, "[60800] The firmware in this file is for the K2210, but the unit connected is the MZA1."},
        {newer, "[21127] This firmware requires the use of MZAMan version 9.00 or later."},
    };
    for (const Case& c : cases) {
        const RunResult r = tool({"firmware", "update", c.file, "--yes"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }

    // The unit itself refuses a start code it does not know and a mask that
    // names a bank not written.
    writeBytes(dir_.file("image.bin"), Bytes{3, 0, 1, 2, 3});
    const Bytes wrongCode{0x4B, 0x56, 0x46, 0x57, 0x53, 0x54, 0x52, 0x55, 0x01};
    const Bytes bank1Unwritten{0x4B, 0x56, 0x46, 0x57, 0x53, 0x54, 0x52, 0x54, 0x03};
    // Each round writes only region 0, then a start block to region 5, then ends. The mask 0x03
    // also names bank 1, which is never written.
    for (const Bytes& start : {wrongCode, bank1Unwritten}) {
        writeBytes(dir_.file("start.bin"), start);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"usb", "write", "0", dir_.file("image.bin")},
              {"usb", "write", "5", dir_.file("start.bin")},
              {"usb", "end"}})
            ASSERT_EQ(tool(args).exitCode, 0);
    }
    // These refusals happen inside the unit and never reach the tool's output, so they are checked
    // through the simulator's report log.
    const std::string log = readFile(dir_.file("state/100B/reports.log"));
    EXPECT_NE(log.find("firmware refused: wrong start code"), std::string::npos);
    EXPECT_NE(log.find("firmware refused: bank mask 03 names a bank not written"), std::string::npos);
    EXPECT_EQ(version(), "1.23\n");
    // The general data from the earlier send is still 287 bytes, so the refusals left it
    // untouched.
    EXPECT_EQ(held("100B", "80").size(), 287u);
}

}  // namespace
}  // namespace kv::tools::test

namespace kv::tools::test {
namespace {

TEST_F(TransferToolTest, AUnitHoldingGarbageGivesAClearErrorAndTheSystemStaysAsItWas) {
    // General data that claims a 3000-byte bank 0 of noise, with no archive.
    Bytes general(287, 0x5A);
    // Read high byte first, 0x0B 0xB8 is 3000, the bank 0 size the comment names; the loop zeroes
    // the five pairs after it, so banks 1 to 5 claim nothing.
    general[245] = 0x0B, general[246] = 0xB8;
    for (int b = 1; b < 6; ++b) general[245 + 2 * b] = general[246 + 2 * b] = 0;
    Bytes noise(3000);
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = std::uint8_t(i * 151 + 7);
    // The state files are written before start(), so the simulator begins with this garbage as the
    // unit's content.
    std::filesystem::create_directories(dir_.file("state/100B"));
    writeBytes(dir_.file("state/100B/region-80.bin"), general);
    writeBytes(dir_.file("state/100B/region-00.bin"), noise);
    start();
    const std::string before = readFile(sys_);
    const RunResult r = tool({"receive", sys_, "--name", "Garbage"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("mzatool: ["), std::string::npos) << r.err;
    // The only newline must be the last character, so the error is exactly one line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_EQ(readFile(sys_), before);
}

}  // namespace
}  // namespace kv::tools::test
