/*
 * Drives cmltool through its command-line runner and checks exit codes, standard output and error
 * text for learn, decode-hex, decode and the library commands. Captures are built byte by byte by
 * writeCapture in the file layout learn reads, and necHex builds a hex code text from a 32-bit
 * value. Tests that store codes first make a library with create (and put), then read it back with
 * decode or list. Each test works in its own TempDir.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "../../capture/tests/CaptureBuilder.h"
#include "ToolRunner.h"

namespace kv::tools::test {
namespace {

using capture::test::Items;
using capture::test::necFrame;

// A raw capture file: 3-byte items, the end marker and the flags byte,
// padded to 1600 bytes; with a period, the 1602-byte dump form.
std::string writeCapture(const TempDir& dir, const std::string& name, const Items& items, std::uint8_t flags = 0,
                         int period = -1) {
    std::string b;
    // The period goes first as two little-endian bytes, so only its low 16 bits are kept.
    if (period >= 0) b += {char(period & 0xFF), char(period >> 8)};
    // Each item takes three little-endian bytes, so bits above 24 are dropped; 200000 still fits.
    for (auto v : items) b += {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF)};
    // Three 0xFF bytes mark the end, and the flags byte follows them.
    b += {char(0xFF), char(0xFF), char(0xFF), char(flags)};
    // Pads with zeros to the fixed size. For example, 4 items give 12 + 4 = 16 bytes, then 1584
    // zeros. Content longer than the size would be cut.
    b.resize(period >= 0 ? 1602 : 1600, '\0');
    const std::string path = dir.file(name);
    std::ofstream(path, std::ios::binary) << b;
    return path;
}

std::string necHex(std::uint32_t data) {
    // The fourth word, 0x22 = 34, is the pair count: one leading pair, 32 data pairs and one
    // trailing pair.
    std::string t = "0000 006D 0022 0000 0156 00AB";
    // Bits are taken least significant first; a 1 has the longer second word.
    for (int k = 0; k < 32; ++k) t += (data >> k) & 1 ? " 0015 0040" : " 0015 0015";
    return t + " 0015 05F7";
}

// The expected decode of 0xF708FB04: the group is the low two bytes, and the code 0x08 is checked
// against 0xF7, its complement.
const char* const kNecText = "Encoding: NEC T/3T-32   data: 0xF708FB04   group: 0x04FB   code: 0x08 (cksum ok)";

TEST(AnalysisTool, LearnPrintsTheRecord) {
    TempDir dir;
    const std::string want =
        "period: 26315\nnum_of_cat: 3\nrepeat_start: 0\nrepeat_length: 4\nmin_repeat: 0\nsustain: 0\n"
        "duty_cycle: 50\nvar_data: 68 FC 00 E0 F7 00 80 8A 00 01 02 01 03\n";
    // Four items whose expected record shows three categories.
    const Items worked{1000, 2000, 1000, 30000};
    auto r = cmltool({"learn", writeCapture(dir, "raw.bin", worked), "--period", "26315"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, want);
    // The dump form carries the period in front.
    r = cmltool({"learn", writeCapture(dir, "dump.bin", worked, 0, 26315)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, want);
}

TEST(AnalysisTool, LearnSettings) {
    TempDir dir;
    // Whether 1080 and 1280 fall into one category depends on the period and tolerance; the cases
    // below show the border between 2500 and 2501.
    const std::string close = writeCapture(dir, "close.bin", {1080, 5000, 1280});
    Items frames;
    for (int f = 0; f < 3; ++f) {
        // Nine pairs per frame; k = 0, 3 and 6 give 2400, the rest 1200, and a 200000 gap closes
        // each of the three identical frames.
        for (int k = 0; k < 9; ++k) frames.insert(frames.end(), {1200, k % 3 ? 1200u : 2400u});
        frames.insert(frames.end(), {1200, 200000});
    }
    const std::string repeating = writeCapture(dir, "frames.bin", frames);
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const Case cases[] = {
        {{close, "--period", "2501"}, "num_of_cat: 3"},
        {{close, "--period", "2501", "--tolerance", "25"}, "num_of_cat: 2"},
        {{close, "--period", "2500"}, "num_of_cat: 2"},
        {{close, "--period", "2500", "--low-freq-tolerance", "15"}, "num_of_cat: 3"},
        {{repeating, "--period", "26315"}, "min_repeat: 3"},
        {{repeating, "--period", "26315", "--never-match"}, "min_repeat: 0"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"learn"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = cmltool(args);
        SCOPED_TRACE(c.line);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // Only the one expected line is checked, not the whole record.
        EXPECT_NE(r.out.find(c.line + "\n"), std::string::npos) << r.out;
    }
}

TEST(AnalysisTool, LearnFailures) {
    TempDir dir;
    Items distinct;
    double v = 1000;
    // 23 values, each 1.4 times the last (1000, 1400, 1960, ...), so no two are alike.
    for (int i = 0; i < 23; ++i, v *= 1.4) distinct.push_back(static_cast<std::uint32_t>(v));
    auto r = cmltool({"learn", writeCapture(dir, "many.bin", distinct), "--period", "26315"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "cmltool: [18002] An error occured while learning. (learn error 1)\n");
    EXPECT_TRUE(r.out.empty());

    r = cmltool({"learn", writeCapture(dir, "norepeat.bin", {1000, 300000, 2000, 300000}, 0x0C)});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "cmltool: [18002] An error occured while learning. (learn error 2)\n");

    const std::string shortFile = dir.file("short.bin");
    // One byte short of the 1600-byte form; the error text must name the size.
    std::ofstream(shortFile, std::ios::binary) << std::string(1599, '\0');
    r = cmltool({"learn", shortFile});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("1599 bytes"), std::string::npos) << r.err;
    EXPECT_EQ(cmltool({"learn", dir.file("missing.bin")}).exitCode, 1);
    // An out-of-range period gives exit code 2 rather than 1, so it is refused before the short
    // file is read.
    EXPECT_EQ(cmltool({"learn", shortFile, "--period", "70000"}).exitCode, 2);
}

TEST(AnalysisTool, DecodeHex) {
    auto r = cmltool({"decode-hex", necHex(0xF708FB04)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kNecText) + "\n");
    // "-" takes the hex text from standard input.
    r = cmltool({"decode-hex", "-"}, necHex(0xF708FB04) + "\n");
    EXPECT_EQ(r.out, std::string(kNecText) + "\n");
    // The words may also come as separate arguments; a code with no data pairs decodes as UNKNOWN.
    r = cmltool({"decode-hex", "0000", "006D", "0001", "0000", "0156", "00AB"});
    EXPECT_EQ(r.out, "Encoding: UNKNOWN\n");
    // The header counts three pairs but only one is given.
    r = cmltool({"decode-hex", "0000 006D 0000 0003 0156 00AB 0015 0040"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("[30003]"), std::string::npos) << r.err;
}

TEST(AnalysisTool, DecodeAndStoreLearnedCodes) {
    TempDir dir;
    const std::string lib = dir.file("codes.cml");
    ASSERT_EQ(cmltool({"create", lib}).exitCode, 0);
    ASSERT_EQ(cmltool({"put", lib, "Acme", "TV", "X100", "Power", necHex(0xF708FB04)}).exitCode, 0);

    // A learned code is added to the remote, and replaces a function of the
    // same name (matched without regard to case, keeping the stored name).
    const std::string vol = writeCapture(dir, "vol.bin", necFrame(0xE11EFB04), 0, 26315);
    auto r = cmltool({"learn", vol, "--put", lib, "Acme", "TV", "X100", "Volume"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("stored: Volume\n"), std::string::npos);
    const std::string power = writeCapture(dir, "power.bin", necFrame(0xF609FB04), 0, 26315);
    // POWER replaces the stored Power; the decode below still lists it as Power, with the new
    // data.
    ASSERT_EQ(cmltool({"learn", power, "--put", lib, "Acme", "TV", "X100", "POWER"}).exitCode, 0);
    // A new remote is added for a learned code too.
    ASSERT_EQ(cmltool({"learn", power, "--put", lib, "Acme", "DVD", "D1", "Open"}).exitCode, 0);

    r = cmltool({"decode", lib, "Acme", "TV", "X100"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "Power\tEncoding: NEC T/3T-32   data: 0xF609FB04   group: 0x04FB   code: 0x09 (cksum ok)\n"
              "Volume\tEncoding: NEC T/3T-32   data: 0xE11EFB04   group: 0x04FB   code: 0x1E (cksum ok)\n");
    // Names are looked up without regard to case.
    r = cmltool({"decode", lib, "acme", "tv", "x100", "volume"});
    EXPECT_EQ(r.out, "Volume\tEncoding: NEC T/3T-32   data: 0xE11EFB04   group: 0x04FB   code: 0x1E (cksum ok)\n");
    r = cmltool({"decode", lib, "Acme", "DVD", "D1"});
    EXPECT_EQ(r.out, "Open\tEncoding: NEC T/3T-32   data: 0xF609FB04   group: 0x04FB   code: 0x09 (cksum ok)\n");

    EXPECT_EQ(cmltool({"decode", lib, "Acme", "TV", "X100", "Mute"}).exitCode, 1);
    EXPECT_EQ(cmltool({"decode", lib, "Acme", "TV", "X200"}).exitCode, 1);
    EXPECT_EQ(cmltool({"decode", dir.file("none.cml"), "Acme", "TV", "X100"}).exitCode, 1);
    // A failed analysis stores nothing.
    Items distinct;
    double v = 1000;
    for (int i = 0; i < 23; ++i, v *= 1.4) distinct.push_back(static_cast<std::uint32_t>(v));
    EXPECT_EQ(cmltool({"learn", writeCapture(dir, "bad.bin", distinct), "--put", lib, "Acme", "TV", "X100", "Mute"})
                  .exitCode,
              1);
    // The failed learn must leave no Mute function behind.
    EXPECT_EQ(cmltool({"decode", lib, "Acme", "TV", "X100", "Mute"}).exitCode, 1);
}

TEST(AnalysisTool, ACaptureWithoutSignalOrEndIsNotStored) {
    TempDir dir;
    const std::string lib = dir.file("codes.cml");
    ASSERT_EQ(cmltool({"create", lib}).exitCode, 0);
    const std::string silent = dir.file("silent.bin");
    std::ofstream(silent, std::ios::binary) << std::string(1600, '\0');
    // Items up to the last whole one, and no end marker.
    std::string cut;
    // 533 three-byte items fill 1599 bytes, and one more byte makes 1600, so no end marker fits.
    for (int i = 0; i < 533; ++i) cut += i % 2 ? std::string("\xB8\x0B\x00", 3) : std::string("\xE8\x03\x00", 3);
    cut += '\0';
    const std::string unended = dir.file("unended.bin");
    std::ofstream(unended, std::ios::binary) << cut;

    struct Case {
        std::string file;
        std::string period;
        std::string err;
    };
    const Case cases[] = {
        {silent, "0", "cmltool: [18002] An error occured while learning. (learn error 3)\n"},
        {silent, "26315", "cmltool: [18002] An error occured while learning. (learn error 3)\n"},
        {writeCapture(dir, "zeros.bin", Items(20, 0)), "26315", "cmltool: [18002] An error occured while learning. (learn error 3)\n"},
        {unended, "26315", "cmltool: [18002] An error occured while learning. (learn error 4)\n"},
    };
    for (const auto& c : cases) {
        auto r = cmltool({"learn", c.file, "--period", c.period, "--put", lib, "Acme", "TV", "X1", "Power"});
        EXPECT_EQ(r.exitCode, 1) << c.file;
        EXPECT_EQ(r.err, c.err) << c.file;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // None of the failed learns above may have created a remote in the library.
    EXPECT_EQ(cmltool({"list", lib}).out, "");
}

}  // namespace
}  // namespace kv::tools::test
