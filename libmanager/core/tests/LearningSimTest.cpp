// The learning pane's controller as the program runs it: the capture
// component made by class id from the built server, talking to the simulated
// USB and serial capture units (real simulator processes). The same checks
// run against both units.
#include "codewell/LearningController.h"

#include "LibraryFixture.h"
#include "desktop/CommPorts.h"
#include "desktop/Settings.h"
#include "desktop/SettingsStore.h"
#include "ircode/Decoders.h"
#include "testsupport/Files.h"
#include "testsupport/SimProcess.h"
#include "testsupport/TempDir.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kv::codewell {
namespace {

using test::coded;
using test::named;
using test::remote;
using Mode = LearningController::Mode;
using Sound = LearningController::Sound;
using Lines = std::vector<std::string>;

const ircode::RemoteKey kTv{"Brevantis", "TV", "B1"};

// What the simulated source remote sends, press by press, and how the code
// list decodes each one.
const std::vector<std::string> kCodes{"nec:0x04:0x08", "nec:0x04:0x09", "nec:0x04:0x1E"};
const std::vector<std::string> kDecoded{
    "Encoding: NEC T/3T-32   data: 0xF708FB04   group: 0x04FB   code: 0x08 (cksum ok)",
    "Encoding: NEC T/3T-32   data: 0xF609FB04   group: 0x04FB   code: 0x09 (cksum ok)",
    "Encoding: NEC T/3T-32   data: 0xE11EFB04   group: 0x04FB   code: 0x1E (cksum ok)",
};

enum class Unit { Usb, Serial };

std::string unitName(Unit u) { return u == Unit::Usb ? "USB" : "serial"; }

class LearningSimTest : public test::LibraryFixture {
protected:
    kv::TempDir work{"learning-units"};
    std::unique_ptr<kv::test::SimProcess> sim;
    std::unique_ptr<CodeListModel> list;
    std::unique_ptr<LearningController> pane;
    // Every state the page was told about, as (status line, main, third).
    std::vector<Lines> shown;
    // The progress values shown with "Transferring code...".
    std::vector<int> transferring;

    void SetUp() override {
        test::LibraryFixture::SetUp();
        // The component finds the settings store and the USB units' socket
        // through the environment.
        ::setenv("KORVANE_REGISTRY", work.file("registry").c_str(), 1);
        ASSERT_EQ(platform::registerServer(KV_CAPTURE_SERVER), platform::S_OK);
        desktop::SettingsStore store(work.file("registry"));
        // Registered by its full path: the server is not beside this program.
        ASSERT_TRUE(platform::ClassesRoot(store).setDefault(
            platform::classKey(capture::CLSID_Capture) + "\\InprocServer32", KV_CAPTURE_SERVER));
    }
    void TearDown() override {
        pane.reset();
        list.reset();
        sim.reset();
        platform::freeUnusedLibraries();
        ::unsetenv("KORVANE_HID_SOCKET");
        ::unsetenv("KORVANE_REGISTRY");
        test::LibraryFixture::TearDown();
    }

    // Starts the unit with `extra` options and points the component at it:
    // the USB unit through its socket; the serial unit as COM1, with a socket
    // where nothing listens so that no real USB unit is looked for.
    // Each unit started by a test has a socket and a state folder of its own.
    void startUnit(Unit unit, std::vector<std::string> extra) {
        const std::string n = std::to_string(++units_);
        unitLog_ = unit == Unit::Usb ? work.file("state-" + n + "/1002/reports.log")
                                     : work.file("state-" + n + "/serial-capture.log");
        std::vector<std::string> args{"--state", work.file("state-" + n), "--carrier-khz", "38.46"};
        if (unit == Unit::Usb)
            args.insert(args.end(), {"--hid-socket", work.file("hid-" + n + ".sock"), "--capture-unit",
                                     "--no-controller", "--no-keypad"});
        else
            args.push_back("--serial-capture");
        args.insert(args.end(), extra.begin(), extra.end());
        sim = std::make_unique<kv::test::SimProcess>(KV_SIM, args);
        if (unit == Unit::Usb) {
            ::setenv("KORVANE_HID_SOCKET", sim->hidSocket().c_str(), 1);
        } else {
            ::setenv("KORVANE_HID_SOCKET", work.file("nothing-here.sock").c_str(), 1);
            desktop::SettingsStore store(work.file("registry"));
            desktop::Settings settings(store, "Nivex");
            ASSERT_TRUE(settings.WriteSettingString(desktop::kCommSubKey, desktop::comPortName(1) + " Device",
                                                    sim->serialCapturePath(), true));
            ASSERT_TRUE(settings.WriteSettingInt(desktop::kCommSubKey, desktop::kLastPortValue, 1, true));
        }
    }

