// Every failure of both tools reaches the user the same way: one line on
// standard error, "tool: [number] text", with the number of the message in the
// program's string table (or of the tools' own range) and never 0.
#include "ToolRunner.h"
#include "testsupport/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace kv::tools::test {
namespace {

struct Failure {
    const char* tool;  // "mzatool" or "cmltool"
    std::vector<std::string> args;
    std::string input = {};
};

class MessageForm : public ::testing::Test {
protected:
    TempDir dir;
    std::string sys = dir.file("house.mza");
    std::string lib = dir.file("codes.cml");
    std::string junk = dir.file("junk.bin");
    std::string missing = dir.file("missing");

    void SetUp() override {
        ASSERT_EQ(mzatool({"new", sys}).exitCode, 0);
        ASSERT_EQ(mzatool({"add", sys, "--type", "MZA1", "--name", "Lounge"}).exitCode, 0);
        ASSERT_EQ(cmltool({"create", lib}).exitCode, 0);
        std::ofstream(junk, std::ios::binary) << std::string(3000, '\x5a');
        std::filesystem::create_directory(dir.file("folder"));
    }
};

TEST_F(MessageForm, EveryFailureOfBothToolsIsOneNumberedLine) {
    const std::string folder = dir.file("folder");
    const Failure failures[] = {
        // The dispatch and its arguments.
        {"mzatool", {"frobnicate"}},
        {"mzatool", {"macro", "frob"}},
        {"mzatool", {"list"}},
        {"mzatool", {"list", sys, "extra"}},
        {"mzatool", {"list", sys, "--bogus"}},
        {"mzatool", {"usage", sys, "x"}},
        {"mzatool", {"usage", sys, "99999999999999999999"}},
        {"cmltool", {"create", lib, "--kind", "5"}},
        {"cmltool", {"copy", lib, dir.file("o.cml"), "--remote", "A"}},
        // Files that are not there, not what they should be, or in the way.
        {"mzatool", {"list", missing}},
        {"mzatool", {"list", folder}},
        {"mzatool", {"list", junk}},
        {"mzatool", {"stream", "dump", junk}},
        {"mzatool", {"unpack", folder}},
        {"mzatool", {"new", sys}},
        {"cmltool", {"list", missing}},
        {"cmltool", {"list", junk}},
        {"cmltool", {"create", lib}},
        {"cmltool", {"learn", junk}},
        {"cmltool", {"inuse", missing}},
        // The design's own rules.
        {"mzatool", {"rename", sys, "7", "Den"}},
        {"mzatool", {"rename", sys, "0", "Tab\there"}},
        {"mzatool", {"add", sys, "--type", "K2210", "--name", "Snow \xe2\x98\x83"}},
        {"mzatool", {"macro", "set", sys, "0", "press", "1"}, "toggle\n  toggle\n  end\nend\n"},
        {"mzatool", {"macro", "set", sys, "0", "press", "1"}, "ir Nobody DVD X POWER\n"},
        {"mzatool", {"macro", "get", sys, "5", "press", "1"}},
        {"mzatool", {"rs232", "parse", "bad \\q escape"}},
        {"mzatool", {"rs232", "format", "ZZ"}},
        {"mzatool", {"settings", "set", "common/Comm/Last Port", "string:abc"}},
        {"cmltool", {"put", lib, "Acme", "TV", "T-1", "Power", "0000 006D 0000 0001 10000 0010"}},
        {"cmltool", {"put", lib, "Acme", "TV", "T-\xce\xa9", "Power", "0000 006D 0000 0001 0010 0010"}},
        {"cmltool", {"show", lib, "Acme", "TV", "T-1"}},
        {"cmltool", {"delete", lib, "Acme", "TV", "T-1"}},
        {"cmltool", {"decode-hex", "0000 006D zz"}},
        {"cmltool", {"settings", "get", "program/No/Such"}},
    };
    const std::regex form(R"((mzatool|cmltool): \[([1-9][0-9]*)\] [^\n]+\n)");
    for (const auto& f : failures) {
        std::string shown = f.tool;
        for (const auto& a : f.args) shown += " " + a;
        auto r = run(std::string(f.tool) == "mzatool" ? KV_MZATOOL : KV_CMLTOOL, f.args, f.input);
        EXPECT_NE(r.exitCode, 0) << shown;
        // A group named without its command also lists the group's commands
        // after the failure line.
        std::string first = r.err.substr(0, r.err.find('\n') + 1);
        std::smatch m;
        EXPECT_TRUE(std::regex_match(first, m, form)) << shown << "\n" << r.err;
        if (r.exitCode == 1) {
            EXPECT_EQ(first, r.err) << shown << ": more than one line";
        }
    }
}

}  // namespace
}  // namespace kv::tools::test
