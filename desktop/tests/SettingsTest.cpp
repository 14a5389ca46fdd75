/*
 * Exercises the settings file through SettingsStore and Settings: values of each type surviving
 * the file, names compared without case, defaults on missing or mistyped values, copies kept aside
 * of damaged files, locking and concurrent writers, the text commands' errors, the default path
 * and stored dialog sizes. Each SettingsFile case starts in a fresh temporary directory, where the
 * store and the Settings wrapper share one file that exists only after a write. Some cases start
 * helper processes through ChildProcess to write at the same time.
 */
#include "ChildProcess.h"
#include "desktop/DialogSize.h"
#include "desktop/Settings.h"
#include "desktop/Messages.h"
#include "desktop/SettingsStore.h"
#include "desktop/SettingsText.h"

#include "../src/FileLock.h"
#include "testsupport/Files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>

namespace kv::desktop {
namespace {

using test::ChildProcess;
using test::TempDir;

// Reads the whole file into a string.
std::string slurp(const std::filesystem::path& p) { return kv::test::readFile(p.string()); }

// Binary mode writes the bytes exactly as given, including control bytes and a missing final line
// feed.
void spit(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

class SettingsFile : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path file = dir.file("registry");
    // Settings reads and writes through this store, with the designer program's key as its program
    // tree.
    SettingsStore store{file};
    Settings settings{store, std::string(kDesignerProgramKey)};
};

TEST_F(SettingsFile, ValuesOfEveryTypeSurviveTheFileUnchanged) {
    // Backslashes, quotes, CR LF and high CP1252 bytes all have to be escaped by the file format.
    std::string awkward = "C:\\Libs\\\"quoted\"\r\n\xE9t\xE9";
    // A NUL inside the literal would end the const char* conversion, so it is appended on its own.
    awkward += '\0';
    awkward += "end";
    const BinaryValue bytes{0x00, 0xFF, 0x0A, 0x5B};
    ASSERT_TRUE(store.write("Software\\Korvane\\Test", "Number", std::uint32_t(0xDEADBEEF)));
    ASSERT_TRUE(store.write("Software\\Korvane\\Test", "Text", awkward));
    ASSERT_TRUE(store.write("Software\\Korvane\\Test\\Deeper", "Blob", bytes));
    ASSERT_TRUE(store.write("Software\\Korvane\\Test", "Empty", BinaryValue{}));
    ASSERT_TRUE(store.write("Software\\Korvane\\Test", "Number", std::uint32_t(7)));  // replaces

    // A second store on the same path reads only what reached the file.
    SettingsStore other(file);
    EXPECT_EQ(other.read("Software\\Korvane\\Test", "Number"), SettingValue(std::uint32_t(7)));
    EXPECT_EQ(other.read("Software\\Korvane\\Test", "Text"), SettingValue(awkward));
    EXPECT_EQ(other.read("Software\\Korvane\\Test\\Deeper", "Blob"), SettingValue(bytes));
    EXPECT_EQ(other.read("Software\\Korvane\\Test", "Empty"), SettingValue(BinaryValue{}));
    EXPECT_FALSE(other.read("Software\\Korvane\\Test", "Missing"));
    EXPECT_FALSE(other.isDamaged());
    // Every line of the file is printable text.
    for (char c : slurp(file)) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << int(c);
}

TEST_F(SettingsFile, KeyAndValueNamesIgnoreCaseAndStraySeparators) {
    ASSERT_TRUE(store.write("Software\\Korvane\\Common Settings\\Comm", "Last Port", std::uint32_t(3)));
    // Leading, doubled and trailing backslashes, and a different case, find the same value.
    EXPECT_EQ(store.read("\\software\\KORVANE\\\\common settings\\comm\\", "LAST PORT"), SettingValue(std::uint32_t(3)));
    ASSERT_TRUE(store.write("SOFTWARE\\korvane\\Common Settings\\COMM", "last port", std::uint32_t(4)));
    // The write with other capitals replaced the value instead of adding a second key or value.
    auto doc = parseSettings(slurp(file));
    ASSERT_EQ(doc.keys.size(), 1u);
    EXPECT_EQ(doc.keys[0].path, "Software\\Korvane\\Common Settings\\Comm");  // first spelling kept
    ASSERT_EQ(doc.keys[0].values.size(), 1u);
    EXPECT_EQ(doc.keys[0].values[0].second, SettingValue(std::uint32_t(4)));
    // A key name with a line break would split the file: refused, file intact.
    EXPECT_FALSE(store.write("Software\\Bad\nKey", "X", std::uint32_t(1)));
    EXPECT_EQ(store.read("Software\\Korvane\\Common Settings\\Comm", "Last Port"), SettingValue(std::uint32_t(4)));
}

// Reads fall back to the default whenever the stored value cannot serve.
TEST_F(SettingsFile, ReadsFallBackToDefaultsOnMissingOrMistypedValues) {
    // The last argument picks the common tree (true) or the program tree (false).
    EXPECT_EQ(settings.ReadSettingInt("Comm", "Last Port", 1, true), 1u);  // no file at all
    EXPECT_EQ(settings.ReadSettingString("Macro Editor", "Model", "none", 21, false), "none");

    const std::string comm = "Software\\Korvane\\Common Settings\\Comm";
    const std::string editor = "Software\\Korvane\\MZA Program Manager\\Macro Editor";
    ASSERT_TRUE(store.write(comm, "Last Port", std::uint32_t(7)));
    ASSERT_TRUE(store.write(comm, "High Speed", std::string("0")));
    ASSERT_TRUE(store.write(comm, "Blob Number", BinaryValue{1, 0, 0, 0}));
    ASSERT_TRUE(store.write(editor, "Manufacturer", std::uint32_t(5)));
    ASSERT_TRUE(store.write(editor, "Type", BinaryValue{'T', 'V'}));
    ASSERT_TRUE(store.write(editor, "Model", std::string("")));
    ASSERT_TRUE(store.write(editor, "Command Library", std::string(21, 'x')));
    ASSERT_TRUE(store.write(editor, "Fits", std::string(20, 'y')));

    // A number stored by hand out of range is still read as stored.
    EXPECT_EQ(settings.ReadSettingInt("Comm", "Last Port", 1, true), 7u);
    // A stored string "0" is not a number, so the default comes back; a four-byte binary value is
    // not a number either.
    EXPECT_EQ(settings.ReadSettingInt("Comm", "High Speed", 1, true), 1u);
    EXPECT_EQ(settings.ReadSettingInt("Comm", "Blob Number", 9, true), 9u);
    EXPECT_EQ(settings.ReadSettingInt("Comm", "Last Port", 1, false), 1u);  // other tree

    // The capacity counts the terminating NUL, so a capacity of 21 takes at most 20 characters and
    // a capacity of 0 takes none.
    struct Case {
        const char* value;
        const char* defaultText;
        std::size_t capacity;
        std::string expected;
    } cases[] = {
        {"Manufacturer", "dflt", 21, "dflt"},        // a DWORD is not a string
        {"Type", "dflt", 21, "dflt"},                // nor are binary bytes
        {"Model", "dflt", 21, ""},                   // an empty string is a value
        {"Command Library", "dflt", 21, "dflt"},     // does not fit 20 + NUL
        {"Fits", "dflt", 21, std::string(20, 'y')},  // exactly fits
        {"Missing", "abcdef", 4, "abc"},             // the default is cut to the capacity
        {"Fits", "dflt", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settings.ReadSettingString("Macro Editor", c.value, c.defaultText, c.capacity, false), c.expected)
            << c.value << " capacity " << c.capacity;
}

TEST_F(SettingsFile, WritesCreateKeysInTheChosenTree) {
    // Missing keys are created on the way.
    ASSERT_TRUE(settings.WriteSettingInt("Options", "Hide Paste Warning", 1, false));
    ASSERT_TRUE(settings.WriteSettingString("Comm", "Device", "/dev/ttyUSB0", true));
    EXPECT_EQ(store.read("Software\\Korvane\\MZA Program Manager\\Options", "Hide Paste Warning"),
              SettingValue(std::uint32_t(1)));
    EXPECT_EQ(store.read("Software\\Korvane\\Common Settings\\Comm", "Device"), SettingValue(std::string("/dev/ttyUSB0")));
    EXPECT_EQ(settings.ReadSettingInt("Options", "Hide Paste Warning", 0, false), 1u);
}

TEST_F(SettingsFile, DeletingAKeyTakesItsSubKeysAndNothingElse) {
    ASSERT_TRUE(settings.WriteSettingInt("Dialog Box Sizes", "Zone Setup", packDialogSize(300, 200), false));
    ASSERT_TRUE(settings.WriteSettingInt("Dialog Box Sizes\\Nested", "X", 1, false));
    ASSERT_TRUE(settings.WriteSettingInt("Dialog Box Sizes Extra", "Y", 2, false));  // same prefix, other key
    ASSERT_TRUE(settings.WriteSettingInt("Comm", "Last Port", 2, true));

    // The prefix case checks that a sibling key sharing the name's start is left in place.
    ASSERT_TRUE(resetDialogSizes(settings));
    EXPECT_FALSE(store.keyExists("Software\\Korvane\\MZA Program Manager\\Dialog Box Sizes"));
    EXPECT_FALSE(store.read("Software\\Korvane\\MZA Program Manager\\Dialog Box Sizes\\Nested", "X"));
    EXPECT_EQ(settings.ReadSettingInt("Dialog Box Sizes Extra", "Y", 0, false), 2u);
    EXPECT_EQ(settings.ReadSettingInt("Comm", "Last Port", 1, true), 2u);
    // Deleting a key that does not exist counts as success.
    EXPECT_TRUE(settings.DeleteSettingKey("No Such Key", false));
    // "\\" normalises to the tree itself, which is refused, and the tree survives.
    EXPECT_FALSE(settings.DeleteSettingKey("\\", false));  // never a whole tree
    EXPECT_TRUE(store.keyExists("Software\\Korvane\\MZA Program Manager"));
}

TEST_F(SettingsFile, ADamagedFileReadsAsDefaultsAndIsKeptAsideBeforeReplacement) {
    // Each text is damaged in a different way: no signature, a DWORD with fewer than eight digits,
    // an unterminated string, a value before any key, a bad hex digit, and an unclosed key line.
    const std::string damaged[] = {
        "garbage\x01\x02",
        "[Software\\Korvane\\Common Settings\\Comm]\n\"Last Port\"=dword:00000003\n",  // no signature
        "KORVANE-REGISTRY 1\n[Software\\X]\n\"Last Port\"=dword:3\n",                    // short DWORD
        "KORVANE-REGISTRY 1\n[Software\\X]\n\"Text\"=\"unterminated\n",
        "KORVANE-REGISTRY 1\n\"Orphan\"=dword:00000001\n",
        "KORVANE-REGISTRY 1\n[Software\\X]\n\"Blob\"=hex:0g\n",
        "KORVANE-REGISTRY 1\n[Software\\X\n",
    };
    for (const auto& text : damaged) {
        // Removing the copies from the previous round lets each case check its own copies.
        std::filesystem::remove(file.string() + ".damaged");
        std::filesystem::remove(file.string() + ".damaged.2");
        spit(file, text);
        EXPECT_TRUE(store.isDamaged()) << text;
        EXPECT_EQ(settings.ReadSettingInt("Comm", "Last Port", 1, true), 1u) << text;
        // A delete finds nothing to delete and leaves the file alone.
        EXPECT_TRUE(settings.DeleteSettingKey("Comm", true));
        EXPECT_EQ(slurp(file), text);

        // The first write after damage keeps the damaged text as ".damaged" and then writes a
        // sound file.
        ASSERT_TRUE(settings.WriteSettingInt("Comm", "High Speed", 2, true)) << text;
        EXPECT_EQ(slurp(file.string() + ".damaged"), text);
        EXPECT_FALSE(store.isDamaged());
        EXPECT_EQ(settings.ReadSettingInt("Comm", "High Speed", 1, true), 2u);

        // Damaged again: the first copy stays, the second goes beside it.
        spit(file, text + "x");
        ASSERT_TRUE(settings.WriteSettingInt("Comm", "High Speed", 0, true));
        EXPECT_EQ(slurp(file.string() + ".damaged"), text);
        EXPECT_EQ(slurp(file.string() + ".damaged.2"), text + "x");
    }
}

TEST_F(SettingsFile, AnEmptyFileIsAnEmptyStore) {
    // An empty file counts as an empty store, not a damaged one, so nothing is kept aside.
    spit(file, "");
    EXPECT_FALSE(store.isDamaged());
    ASSERT_TRUE(settings.WriteSettingInt("Comm", "Last Port", 2, true));
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".damaged"));
}

TEST_F(SettingsFile, AStoreThatCannotBeReadIsNeverReplaced) {
    // A path that cannot be read as a regular file makes writes fail and is left as it is.
    std::filesystem::create_directory(file);  // exists, but is no file
    EXPECT_FALSE(settings.WriteSettingInt("Comm", "Last Port", 2, true));
    EXPECT_TRUE(std::filesystem::is_directory(file));
    EXPECT_EQ(settings.ReadSettingInt("Comm", "Last Port", 1, true), 1u);

    // Nor is a FIFO, which must not keep a reader waiting for a writer.
    const std::filesystem::path fifo = dir.file("fifo");
    // Reading must not block while waiting for a writer on the FIFO, and a write must not replace
    // it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    SettingsStore fifoStore(fifo);
    Settings fifoSettings(fifoStore, "MZA Program Manager");
    EXPECT_EQ(fifoSettings.ReadSettingInt("Comm", "Last Port", 1, true), 1u);
    EXPECT_FALSE(fifoSettings.WriteSettingInt("Comm", "Last Port", 2, true));
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

TEST_F(SettingsFile, AStoreReachedThroughASymbolicLinkStaysALink) {
    const std::filesystem::path real = dir.file("elsewhere");
    spit(real, "");
    std::filesystem::create_symlink(real, file);
    // The write reaches the link's target, and the link itself stays in place.
    ASSERT_TRUE(settings.WriteSettingInt("Comm", "Last Port", 4, true));
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    EXPECT_EQ(SettingsStore(real).read("Software\\Korvane\\Common Settings\\Comm", "Last Port"),
              SettingValue(std::uint32_t(4)));
}

TEST_F(SettingsFile, AWriterWaitsForTheLockAndGivesUpAfterItsPatience) {
    ASSERT_TRUE(settings.WriteSettingInt("Comm", "Last Port", 2, true));
    const std::string before = slurp(file);
    // The store's lock file is its path plus ".lock". Holding it here makes the store's own write
    // wait.
    FileLock other(file.string() + ".lock");
    ASSERT_TRUE(other.acquire(std::chrono::milliseconds(100)));
    store.setLockPatience(std::chrono::milliseconds(150));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(settings.WriteSettingInt("Comm", "Last Port", 3, true));
    // The failed write waited at least the full patience and left the file unchanged.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_EQ(slurp(file), before);
    other.release();
    EXPECT_TRUE(settings.WriteSettingInt("Comm", "Last Port", 3, true));
}

TEST_F(SettingsFile, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kEach = 60;
    const std::string key = "Software\\Korvane\\Common Settings\\Race";
    // Each helper writes kEach values named "a-0", "a-1", … or "b-0", … under the same key, all
    // into this file.
    ChildProcess a({KV_DESKTOP_HELPER, "write-settings", file.string(), key, "a", std::to_string(kEach)});
    ChildProcess b({KV_DESKTOP_HELPER, "write-settings", file.string(), key, "b", std::to_string(kEach)});
    // Meanwhile this process deletes and writes keys of its own.
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(store.write("Software\\Korvane\\Mine", "v" + std::to_string(i), std::uint32_t(i)));
        // Deleting a key that never exists still succeeds while the others write.
        EXPECT_TRUE(store.deleteKey("Software\\Korvane\\Mine\\Never"));
    }
    EXPECT_EQ(a.wait(), 0);
    EXPECT_EQ(b.wait(), 0);
    for (const char* who : {"a", "b"})
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(store.read(key, std::string(who) + "-" + std::to_string(i)), SettingValue(std::uint32_t(i)))
                << who << i;
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(store.read("Software\\Korvane\\Mine", "v" + std::to_string(i)), SettingValue(std::uint32_t(i)));
    // No temporary file is left beside the store.
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
}

TEST_F(SettingsFile, RefusedNamesAndValuesCarryTheirNumbers) {
    struct Case {
        const char* what;
        std::function<void()> call;
        int id;
        bool usage;  // a name or value as typed, not the store
    };
    // Only the damaged file line reaches the store's parser; every other case is refused text from
    // a user. "no default" fails because dialog sizes have no default to show.
    const Case cases[] = {
        {"damaged line", [] { parseSettings("KORVANE-REGISTRY 1\n\"x\"=1\n"); }, kMsgSettingsLineDamaged, false},
        {"empty part", [] { parseSettingAddress("common//Last Port"); }, kMsgSettingEmptyPart, true},
        {"neither form", [] { parseSettingAddress("Last Port"); }, kMsgSettingNameForm, true},
        {"not a dword", [] { parseSettingValueText("dword:4294967296"); }, kMsgSettingNotDword, true},
        {"no type", [] { parseSettingValueText("int:3"); }, kMsgSettingValueForm, true},
        {"a key", [this] { settingsGet(store, "common/Comm"); }, kMsgSettingNamesKey, true},
        {"no default", [this] { settingsGet(store, "program/Dialog Box Sizes/Zone Setup"); }, kMsgSettingNotSet,
         false},
        {"dword wanted", [this] { settingsSet(store, "common/Comm/Last Port", "string:2"); }, kMsgSettingWantsDword,
         true},
        {"string wanted", [this] { settingsSet(store, "program/Macro Editor/Model", "dword:3"); },
         kMsgSettingWantsString, true},
        {"too long", [this] { settingsSet(store, "program/Macro Editor/Type", "string:123456789012345678901"); },
         kMsgSettingTooLong, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            ADD_FAILURE() << "accepted";
        } catch (const MessageError& e) {
            EXPECT_EQ(e.id(), c.id) << e.what();
            EXPECT_EQ(e.kind(), MessageKind::Error);
            EXPECT_EQ(dynamic_cast<const SettingTextError*>(&e) != nullptr, c.usage);
        }
    }
    // None of the refused calls created the store's file.
    EXPECT_FALSE(std::filesystem::exists(file));
}

// KORVANE_REGISTRY comes first. Next is an absolute XDG_CONFIG_HOME with "korvane/registry" added;
// a relative one is ignored in favour of HOME's ".config".
TEST(SettingsLocation, FollowsTheEnvironment) {
    test::ScopedEnv reg("KORVANE_REGISTRY", "/x/reg");
    EXPECT_EQ(SettingsStore::defaultPath(), "/x/reg");
    // Later ScopedEnv objects override earlier ones and are undone in reverse order.
    test::ScopedEnv none("KORVANE_REGISTRY", nullptr);
    test::ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(SettingsStore::defaultPath(), "/cfg/korvane/registry");
    test::ScopedEnv relative("XDG_CONFIG_HOME", "relative");
    test::ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(SettingsStore::defaultPath(), "/home/u/.config/korvane/registry");
}

// The arguments after the stored size are the minimum width and height, then the screen width and
// height. A size that fits keeps the designed centre; for 300x150 about (200, 100), the left is
// 200 - 150 = 50 and the top is 100 - 75 = 25.
TEST(DialogSizes, AStoredSizeIsUsedOnlyWhenItFitsScreenAndMinimum) {
    const DialogRect designed{100, 50, 200, 100};  // centre (200, 100)
    struct Case {
        int w, h;
        DialogRect expected;
    } cases[] = {
        {300, 150, {50, 25, 300, 150}},    // grows about its centre
        {160, 80, {120, 60, 160, 80}},     // shrinks about its centre
        {1024, 150, {0, 25, 1024, 150}},   // exactly the screen width; left pulled to 0
        {300, 768, {50, 0, 300, 768}},     // top pulled to 0
        {1025, 150, designed},             // wider than the screen
        {300, 769, designed},              // taller than the screen
        {149, 150, designed},              // narrower than the minimum
        {300, 79, designed},               // lower than the minimum
        {150, 80, {125, 60, 150, 80}},     // exactly the minimum
    };
    for (const auto& c : cases)
        EXPECT_EQ(restoreDialogRect(designed, packDialogSize(c.w, c.h), 150, 80, 1024, 768), c.expected)
            << c.w << "x" << c.h;
    // Without a stored size, the designed rectangle is used.
    EXPECT_EQ(restoreDialogRect(designed, std::nullopt, 150, 80, 1024, 768), designed);
}

TEST_F(SettingsFile, DialogSizesGoThroughTheProgramTree) {
    const DialogRect designed{100, 50, 200, 100};
    ASSERT_TRUE(storeDialogSize(settings, "Remote Select", 300, 150));
    // The height sits in the high 16 bits and the width in the low ones: 150 is 0x96, so 150 << 16
    // = 0x00960000, combined with 300.
    EXPECT_EQ(settings.ReadSettingInt("Dialog Box Sizes", "Remote Select", 0, false), 0x00960000u | 300u);
    EXPECT_EQ(restoreDialogRect(settings, "Remote Select", designed, 150, 80, 1024, 768), (DialogRect{50, 25, 300, 150}));
    // A mistyped size is no size at all.
    ASSERT_TRUE(store.write(settings.treeKey("Dialog Box Sizes", false), "Other", std::string("300x150")));
    EXPECT_EQ(restoreDialogRect(settings, "Other", designed, 150, 80, 1024, 768), designed);
    ASSERT_TRUE(resetDialogSizes(settings));
    EXPECT_EQ(restoreDialogRect(settings, "Remote Select", designed, 150, 80, 1024, 768), designed);
}

}  // namespace
}  // namespace kv::desktop
