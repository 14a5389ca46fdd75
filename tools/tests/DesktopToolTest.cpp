// The tools' settings commands, and a library held open by one tool as the
// library editor would hold it while another tool tries to write to it.
#include "../../desktop/tests/ChildProcess.h"
#include "JsonCheck.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <sys/mman.h>

namespace kv::tools::test {
namespace {

using desktop::test::ChildProcess;
using desktop::test::ScopedEnv;

// Each case gets its own settings file and shared names; the tools find
// them through the environment they inherit.
class DesktopTool : public ::testing::Test {
protected:
    // Each test gets its own temp folder. The ScopedEnv members below are built from dir and
    // prefix, so they must stay declared after them.
    TempDir dir;
    // The process id keeps shared memory names apart between test processes that run at the same
    // time.
    std::string prefix = "kvtooltest." + std::to_string(getpid()) + ".";
    // The tools inherit these variables. The registry file does not exist until some command
    // writes a value.
    ScopedEnv registry{"KORVANE_REGISTRY", dir.file("registry").c_str()};
    ScopedEnv shm{"KORVANE_SHM_PREFIX", prefix.c_str()};
    ScopedEnv runtime{"KORVANE_RUNTIME_DIR", dir.file("run").c_str()};
    // Unlinks the KVOProcessHandles shared memory object under this test's prefix, so it does not
    // outlive the test.
    void TearDown() override { shm_unlink(("/" + prefix + "KVOProcessHandles").c_str()); }
};

TEST_F(DesktopTool, SettingsReadTheirDefaultsUntilSet) {
    struct Case {
        const char* key;
        const char* defaultText;
    } defaults[] = {
        {"common/Comm/Last Port", "1"},
        {"common/Comm/High Speed", "1"},
        {"common/Debug/Extended COM Errors", "0"},
        {"program/Options/Hide Paste Warning", "0"},
        {"program/Command Library/Directory", ""},
        {"program/Command Library/Command Library", ""},
        {"program/Macro Editor/Command Library", ""},
        {"program/Macro Editor/Manufacturer", ""},
        {"program/Macro Editor/Type", ""},
        {"program/Macro Editor/Model", ""},
        {"Software\\Korvane\\Nivex\\Settings\\Tolerance", "15"},
        {"Software\\Korvane\\Nivex\\Settings\\LowFreqTolerance", "25"},
        {"Software\\Korvane\\Z4Ozeder\\Internet User Info\\ShowPrefs", "0"},
    };
    // With no registry file, each known setting prints its default; a string setting with no
    // default prints an empty line.
    for (const auto& c : defaults) {
        auto r = mzatool({"settings", "get", c.key});
        EXPECT_EQ(r.exitCode, 0) << c.key << r.err;
        EXPECT_EQ(r.out, std::string(c.defaultText) + "\n") << c.key;
    }

    // Both tools share one store: what one sets the other reads.
    struct Set {
        const char* key;
        const char* value;
        const char* read;
    } sets[] = {
        {"common/Comm/Last Port", "dword:7", "7"},           // out of range, still read as stored
        {"common/Debug/Extended COM Errors", "dword:0x10", "16"},
        {"program/Macro Editor/Manufacturer", "string:Acm\xC3\xA9", "Acm\xC3\xA9"},
        {"program/Macro Editor/Type", "string:" "12345678901234567890", "12345678901234567890"},  // 20 fit
        {"Software\\Korvane\\Tests\\Free", "string:any", "any"},  // unknown settings take any type
        {"program/Dialog Box Sizes/Zone Setup", "dword:0x00c80190", "13107600"},
    };
    // Each value is written by mzatool and read back by cmltool. Hex dwords print in decimal: 0x10
    // reads 16, and 0x00c80190 reads 200 × 65536 + 400 = 13107600.
    for (const auto& s : sets) {
        auto w = mzatool({"settings", "set", s.key, s.value});
        EXPECT_EQ(w.exitCode, 0) << s.key << w.err;
        auto r = cmltool({"settings", "get", s.key});
        EXPECT_EQ(r.exitCode, 0) << s.key << r.err;
        EXPECT_EQ(r.out, std::string(s.read) + "\n") << s.key;
    }
    auto list = cmltool({"settings", "list"});
    // The plain list shows each setting as name = value, with the stored 7 rather than the
    // default.
    EXPECT_NE(list.out.find("common/Comm/Last Port = 7\n"), std::string::npos) << list.out;

    // Deleting a value, or a whole key, brings the defaults back.
    EXPECT_EQ(cmltool({"settings", "delete", "common/Comm/Last Port"}).exitCode, 0);
    // Once the value is deleted, get falls back to the default 1.
    EXPECT_EQ(mzatool({"settings", "get", "common/Comm/Last Port"}).out, "1\n");
    EXPECT_EQ(mzatool({"settings", "get", "common/Comm/High Speed"}).out, "1\n");
    // Deleting the Dialog Box Sizes key removes Zone Setup, which has no default, so get exits 1.
    // Extended COM Errors lives in another key and keeps 16.
    EXPECT_EQ(mzatool({"settings", "delete", "program/Dialog Box Sizes"}).exitCode, 0);
    auto gone = mzatool({"settings", "get", "program/Dialog Box Sizes/Zone Setup"});
    EXPECT_EQ(gone.exitCode, 1);  // no value, no default
    EXPECT_EQ(mzatool({"settings", "get", "common/Debug/Extended COM Errors"}).out, "16\n");
}

TEST_F(DesktopTool, ValuesTheProgramsWouldNotReadBackAreRefused) {
    struct Case {
        const char* key;
        const char* value;
        int exitCode;
        const char* error;
    } cases[] = {
        {"common/Comm/High Speed", "string:2", 2, "common/Comm/High Speed is a DWORD setting"},
        {"common/comm/last port", "string:2", 2, "is a DWORD setting"},  // names fold case
        {"Software\\Korvane\\Nivex\\Settings\\Tolerance", "string:9", 2, "is a DWORD setting"},
        {"program/Dialog Box Sizes/Zone Setup", "string:400x200", 2, "is a DWORD setting"},
        {"program/Macro Editor/Model", "dword:3", 2, "program/Macro Editor/Model is a string setting"},
        {"program/Macro Editor/Type", "string:123456789012345678901", 2, "holds at most 20 characters"},
        {"program/Command Library/Directory", "string:/lib/\xCE\xA9", 1,
         "The setting value contains '\xCE\xA9' (U+03A9) at character 6, which Windows-1252 cannot represent."},
        {"program/Macro \xE2\x98\x83/Model", "string:x", 1,
         "The setting name contains '\xE2\x98\x83' (U+2603) at character 15"},
    };
    // Both tools must refuse each case with the same exit code and message. A type or length
    // mismatch exits 2, and text Windows-1252 cannot hold exits 1.
    for (const auto& c : cases) {
        for (auto* tool : {KV_MZATOOL, KV_CMLTOOL}) {
            auto r = run(tool, {"settings", "set", c.key, c.value});
            EXPECT_EQ(r.exitCode, c.exitCode) << c.key << " " << c.value << "\n" << r.err;
            EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        }
    }
    // Nothing was written, so nothing was turned into a default.
    EXPECT_FALSE(std::filesystem::exists(dir.file("registry")));
}

TEST_F(DesktopTool, SettingsListAsJsonIsValidForAnyStoredValue) {
    // Written by hand (or by a program): a DWORD stored as a string, and a
    // path with quotes, backslashes, a tab, a byte 1252 leaves undefined and
    // an accented letter.
    std::ofstream(dir.file("registry"), std::ios::binary)
        << "KORVANE-REGISTRY 1\n"
           "[Software\\Korvane\\Common Settings\\Comm]\n"
           "\"High Speed\"=\"2\"\n"
           "\"Last Port\"=dword:00000003\n"
           "[Software\\Korvane\\MZA Program Manager\\Command Library]\n"
           "\"Directory\"=\"C:\\\\Dir \\\"q\\\"\\x09\\x81\\xe9\"\n";
    EXPECT_EQ(mzatool({"settings", "get", "common/Comm/High Speed"}).out, "1\n");  // a mistyped value reads as the default
    // The list includes settings never stored, such as Model with its empty default, next to those
    // read from the hand-written file.
    for (auto* tool : {KV_MZATOOL, KV_CMLTOOL}) {
        auto r = run(tool, {"settings", "list", "--json"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // JsonCheck::valid only checks that the output is well-formed JSON; the exact entries are
        // checked next.
        EXPECT_TRUE(JsonCheck::valid(r.out)) << r.out;
        EXPECT_EQ(r.out.substr(0, 1), "[");
        for (const char* entry : {
                 "{\"name\": \"common/Comm/Last Port\", \"type\": \"dword\", \"value\": 3}",
                 "{\"name\": \"common/Comm/High Speed\", \"type\": \"dword\", \"value\": 1}",
                 "{\"name\": \"program/Command Library/Directory\", \"type\": \"string\", "
                 "\"value\": \"C:\\\\Dir \\\"q\\\"\\t\\u0081\xC3\xA9\"}",
                 "{\"name\": \"program/Macro Editor/Model\", \"type\": \"string\", \"value\": \"\"}",
             })
            EXPECT_NE(r.out.find(entry), std::string::npos) << entry << "\n" << r.out;
        // One entry per line of the plain list.
        auto plain = run(tool, {"settings", "list"});
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), std::count(plain.out.begin(), plain.out.end(), '\n'));
    }
}

TEST_F(DesktopTool, BadSettingNamesAndValuesAreUsageErrors) {
    // Each must exit 2: a name with no key path, a key where a value is needed, an empty name
    // part, a value without a type prefix, dwords outside 0 to 4294967295, and an unknown type.
    const std::vector<std::vector<std::string>> bad = {
        {"settings", "get", "Last Port"},
        {"settings", "get", "common/Comm"},  // a key, not a value
        {"settings", "get", "common//Last Port"},
        {"settings", "set", "common/Comm/Last Port", "3"},
        {"settings", "set", "common/Comm/Last Port", "dword:4294967296"},
        {"settings", "set", "common/Comm/Last Port", "dword:-1"},
        {"settings", "set", "common/Comm/Last Port", "int:3"},
    };
    for (const auto& args : bad) {
        auto r = mzatool(args);
        EXPECT_EQ(r.exitCode, 2) << args[2] << (args.size() > 3 ? " " + args[3] : "") << "\n" << r.err;
    }
    // No refused command may create the registry file.
    EXPECT_FALSE(std::filesystem::exists(dir.file("registry")));
}

TEST_F(DesktopTool, ALibraryHeldByOneToolIsRefusedToWritersUntilReleased) {
    const std::string lib = dir.file("held.cml");
    auto created = cmltool({"create", lib});
    ASSERT_EQ(created.exitCode, 0) << created.err;
    // inuse prints free while no tool holds the library.
    EXPECT_EQ(cmltool({"inuse", lib}).out, "free\n");

    // hold keeps the library open until interrupted. Waiting for its "holding" line ensures every
    // check below runs while the hold is in place.
    ChildProcess holder({KV_CMLTOOL, "hold", lib});
    auto ready = holder.readLine();
    ASSERT_TRUE(ready.has_value());
    EXPECT_EQ(*ready, "holding " + lib);

    // The message box's line breaks are spaces on the terminal.
    const std::string inUse = "[21310] The command library " + lib +
                              " is in use by another application.  Please switch to that application and close "
                              "the library.\n";
    auto asked = cmltool({"inuse", lib});
    EXPECT_EQ(asked.exitCode, 1);
    EXPECT_EQ(asked.err, "cmltool: " + inUse);
    const std::string capture = dir.file("capture.raw");
    // A 1600-byte zero file serves as learn's input. Only the in-use refusal is expected from
    // learn, so its contents are not checked.
    std::ofstream(capture, std::ios::binary) << std::string(1600, '\0');
    // Every writing command asks first and is refused with the same message.
    const std::vector<std::vector<std::string>> writers = {
        {"put", lib, "Acme", "TV", "X1", "Power", "0000 006D 0000 0002 0156 00AB 0015 0040"},
        {"new-remote", lib, "Acme", "TV", "X1", "--admin"},
        {"create", lib, "--force"},
        {"compact", lib, "--admin"},
        {"learn", capture, "--put", lib, "Acme", "TV", "X1", "Power"},
    };
    // Each writer must exit 1 with exactly the same in-use message as inuse.
    for (const auto& w : writers) {
        auto r = cmltool(w);
        EXPECT_EQ(r.exitCode, 1) << w[0];
        EXPECT_EQ(r.err, "cmltool: " + inUse) << w[0];
    }
    // The hold covers only the held file; a new library beside it is free.
    ASSERT_EQ(cmltool({"create", dir.file("other.cml")}).exitCode, 0);
    EXPECT_EQ(cmltool({"inuse", dir.file("other.cml")}).out, "free\n");

    // SIGINT ends the hold and the holder must exit 0. After that the library reads free again and
    // put succeeds.
    holder.kill(SIGINT);
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_EQ(cmltool({"inuse", lib}).out, "free\n");
    auto after = cmltool({"put", lib, "Acme", "TV", "X1", "Power", "0000 006D 0000 0002 0156 00AB 0015 0040"});
    EXPECT_EQ(after.exitCode, 0) << after.err;
    // list prints one remote per line, with manufacturer, type and model separated by tabs.
    EXPECT_EQ(cmltool({"list", lib}).out, "Acme\tTV\tX1\n");
}

}  // namespace
}  // namespace kv::tools::test
