/*
 * Runs mzatool against a small designed system to check compiled macro bytes and listings, the
 * device image written by build and read back by unpack, the digest, and the memory usage report.
 * designSystem is the shared starting point: one MZA1 in slot 0 with a repeated pair of codes on
 * press 5 and one code on extra 2:15. Its delay argument lets two systems differ only in macro
 * content. The expected outputs are exact bytes, sizes and strings, so changing the macros built
 * here means reworking every expected value below.
 */
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace kv::tools::test {
namespace {

// Code lines in the text form that macro set accepts. kPower and kMute differ only in their code
// field.
const std::string kPower =
    "ir Sony TV KV Power period=26300 cats=2 start=2 len=2 minrep=0 flags=0 duty=50 kind=1 code=A0FB00F0F00001020102";
const std::string kMute =
    "ir Sony TV KV Mute period=26300 cats=2 start=2 len=2 minrep=0 flags=0 duty=50 kind=1 code=A0FB00E0F00001020102";

// A system with one MZA1 in slot 0: press 5 repeats two codes three times
// and waits 2.5 s; extra command 2:15 sends one code.
std::string designSystem(const TempDir& dir, const std::string& delay = "2.5") {
    const std::string sys = dir.file("house.mza");
    EXPECT_EQ(mzatool({"new", sys}).exitCode, 0);
    EXPECT_EQ(mzatool({"add", sys, "--type", "MZA1", "--name", "Living Room"}).exitCode, 0);
    // The press-5 script repeats kPower, which carries sel and target values, and kMute three
    // times, then waits for the given delay.
    auto r = mzatool({"macro", "set", sys, "0", "press", "5"},
                     "repeat 3\n  " + kPower + " sel=1 target=2\n  " + kMute + "\nend\ndelay " + delay + "\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = mzatool({"macro", "set", sys, "0", "extra", "2:15"}, kMute + "\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return sys;
}

TEST(CompileTool, PrintsTheBlockAndItsListings) {
    TempDir dir;
    const std::string sys = designSystem(dir);
    // Plain output is an instruction count followed by seven bytes per instruction; six
    // instructions here.
    auto r = mzatool({"compile", sys, "0", "press", "5"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "06\n"
              "03 08 03 00 00 00 00\n"
              "01 00 92 02 00 00 00\n"
              "01 00 00 02 00 01 00\n"
              "0C 08 04 01 00 00 00\n"
              "09 08 03 01 00 00 00\n"
              "02 00 02 05 00 00 00\n");
    // Codes are numbered over this macro alone: the mute code is 0 here.
    r = mzatool({"compile", sys, "0", "extra", "2:15"});
    EXPECT_EQ(r.out, "01\n01 00 00 84 00 00 00\n");

    r = mzatool({"compile", sys, "0", "press", "5", "--listing", "text"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("004  09 08 03 01 00 00 00  BNE R8 -3 (001)\n"), std::string::npos) << r.out;
    r = mzatool({"compile", sys, "0", "press", "5", "--listing", "html"});
    // rfind at position 0 checks only that the output begins with <html>.
    EXPECT_EQ(r.out.rfind("<html>\n", 0), 0u);
    EXPECT_NE(r.out.find("<font color=\"blue\">DLY 2.5</font>"), std::string::npos);

    struct Bad {
        std::vector<std::string> args;
        int exit;
    };
    // Exit 1 for a button with no macro (press 6) and for slot 3, which holds no device. Exit 2
    // for the group sideways, button 533, zone 7 and listing format pdf.
    for (const auto& b : std::vector<Bad>{{{"compile", sys, "0", "press", "6"}, 1},
                                          {{"compile", sys, "0", "sideways", "5"}, 2},
                                          {{"compile", sys, "0", "press", "533"}, 2},
                                          {{"compile", sys, "0", "extra", "7:1"}, 2},
                                          {{"compile", sys, "0", "press", "5", "--listing", "pdf"}, 2},
                                          {{"compile", sys, "3", "press", "5"}, 1}}) {
        // On failure the group and button of the case are printed.
        EXPECT_EQ(mzatool(b.args).exitCode, b.exit) << b.args[3] << " " << b.args[4];
    }
}

TEST(ImageTool, BuildThenUnpackGivesTheSameDevice) {
    TempDir dir;
    const std::string sys = designSystem(dir);
    const std::string out = dir.file("image");
    auto r = mzatool({"build", sys, "0", "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(std::filesystem::file_size(out + "/gdata.bin"), 287u);
    const std::string general = readFile(out + "/gdata.bin");
    for (int b = 0; b < 6; ++b) {
        const auto size = std::filesystem::file_size(out + "/bank" + std::to_string(b) + ".bin");
        // The used length of each bank is read from gdata.bin as two bytes, high byte first, at
        // 245 + 2b and 246 + 2b. For bank 1 these are bytes 247 and 248.
        const unsigned used = (std::uint8_t(general[245 + 2 * b]) << 8) | std::uint8_t(general[246 + 2 * b]);
        EXPECT_EQ(size, used) << b;
        // The whole design fits in bank 0, so banks 1 to 5 must be empty.
        if (b > 0) {
            EXPECT_EQ(size, 0u);
        }
    }
    // Bank 0 must exceed 23976 bytes, the system data size that the usage report gives for this
    // design.
    EXPECT_GT(std::filesystem::file_size(out + "/bank0.bin"), 23976u);

    r = mzatool({"unpack", out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "design: Living Room\ndevice type: 19\nmodel: MZA1\nmacros: 2\n");
    ASSERT_EQ(mzatool({"unpack", out, "-o", dir.file("back.stream")}).exitCode, 0);
    ASSERT_EQ(mzatool({"export-stream", sys, "0", "-o", dir.file("orig.stream")}).exitCode, 0);
    // Unpacking the image to a stream must give exactly the bytes that exporting the stream
    // straight from the design gives.
    EXPECT_EQ(readFile(dir.file("back.stream")), readFile(dir.file("orig.stream")));

    // A damaged bank is reported, not crashed on.
    std::string bank0 = readFile(out + "/bank0.bin");
    // XOR with 0x5A changes one byte near the end of bank 0. Unpack must then exit 1 and mention
    // the checksum.
    bank0[bank0.size() - 3] ^= 0x5A;
    std::ofstream(out + "/bank0.bin", std::ios::binary | std::ios::trunc) << bank0;
    r = mzatool({"unpack", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("checksum"), std::string::npos) << r.err;
    // A folder that does not exist is an error, exit 1.
    EXPECT_EQ(mzatool({"unpack", dir.file("nowhere")}).exitCode, 1);
}

TEST(ImageTool, UnpackChecksTheTypeItIsGivenAndFilesAreReportedInPlainWords) {
    TempDir dir;
    const std::string sys = designSystem(dir);
    const std::string out = dir.file("image");
    ASSERT_EQ(mzatool({"build", sys, "0", "-o", out}).exitCode, 0);
    EXPECT_EQ(mzatool({"unpack", out, "--type", "MZA1"}).exitCode, 0);
    auto r = mzatool({"unpack", out, "--type", "K2210", "-o", dir.file("k.stream")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("is for a device of type 19, not K2210 (20)"), std::string::npos) << r.err;
    // A refused type leaves no output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("k.stream")));

    // Build into a place where a file stands; unpack a bank that is a folder.
    std::ofstream(dir.file("plain")) << "x";
    // plain is a file, so plain/sub cannot be created as a folder.
    r = mzatool({"build", sys, "0", "-o", dir.file("plain") + "/sub"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot create the folder " + dir.file("plain") + "/sub: "), std::string::npos) << r.err;
    // The message must be the tool's own wording, not the filesystem library's exception text.
    EXPECT_EQ(r.err.find("filesystem error"), std::string::npos) << r.err;
    std::filesystem::remove(out + "/bank1.bin");
    // A folder with the bank's file name must give the exact one-line error below.
    std::filesystem::create_directory(out + "/bank1.bin");
    r = mzatool({"unpack", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "mzatool: [61100] cannot read " + out + "/bank1.bin: it is a folder\n");
}

TEST(ImageTool, DigestFollowsTheMacrosNotTheName) {
    TempDir one, two;
    const std::string a = designSystem(one), b = designSystem(two, "2.6");
    auto digest = [](const std::string& sys) {
        auto r = mzatool({"digest", sys, "0"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    };
    const std::string da = digest(a);
    // 40 lowercase hex digits followed by a newline.
    ASSERT_EQ(da.size(), 41u);
    EXPECT_EQ(da.find_first_not_of("0123456789abcdef"), 40u);
    EXPECT_NE(digest(b), da);
    ASSERT_EQ(mzatool({"rename", a, "0", "Family Room"}).exitCode, 0);
    // Renaming the device leaves the digest unchanged, while the delay alone (2.5 against 2.6)
    // changed it above.
    EXPECT_EQ(digest(a), da);
}

TEST(ImageTool, UsageShowsTheMemoryDialogLines) {
    TempDir dir;
    const std::string sys = designSystem(dir);
    auto r = mzatool({"usage", sys, "0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Two 23-byte codes; blocks of 6 and 1 instructions (43 + 8 bytes).
    EXPECT_EQ(r.out,
              "Commands (0.0 KB)\nMacros (0.0 KB)\nSystem Data (23.4 KB)\nFree (168.5 KB)\n"
              "commands 46 bytes\nmacros 51 bytes\nsystem data 23976 bytes\nfree 172535 bytes\n");
    // --json repeats the same byte counts and the four labels, adding a fits flag.
    r = mzatool({"usage", sys, "0", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\"fits\": true, \"commands\": 46, \"macros\": 51, \"systemData\": 23976, \"free\": 172535, "
              "\"labels\": [\"Commands (0.0 KB)\", \"Macros (0.0 KB)\", \"System Data (23.4 KB)\", \"Free (168.5 KB)\"]}\n");
}

}  // namespace
}  // namespace kv::tools::test
