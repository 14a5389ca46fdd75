/*
 * Tests the configuration report. Its RTF must match a stored expected file, each setting must
 * appear with its label and display form, and the file must read back through the external unrtf
 * tool. A system file must convert into report input, and an unwritable path must raise the
 * report's create-file message. Each test works in its own temporary folder, which is removed
 * afterwards.
 */
#include "ReportFixture.h"
#include "base/Cp1252.h"
#include "model/SystemFile.h"
#include "reports/ConfigurationReport.h"
#include "reports/ReportMessages.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace kv::reports {
namespace {

namespace fs = std::filesystem;

class ConfigurationReport : public ::testing::Test {
protected:
    void SetUp() override {
        // Times are formatted in local time, so setting UTC fixes the expected texts.
        test::useUtc();
        // The process id keeps test processes that run at once from sharing a folder.
        dir = fs::temp_directory_path() / ("kv-cfgrep-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(ConfigurationReport, DocumentMatchesExpectedFile) {
    const std::string rtf = configurationReportRtf(test::sampleSystem());
    EXPECT_EQ(rtf, test::expectedFile("configuration-report.rtf", rtf));
}

TEST_F(ConfigurationReport, ValueTexts) {
    // A zero time is shown as Never rather than as a date.
    EXPECT_EQ(reportTime(0), "Never");
    EXPECT_EQ(reportTime(1709629620), "05-Mar-2024 9:07 AM");
    // Adding twelve hours moves the same clock time to PM.
    EXPECT_EQ(reportTime(1709716020 + 12 * 3600), "06-Mar-2024 9:07 PM");

    const std::string rtf = configurationReportRtf(test::sampleSystem());
    // Each piece is raw RTF: a label, a tab, a font reset, then the value. Stored values are
    // mapped for display: IR zone 2 shows as Zone 3, unit ID 1 as 2, balance -5 as 5 Left, an
    // empty source name as (unnamed). Names pass through escapeRtfText.
    for (const std::string& piece : std::vector<std::string>{
             "Filename: /home/installer/Smith House.mza",
             "Device Type:\\tab \\plain\\f2\\fs20 Unknown",
             "Last Saved:\\tab \\plain\\f2\\fs20 Never",
             "Front Panel IR Zone:\\tab \\plain\\f2\\fs20 Zone 3",
             "Unit ID:\\tab \\plain\\f2\\fs20 2",
             "Bass:\\tab \\plain\\f2\\fs20 +4",
             "Treble:\\tab \\plain\\f2\\fs20 -3",
             "Balance:\\tab \\plain\\f2\\fs20 5 Left",
             "Balance:\\tab \\plain\\f2\\fs20 7 Right",
             "Balance:\\tab \\plain\\f2\\fs20 Center",
             "Living \\{Room\\}",
             "Caf\\'e9",
             "Source 2 (unnamed)",
             "Volume Offset:\\tab \\plain\\f2\\fs20 -4",
             "Preset 1:\\tab \\plain\\f2\\fs20 101.10 MHz FM",
             "Preset 2:\\tab \\plain\\f2\\fs20 1010 KHz AM",
             "Preset 3:\\tab \\plain\\f2\\fs20 Jazz / 88.10 MHz FM",
             "Preset 4:\\tab \\plain\\f2\\fs20 Not Set",
             "Macros for Zone 6 Extra Commands",
             "Macros for Front Panel Press and Hold",
         })
        EXPECT_NE(rtf.find(piece), std::string::npos) << piece;

    // The Front Panel Double Press list holds the button of page 7; the
    // zone 3 extra command sits in zone 3's list only.
    const auto fp = rtf.find("Macros for Front Panel Double Press");
    // Searching from that heading shows that Power appears somewhere after it.
    EXPECT_NE(rtf.find("Power", fp), std::string::npos);
    const auto z3 = rtf.find("Macros for Zone 3 Extra Commands");
    const auto z4 = rtf.find("Macros for Zone 4 Press");
    // The text between two headings is one zone's macro list, so the extra command named untitled
    // must turn up under zone 3 and not under zone 2.
    EXPECT_NE(rtf.substr(z3, z4 - z3).find("untitled"), std::string::npos);
    const auto z2 = rtf.find("Macros for Zone 2 Extra Commands");
    EXPECT_EQ(rtf.substr(z2, z3 - z2).find("untitled"), std::string::npos);
}

// Runs `unrtf --text` on `path`: its output, and the exit status.
std::pair<std::string, int> unrtfText(const std::string& path) {
    // Standard error is merged in so that any complaint from unrtf lands in the returned text.
    const std::string cmd = "unrtf --text '" + path + "' 2>&1";
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return {"popen failed", -1};
    std::string out;
    std::array<char, 4096> buf;
    // Reads until fread returns zero, at the end of the output or on an error.
    for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
    const int status = ::pclose(p);
    // A status from a signal, or one that cannot be read as an exit, is reported as -1.
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST_F(ConfigurationReport, ReadsBackThroughAnIndependentReader) {
    // The test is skipped rather than failed where the tool is absent.
    if (std::system("command -v unrtf >/dev/null 2>&1") != 0) GTEST_SKIP() << "unrtf is not installed";
    const auto in = test::sampleSystem();
    const std::string path = writeConfigurationReportTemp(in, dir.string());
    EXPECT_EQ(fs::path(path).extension(), ".rtf");
    const auto [text, status] = unrtfText(path);
    ASSERT_EQ(status, 0) << text;
    // "rror" matches error messages whether they start with a capital letter or not.
    EXPECT_EQ(text.find("rror"), std::string::npos) << text;
    for (const auto& dev : in.devices) EXPECT_NE(text.find(dev.name), std::string::npos) << dev.name;
    // Steps are round-tripped through a macro to get the form stored in the device; markers have
    // no text of their own to look for.
    for (const auto& step : model::editListFromMacro(model::macroFromEditList(test::sampleSteps()))) {
        if (step.isMarker()) continue;
        const auto [first, second] = model::stepText(step);
        EXPECT_NE(text.find(first), std::string::npos) << first;
        if (!second.empty()) {
            EXPECT_NE(text.find(second), std::string::npos) << second;
        }
    }
    EXPECT_NE(text.find("ELSE"), std::string::npos);
}

TEST_F(ConfigurationReport, TakesDevicesFromASystemFile) {
    auto system = model::SystemFile::create((dir / "house.mza").string());
    system.addDevice(test::sampleController(), "Main");
    const int keypad = *system.addDevice(model::newDevice(model::kDeviceTypeK2210), "Hall");
    // The keypad's recorded download time must come through to its report entry.
    system.recordDownload(keypad, {}, 1709716020);
    const ConfigurationInput in = configurationOf(system);
    ASSERT_EQ(in.devices.size(), 2u);
    EXPECT_EQ(in.fileName, (dir / "house.mza").string());
    EXPECT_EQ(in.devices[0].name, "Main");
    EXPECT_EQ(in.devices[1].lastDownloaded, 1709716020);
    EXPECT_NE(in.devices[0].lastSaved, 0);
    ASSERT_TRUE(in.devices[0].data);
    // The controller's data is carried whole, so its press slots equal those of the device it was
    // added from.
    EXPECT_EQ(in.devices[0].data->group(model::kGroupPress)->slots, test::sampleController().group(model::kGroupPress)->slots);
    EXPECT_EQ(in.devices[0].data->zoneNames[1], "Living {Room}");
}

TEST_F(ConfigurationReport, FileThatCannotBeWrittenGives21263) {
    try {
        // The parent folder does not exist, so opening the file must fail.
        writeConfigurationReportFile(test::sampleSystem(), (dir / "no" / "such.rtf").string());
        ADD_FAILURE();
    } catch (const MessageError& e) {
        EXPECT_EQ(e.id(), kMsgUnableToCreateReport);
    }
    const std::string path = (dir / "r.rtf").string();
    writeConfigurationReportFile(test::sampleSystem(), path);
    // A successful write stores exactly the bytes of the in-memory report.
    EXPECT_EQ(test::readFile(path), configurationReportRtf(test::sampleSystem()));
}

}  // namespace
}  // namespace kv::reports
