/*
 * Drives the tool's stream commands on device data streams: new writes a default stream for a
 * device type, dump prints it as an indented tree of items, and roundtrip reads a stream and
 * writes it back. The first test checks a dump's head, some known items, its line count and its
 * end marker for both device types, and that a roundtrip is byte-identical. The second checks that
 * truncated, missing and unwritable files exit 1 and that usage errors exit 2, each with its
 * reason.
 */
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace kv::tools::test {
namespace {

// Binary mode, so the bytes are written untranslated.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

TEST(StreamTool, NewDumpAndRoundtrip) {
    TempDir dir;
    for (const char* type : {"MZA1", "K2210"}) {
        SCOPED_TRACE(type);
        std::string a = dir.file(std::string(type) + ".bin"), b = dir.file(std::string(type) + "-2.bin");
        auto r = mzatool({"stream", "new", type, "-o", a});
        ASSERT_EQ(r.exitCode, 0) << r.err;

        r = mzatool({"stream", "dump", a});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The head of the tree, the first group and its first slot.
        std::string head = std::string("2001 1 ") + (type[0] == 'M' ? "19" : "20") + "\n2002 1 4\n8001 1 \"\"\n" +
                           "8002 " + (type[0] == 'M' ? "5 \"MZA1\"" : "6 \"K2210\"") + "\n";
        EXPECT_EQ(r.out.substr(0, head.size()), head);
        EXPECT_NE(r.out.find("8005 6 #0 \"TUNER\"\n"), std::string::npos);
        EXPECT_NE(r.out.find("8006 0\nC001 "), std::string::npos);
        // Two spaces of indentation per level of nesting: a slot inside a group, and its items
        // inside the slot.
        EXPECT_NE(r.out.find("\n  8001 6 \"Press\"\n  C001 30\n    6001 4 254\n    6002 4 1\n"), std::string::npos);
        EXPECT_NE(r.out.find("\n  8001 15 \"Extra Commands\"\n"), std::string::npos);
        EXPECT_NE(r.out.find("\n    A002 8 \"untitled\"\n"), std::string::npos);
        // One line per item: 39 device items and the end, 4 groups (C001,
        // name, end), 4 * 532 + 1200 slots (C001, 7 items, end).
        std::size_t lines = 0;
        // Worked: 40 + 4 * 3 + (4 * 532 + 1200) * 9 = 52 + 3328 * 9 = 30004 lines.
        for (char c : r.out) lines += c == '\n';
        EXPECT_EQ(lines, 40u + 4 * 3 + (4 * 532 + 1200) * 9);
        // The dump ends with the FFFF line.
        EXPECT_EQ(r.out.substr(r.out.size() - 5), "FFFF\n");

        r = mzatool({"stream", "roundtrip", a, "-o", b});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // A roundtrip must give back the exact bytes.
        EXPECT_EQ(readFile(a), readFile(b));
    }
}

TEST(StreamTool, FailuresNameTheirReason) {
    TempDir dir;
    std::string good = dir.file("good.bin"), bad = dir.file("bad.bin");
    ASSERT_EQ(mzatool({"stream", "new", "MZA1", "-o", good}).exitCode, 0);
    // A valid stream cut short at 500 bytes.
    writeFile(bad, readFile(good).substr(0, 500));

    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* reason;
    } cases[] = {
        {{"stream", "roundtrip", bad, "-o", dir.file("out.bin")}, 1, "stream error 3"},
        {{"stream", "dump", bad}, 1, "stream error 3"},
        {{"stream", "dump", dir.file("missing.bin")}, 1, "missing.bin"},
        {{"stream", "new", "MZA1", "-o", dir.file("no/such/dir.bin")}, 1, "cannot write"},
        {{"stream", "new", "K2211", "-o", good}, 2, "unknown device type"},
        {{"stream", "new", "MZA1"}, 2, "-o"},
    };
    // Exit code 2 marks arguments the tool refuses (an unknown type, no -o), and 1 marks failures
    // while working.
    for (const auto& c : cases) {
        // Every case has at least three arguments, so args[2] exists.
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        auto r = mzatool(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace kv::tools::test