    // Displayed by name: Mute (with a code), Power, Vol+, Vol-. Giving the
    // remote to the pane connects the unit.
    void showRemote(Unit unit) {
        open({remote(kTv, {named("Power"), named("Vol+"), named("Vol-"), coded("Mute")})});
        ASSERT_TRUE(doc->load(kTv));
        list = std::make_unique<CodeListModel>(*doc);
        pane = std::make_unique<LearningController>(*list, componentCaptureFactory());
        pane->setErrorPromptDelay(50);
        QObject::connect(pane.get(), &LearningController::changed, pane.get(), [this] {
            shown.push_back(lines());
            if (pane->status() == kStrTransferring) transferring.push_back(pane->progress());
        });
        ASSERT_TRUE(pane->componentLoaded());
        pane->setCurrentRemote(kTv);
        ASSERT_EQ(pane->connectionText(), unit == Unit::Usb ? "Connection: USB" : "Connection: Serial");
        ASSERT_EQ(pane->selectedRow(), 1);  // Power, the first without a code
    }

    // Into learning: a USB unit is aligned on the simulator's carrier first;
    // a serial unit learns from the start.
    void startLearning(Unit unit) {
        if (unit == Unit::Usb) {
            EXPECT_TRUE(pane->alignVisible() && pane->indicatorVisible() && !pane->progressVisible());
            ASSERT_TRUE(until([&] { return pane->indicatorOn() && pane->frequency() > -0.5; }))
                << pane->mainLine().toStdString();
            EXPECT_NEAR(pane->frequency(), 38.46, 0.1);
            EXPECT_EQ(lines(), (Lines{"Frequency:", "38.5 KHz", ""}));
            pane->learn();
        } else {
            EXPECT_FALSE(pane->alignVisible() || pane->indicatorVisible());
            EXPECT_TRUE(pane->progressVisible());
        }
        ASSERT_EQ(pane->mode(), Mode::Learn);
        EXPECT_EQ(lines(), prompt("Power"));
        EXPECT_TRUE(list->busy());
    }

