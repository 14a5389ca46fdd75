/*
 * Builds two systems, each with one MZA1 named Den in slot 0, puts macros on page 2 of the first,
 * and checks mzatool's clipboard copy and paste through block files. The tests cover whole pages,
 * single buttons, macro-only blocks, the confirmation question, refusal of another device type and
 * a truncated block. Every run shares one registry file in the test's temp folder, so a setting
 * written by one run, such as Hide Paste Warning, changes the runs after it. The member
 * initialisers create both systems before SetUp adds the macros.
 */
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <tuple>

namespace kv::tools::test {
namespace {

// Runs mzatool with a settings store of the test's own.
struct Tool {
    std::string registry;
    // input becomes the tool's standard input, which is how macro set receives its script.
    RunResult operator()(const std::vector<std::string>& args, const std::string& input = {}) const {
        return run(KV_MZATOOL, args, input, {"KORVANE_REGISTRY=" + registry});
    }
};

// Creates the file and adds one device of the given type. A failing step is recorded as a test
// failure, but the path is returned anyway.
std::string newSystem(const Tool& tool, const std::string& path, const char* type) {
    auto r = tool({"new", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = tool({"add", path, "--type", type, "--name", "Den"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return path;
}

struct ClipboardTool : ::testing::Test {
    TempDir dir;
    // Declared after dir and before from and to, since members are built in order and each needs
    // the one before it.
    Tool tool{dir.file("registry")};
    std::string from = newSystem(tool, dir.file("from.mza"), "MZA1");
    std::string to = newSystem(tool, dir.file("to.mza"), "MZA1");

    void SetUp() override {
        // Page 2: key 5 of Press, key 9 of Double Press and extra command 7
        // of zone 3 carry macros.
        for (const auto& [group, button, script] :
             {std::tuple{"press", "157", "delay 1.5\n"}, std::tuple{"double", "161", "delay 3.0\n"},
              std::tuple{"extra", "3:7", "delay 0.2\n"}}) {
            // Each script goes into slot 0 of the source system. Per the comment above, 157, 161
            // and extra 3:7 are the page-2 positions of key 5, key 9 and zone 3's command 7.
            auto r = tool({"macro", "set", from, "0", group, button}, script);
            ASSERT_EQ(r.exitCode, 0) << r.err;
        }
    }

    // Returns the macro text printed by macro get. It is empty for a button with no macro, as the
    // last check of the first test expects.
    std::string macro(const std::string& sys, const std::string& group, const std::string& button) const {
        auto r = tool({"macro", "get", sys, "0", group, button});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }
};

TEST_F(ClipboardTool, PageCopiedFromOneHouseIsPastedIntoAnother) {
    const std::string block = dir.file("page.blk");
    auto r = tool({"clipboard", "copy", from, "0", "--page", "2", "-o", block});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "copied a keypad page of 428 slots\n");

    r = tool({"clipboard", "paste", to, "0", "--page", "4", block, "--yes"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "pasted a keypad page of 428 slots with the zone setup\n");
    // Pasting onto page 4 moves every slot by two pages: press key 5 goes from 157 to 309 (152
    // higher), double key 9 from 161 to 313, and zone 3 becomes zone 5.
    EXPECT_EQ(macro(to, "press", "309"), "delay 1.5\n");  // page 4, key 5
    EXPECT_EQ(macro(to, "double", "313"), "delay 3.0\n");
    EXPECT_EQ(macro(to, "extra", "5:7"), "delay 0.2\n");
    // The page-2 position in the target stays empty, so the paste lands only on the page asked
    // for.
    EXPECT_EQ(macro(to, "press", "157"), "");
}

TEST_F(ClipboardTool, NoAnswersAbandonThePasteAndLeaveTheFile) {
    const std::string page = dir.file("page.blk");
    const std::string button = dir.file("button.blk");
    ASSERT_EQ(tool({"clipboard", "copy", from, "0", "--page", "2", "-o", page}).exitCode, 0);
    ASSERT_EQ(tool({"clipboard", "copy", from, "0", "--button", "157", "-o", button}).exitCode, 0);
    const auto before = readFile(to);

    // Each refused paste must exit 1 and leave the target file byte for byte as it was. The third
    // case gives no answer and, with no terminal, is taken as No.
    for (const auto& args : {std::vector<std::string>{"--page", "1", page, "--no"},
                             std::vector<std::string>{"--button", "5", button, "--no"},
                             std::vector<std::string>{"--button", "5", button}}) {  // no terminal: No
        std::vector<std::string> command{"clipboard", "paste", to, "0"};
        command.insert(command.end(), args.begin(), args.end());
        auto r = tool(command);
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_EQ(readFile(to), before);
    }

    // With the warning hidden the button is pasted without a question.
    ASSERT_EQ(tool({"settings", "set", "program/Options/Hide Paste Warning", "dword:1"}).exitCode, 0);
    auto r = tool({"clipboard", "paste", to, "0", "--button", "5", button});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(macro(to, "press", "5"), "delay 1.5\n");
}

TEST_F(ClipboardTool, MacroOnlyBlockIsPastedOntoOneButton) {
    const std::string block = dir.file("macro.blk");
    // --macro-only with a group and a button copies just that one macro, here the single delay
    // step of extra 3:7.
    auto r = tool({"clipboard", "copy", from, "0", "--group", "extra", "--button", "3:7", "--macro-only", "-o", block});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "copied a macro of 1 step\n");

    // A macro-only block can land on a button of another group; here it goes onto hold 77.
    r = tool({"clipboard", "paste", to, "0", "--group", "hold", "--button", "77", block});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(macro(to, "hold", "77"), "delay 0.2\n");

    // The same block cannot be pasted as a page and is refused with error 60242.
    r = tool({"clipboard", "paste", to, "0", "--page", "1", block});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("[60242]"), std::string::npos) << r.err;
}

TEST_F(ClipboardTool, RefusesOtherDeviceTypesAndDamagedBlocks) {
    const std::string keypad = newSystem(tool, dir.file("keypad.mza"), "K2210");
    const std::string block = dir.file("page.blk");
    ASSERT_EQ(tool({"clipboard", "copy", from, "0", "--page", "6", "-o", block}).exitCode, 0);

    // Pasting MZA1 buttons onto a K2210 page is refused unless --engineering is given, as the next
    // run shows.
    auto r = tool({"clipboard", "paste", keypad, "0", "--page", "6", block, "--yes"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("[21150] Can't paste MZA1 buttons onto a K2210 page."), std::string::npos) << r.err;
    r = tool({"clipboard", "paste", keypad, "0", "--page", "6", block, "--yes", "--engineering"});
    EXPECT_EQ(r.exitCode, 0) << r.err;

    std::string bytes = readFile(block);
    // Dropping the last three bytes damages the block, and its paste must fail with error 60240.
    bytes.resize(bytes.size() - 3);
    std::ofstream(dir.file("cut.blk"), std::ios::binary) << bytes;
    r = tool({"clipboard", "paste", to, "0", "--page", "0", dir.file("cut.blk"), "--yes"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("[60240]"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kv::tools::test
