#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace kv::tools::test {
namespace {

TEST(Tools, UnknownCommandsAreRefusedWithUsageExit) {
    for (auto* tool : {KV_MZATOOL, KV_CMLTOOL}) {
        auto r = run(tool, {"no-such-command"});
        EXPECT_EQ(r.exitCode, 2) << tool;
        EXPECT_NE(r.err.find("unknown command"), std::string::npos) << r.err;
        EXPECT_EQ(run(tool, {"--help"}).exitCode, 0);
    }
}

// A tool that exits without reading the input it was given (here all of it)
// closes the pipe under the runner's feet: the runner must report what the
// tool did, not die of the broken pipe.
TEST(Tools, TheRunnerSurvivesAToolThatIgnoresItsInput) {
    const std::string input(8 << 20, 'x');  // far beyond any pipe buffer
    for (int i = 0; i < 3; ++i) {
        auto r = run(KV_MZATOOL, {"--version"}, input);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, 8), "mzatool ");
    }
}

TEST(Tools, VersionIsPrintedByBothTools) {
    for (auto [tool, name] : {std::pair{KV_MZATOOL, "mzatool"}, {KV_CMLTOOL, "cmltool"}}) {
        auto r = run(tool, {"--version"});
        EXPECT_EQ(r.exitCode, 0) << name << r.err;
        EXPECT_TRUE(std::regex_match(r.out, std::regex(std::string(name) + " [0-9]+\\.[0-9]+(\\.[0-9]+)*\n"))) << r.out;
    }
}

TEST(Tools, HelpAfterACommandPrintsItsUsageInsteadOfRunningIt) {
    TempDir dir;
    const std::string lib = dir.file("new.cml");
    struct Case {
        const char* tool;
        std::vector<std::string> args;
        std::string usage;  // first line expected
    } cases[] = {
        {KV_MZATOOL, {"list", "--help"}, "usage: mzatool list SYS.mza [--json]\n"},
        {KV_MZATOOL, {"macro", "set", "--help"}, "usage: mzatool macro set "},
        {KV_MZATOOL, {"settings", "list", "--help"}, "usage: mzatool settings list [--json]\n"},
        {KV_CMLTOOL, {"put", "--help"}, "usage: cmltool put LIB MFR TYPE MODEL FUNCTION HEXTEXT"},
        // Anywhere among the arguments, and nothing is done.
        {KV_CMLTOOL, {"create", lib, "--help", "--force"}, "usage: cmltool create LIB"},
    };
    for (const auto& c : cases) {
        auto r = run(c.tool, c.args);
        EXPECT_EQ(r.exitCode, 0) << c.usage << r.err;
        EXPECT_EQ(r.out.substr(0, c.usage.size()), c.usage) << r.out;
        EXPECT_EQ(r.err, "");
    }
    EXPECT_FALSE(std::filesystem::exists(lib));
    // After "--" it is an argument like any other.
    auto positional = cmltool({"decode-hex", "--", "--help"});
    EXPECT_NE(positional.exitCode, 0);
    EXPECT_EQ(positional.out.find("usage:"), std::string::npos) << positional.out;
}

TEST(Tools, AGroupAloneListsItsCommands) {
    struct Case {
        const char* tool;
        std::vector<std::string> group;
        std::vector<std::string> listed;
    } cases[] = {
        {KV_MZATOOL, {"macro"}, {"macro set", "macro get", "macro show", "macro clear"}},
        {KV_MZATOOL, {"stream"}, {"stream new", "stream dump"}},
        {KV_CMLTOOL, {"settings"}, {"settings get", "settings set", "settings delete", "settings list"}},
    };
    for (const auto& c : cases) {
        // Bare, the command line is incomplete: the list goes with a usage exit.
        auto bare = run(c.tool, c.group);
        EXPECT_EQ(bare.exitCode, 2) << c.group[0];
        auto withHelp = c.group;
        withHelp.push_back("--help");
        auto asked = run(c.tool, withHelp);
        EXPECT_EQ(asked.exitCode, 0) << c.group[0];
        for (const auto& cmd : c.listed) {
            EXPECT_NE(bare.err.find("  " + cmd + " "), std::string::npos) << cmd << "\n" << bare.err;
            EXPECT_NE(asked.out.find("  " + cmd + " "), std::string::npos) << cmd << "\n" << asked.out;
        }
        // Only the group's own commands.
        EXPECT_EQ(asked.out.find("  new "), std::string::npos) << asked.out;
    }
    auto wrong = mzatool({"macro", "frob"});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_NE(wrong.err.find("unknown command 'macro frob'"), std::string::npos) << wrong.err;
    EXPECT_NE(wrong.err.find("  macro get "), std::string::npos) << wrong.err;
}

}  // namespace
}  // namespace kv::tools::test