    template <class F>
    static bool until(F done) {
        return QTest::qWaitFor(done, 8000);
    }
    Lines lines() const {
        return {pane->statusLine().toStdString(), pane->mainLine().toStdString(), pane->thirdLine().toStdString()};
    }
    static Lines prompt(const std::string& name) { return {"Press and HOLD the", name, "button on the source remote."}; }
    bool hasCode(const std::string& name) const {
        for (int row = 0; row < list->rowCount(); ++row)
            if (list->function(row)->name == name) return list->function(row)->hasCode();
        return false;
    }
    // The remote as the library file holds it after the write-back.
    ircode::RemoteRecord stored() {
        EXPECT_TRUE(doc->writeBack());
        auto r = doc->library().fetch(kTv);
        EXPECT_TRUE(r.has_value());
        return r ? *r : ircode::RemoteRecord{};
    }
    static std::string decoded(const ircode::RemoteRecord& r, const std::string& name) {
        const ircode::FunctionBlock* f = r.findFunction(name);
        return f ? ircode::encodingText(*f) : "(no " + name + ")";
    }
    // What the unit logged of the host's requests and its own doings.
    std::string unitLog() const { return kv::test::readFile(unitLog_); }
    // The next case of a table: a fresh library and pane.
    void nextCase() {
        TearDown();
        SetUp();
        shown.clear();
        transferring.clear();
    }

private:
    int units_ = 0;
    std::string unitLog_;
};

TEST_F(LearningSimTest, LearnsAWholeRemoteFromEachUnit) {
    for (Unit unit : {Unit::Usb, Unit::Serial}) {
        SCOPED_TRACE(unitName(unit));
        std::vector<std::string> args{"--press-after", "150", "--presses", "3"};
        for (const auto& c : kCodes) args.insert(args.end(), {"--learn-code", c});
        startUnit(unit, args);
        showRemote(unit);
        QSignalSpy selections(pane.get(), &LearningController::selectRowRequested);
        startLearning(unit);

        // Power, Vol+, Vol- one press each; with every row coded the
        // selection then goes on from Vol- (the last row) to the first.
        ASSERT_TRUE(until([&] { return hasCode("Vol-"); })) << pane->statusLine().toStdString();
        ASSERT_TRUE(until([&] { return pane->selectedRow() == 0; }));
        std::vector<int> rows;
        for (const auto& s : selections) rows.push_back(s[0].toInt());
        EXPECT_EQ(rows, (std::vector<int>{2, 3, 0}));
        EXPECT_EQ(lines(), prompt("Mute"));
        EXPECT_EQ(pane->mode(), Mode::Learn);

        const ircode::RemoteRecord r = stored();
        const std::vector<std::string> learned{"Power", "Vol+", "Vol-"};
        for (std::size_t i = 0; i < learned.size(); ++i) {
            EXPECT_EQ(decoded(r, learned[i]), kDecoded[i]) << learned[i];
            // Only the USB unit reports a protocol version.
            EXPECT_EQ(r.findFunction(learned[i])->captureProtocolVersion > 0, unit == Unit::Usb) << learned[i];
        }
        EXPECT_EQ(r.findFunction("Mute")->code, coded("Mute").code);
        EXPECT_EQ(r.functions.size(), 4u);

        if (unit == Unit::Serial) {
            // Each transfer is shown on the progress bar from its start to
            // its end, and the bar is empty again under the prompt.
            ASSERT_FALSE(transferring.empty());
            EXPECT_EQ(transferring.front(), 0);
            EXPECT_EQ(transferring.back(), 100);
            EXPECT_NE(std::find(shown.begin(), shown.end(), Lines{"Transferring code...", "", ""}), shown.end());
            EXPECT_EQ(pane->progress(), 0);
        }
        nextCase();
    }
}

// A press the unit could not learn shows the error texts and then the
// prompt for the same function; the next press is learned into it.
TEST_F(LearningSimTest, LearnErrorThenLearningGoesOn) {
    for (Unit unit : {Unit::Usb, Unit::Serial}) {
        SCOPED_TRACE(unitName(unit));
        startUnit(unit, {"--press-after", "150", "--presses", "2", "--capture-fault", "learn-failed:1", "--learn-code",
                         kCodes[0], "--learn-code", kCodes[1]});
        showRemote(unit);
        QSignalSpy sounds(pane.get(), &LearningController::sound);
        startLearning(unit);

        ASSERT_TRUE(until([&] { return hasCode("Power"); })) << pane->statusLine().toStdString();
        const Lines error{"An error occured while learning.", "", "Please try again."};
        const auto failed = std::find(shown.begin(), shown.end(), error);
        ASSERT_NE(failed, shown.end());
        EXPECT_NE(std::find(failed, shown.end(), prompt("Power")), shown.end());
        ASSERT_GE(sounds.count(), 2);
        EXPECT_EQ(sounds[0][0].value<Sound>(), Sound::Error);
        EXPECT_EQ(sounds[1][0].value<Sound>(), Sound::Information);  // the stored code

        // The failed press took its turn: the second code is the one stored.
        EXPECT_EQ(decoded(stored(), "Power"), kDecoded[1]);
        EXPECT_FALSE(hasCode("Vol+"));
        EXPECT_EQ(pane->selectedRow(), 2);
        EXPECT_EQ(pane->connectionText(), unit == Unit::Usb ? "Connection: USB" : "Connection: Serial");
        nextCase();
    }
}

// The unit goes away: the pane disconnects, stays usable, and nothing of a
// capture cut short reaches the library.
TEST_F(LearningSimTest, UnplugDisconnects) {
    const struct {
        const char* what;
        Unit unit;
        std::vector<std::string> args;
        bool learning;                  // unplugged while learning, else while aligning
        std::vector<std::string> went;  // the unit's log up to its going, in order
    } cases[] = {
        {"USB, in the middle of a capture", Unit::Usb, {"--press-after", "150", "--capture-fault", "unplug"}, true,
         {"press\n", "data 0\n", "unplugged"}},
        {"USB, while aligning", Unit::Usb, {"--unplug-after", "12"}, false, {"W 00 01 ", "unplugged"}},
        {"serial, at the press", Unit::Serial, {"--press-after", "150", "--capture-fault", "unplug"}, true,
         {"host opened the port\n", "unplugged"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startUnit(c.unit, c.args);
        showRemote(c.unit);
        QSignalSpy connection(pane.get(), &LearningController::connectionTextChanged);
        if (c.learning) startLearning(c.unit);

        ASSERT_TRUE(until([&] { return pane->connectionText() == "Connection: None"; })) << pane->statusLine().toStdString();
        ASSERT_EQ(connection.count(), 1);
        const std::string log = unitLog();
        std::size_t at = 0;
        for (const auto& line : c.went) {
            at = log.find(line, at);
            ASSERT_NE(at, std::string::npos) << line << " in\n" << log;
        }
        EXPECT_EQ(log.find("data 1\n"), std::string::npos) << log;  // the capture was cut short
        EXPECT_FALSE(pane->connected());
        EXPECT_FALSE(pane->enableCaptureChecked());
        EXPECT_TRUE(pane->enableCaptureEnabled());  // the remote is still there
        EXPECT_EQ(pane->mode(), Mode::None);
        EXPECT_EQ(lines(), (Lines{" ", "", ""}));
        EXPECT_FALSE(pane->alignVisible() || pane->learnVisible() || pane->indicatorVisible() || pane->progressVisible());
        EXPECT_FALSE(list->busy());
        // No learning without a unit.
        pane->learn();
        EXPECT_EQ(pane->mode(), Mode::None);

        for (const char* name : {"Power", "Vol+", "Vol-"}) EXPECT_FALSE(hasCode(name)) << name;
        const ircode::RemoteRecord r = stored();
        EXPECT_EQ(r.functions.size(), 4u);
        for (const auto& f : r.functions) EXPECT_EQ(f.hasCode(), f.name == "Mute") << f.name;
        nextCase();
    }
}

}  // namespace
}  // namespace kv::codewell
