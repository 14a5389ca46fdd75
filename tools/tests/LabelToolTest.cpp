/*
 * End-to-end tests of mzatool's label commands on a fresh system file holding one K2210 device
 * named Den. A label round-trips non-ASCII text without touching the macro of the same command,
 * extra commands take labels too, and a text the file cannot hold is refused with error 60002,
 * leaving the file byte for byte as before.
 */
#include "ToolRunner.h"

#include <gtest/gtest.h>

namespace kv::tools::test {
namespace {

struct LabelTool : ::testing::Test {
    TempDir dir;
    std::string registry = dir.file("registry");
    std::string sys = dir.file("house.mza");

    // Every run points KORVANE_REGISTRY at a file inside this test's own folder.
    RunResult tool(const std::vector<std::string>& args, const std::string& input = {}) const {
        return run(KV_MZATOOL, args, input, {"KORVANE_REGISTRY=" + registry});
    }
    // An ASSERT failing here stops the test before its body runs.
    void SetUp() override {
        ASSERT_EQ(tool({"new", sys}).exitCode, 0);
        ASSERT_EQ(tool({"add", sys, "--type", "K2210", "--name", "Den"}).exitCode, 0);
    }
};

TEST_F(LabelTool, TextIsStoredInWindows1252AndKeepsTheMacro) {
    ASSERT_EQ(tool({"macro", "set", sys, "0", "press", "80"}, "delay 1.5\n").exitCode, 0);
    auto r = tool({"label", "set", sys, "0", "press", "80", "Caf\xC3\xA9 \xE2\x82\xAC"});  // "Café €"
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(tool({"label", "get", sys, "0", "press", "80"}).out, "Caf\xC3\xA9 \xE2\x82\xAC\n");
    // Setting the label leaves the macro stored for the same command unchanged.
    EXPECT_EQ(tool({"macro", "get", sys, "0", "press", "80"}).out, "delay 1.5\n");

    // Extra commands carry texts too.
    ASSERT_EQ(tool({"label", "set", sys, "0", "extra", "2:7", "Scene"}).exitCode, 0);
    EXPECT_EQ(tool({"label", "get", sys, "0", "extra", "2:7"}).out, "Scene\n");
}

TEST_F(LabelTool, ATextTheFileCannotHoldChangesNothing) {
    const std::string before = readFile(sys);
    auto r = tool({"label", "set", sys, "0", "press", "1", "\xCE\xA9"});  // Ω
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("[60002]"), std::string::npos) << r.err;
    // Refused before anything is written: the file is compared byte for byte.
    EXPECT_EQ(readFile(sys), before);
}

}  // namespace
}  // namespace kv::tools::test
