/*
 * Drives LearningController against FakeCapture: the fixture opens a library with a TV and a DVD
 * remote, wraps the loaded TV in a CodeListModel, and gives the controller a factory that hands
 * out the fake. Tests push unit reports through fake.unit() and wait with until(), because the
 * controller picks them up later from the event loop rather than during the call. Results are read
 * from the pane's texts and flags, the list's rows and the remote written back to the library. One
 * test builds the real component from the capture server and talks to a simulator process;
 * nextRowWithoutCode is checked on its own table.
 */
#include "codewell/LearningController.h"

#include "FakeCapture.h"
#include "LibraryFixture.h"
#include "capture/NotificationQueue.h"
#include "desktop/SettingsStore.h"
#include "platform/TaskAllocator.h"
#include "testsupport/SimProcess.h"
#include "testsupport/TempDir.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kv::codewell {
namespace {

using platform::HRESULT;
using test::coded;
using test::named;
using test::remote;
using Sound = LearningController::Sound;
using Mode = LearningController::Mode;

const ircode::RemoteKey kTv{"Brevantis", "TV", "B1"};
const ircode::RemoteKey kDvd{"Brevantis", "DVD", "D7"};

using test::FakeCapture;
using test::learnedCode;

class LearningControllerTest : public test::LibraryFixture {
protected:
    // Lives in the fixture, so it outlasts every pane; the refs, opens, closes and modes it counts
    // are read after the pane acts.
    FakeCapture fake;
    std::unique_ptr<CodeListModel> list;
    std::unique_ptr<LearningController> pane;

    // Pane before list before library: the pane uses the list, which uses the loaded document.
    void TearDown() override {
        pane.reset();
        list.reset();
        test::LibraryFixture::TearDown();
    }

    // Displayed by name: Mute, Power, Vol+, Vol-; Power has a code.
    void start(bool withComponent = true) {
        open({remote(kTv, {coded("Power"), named("Vol+"), named("Vol-"), named("Mute")}),
              remote(kDvd, {named("Play"), named("Stop")})});
        ASSERT_TRUE(doc->load(kTv));
        list = std::make_unique<CodeListModel>(*doc);
        // AddRef before adopt gives the pane a reference of its own; the check at 434 expects refs
        // back at 0 once the pane is gone. Returning nullptr stands for a component that could not
        // be made.
        CaptureFactory factory = [this, withComponent]() -> platform::ComPtr<capture::ICapture> {
            if (!withComponent) return nullptr;
            fake.AddRef();
            return platform::ComPtr<capture::ICapture>::adopt(&fake);
        };
        pane = std::make_unique<LearningController>(*list, factory);
        // Kept short so tests spend little time waiting for the prompt after an error.
        pane->setErrorPromptDelay(20);
    }
    void showRemote(const ircode::RemoteKey& key) {
        ASSERT_TRUE(doc->load(key));
        pane->setCurrentRemote(key);
    }
    // Waits until the controller has taken what the unit reported.
    template <class F>
    bool until(F done) {
        // qWaitFor keeps processing events while polling, which is what lets queued unit reports
        // reach the controller; gives up after 10000 ms.
        return QTest::qWaitFor(done, 10000);
    }
    std::vector<std::string> lines() const {
        return {pane->statusLine().toStdString(), pane->mainLine().toStdString(), pane->thirdLine().toStdString()};
    }
    static std::vector<std::string> prompt(const std::string& name) {
        return {"Press and HOLD the", name, "button on the source remote."};
    }
    // Writes the document back first so the library holds the pane's changes; the returned pointer
    // points into storedRemote_ and is only good until the next call.
    const ircode::FunctionBlock* stored(const ircode::RemoteKey& key, const std::string& name) {
        EXPECT_TRUE(doc->writeBack());
        storedRemote_ = doc->library().fetch(key);
        return storedRemote_ ? storedRemote_->findFunction(name) : nullptr;
    }

private:
    std::optional<ircode::RemoteRecord> storedRemote_;
};

TEST_F(LearningControllerTest, UsbUnitAlignsBeforeLearning) {
    start();
    QSignalSpy messages(pane.get(), &LearningController::message);
    // Nothing is shown yet, so there is nothing to connect to.
    EXPECT_FALSE(pane->enableCaptureEnabled());
    EXPECT_EQ(pane->connectionText(), "Connection: None");
    // Showing a remote connects the unit; a USB unit starts in alignment.
    showRemote(kTv);

    EXPECT_TRUE(pane->enableCaptureChecked());
    EXPECT_EQ(pane->connectionText(), "Connection: USB");
    EXPECT_TRUE(pane->alignVisible() && pane->indicatorVisible());
    EXPECT_FALSE(pane->progressVisible());
    EXPECT_EQ(lines(), (std::vector<std::string>{"Frequency:", "(no signal)", ""}));
    ASSERT_FALSE(fake.modes.empty());
    EXPECT_EQ(fake.modes.back(), capture::CMODE_ALIGN);

    // No carrier measured yet: learning is refused.
    pane->learn();
    ASSERT_EQ(messages.count(), 1);
    // The message signal's arguments are the sound and then the text.
    EXPECT_EQ(messages[0][1].toString(), "Please align the remote before learning codes from it.");
    EXPECT_EQ(pane->mode(), Mode::Align);
    EXPECT_FALSE(list->busy());

    // Readings: above 455 kHz counts as 455; a change below 0.1 kHz keeps the
    // shown value; losing the carrier turns the indicator off only.
    fake.unit().alignStateChange(460.0, {1, 0, 0, 0});
    ASSERT_TRUE(until([&] { return pane->indicatorOn(); }));
    // 460 kHz is shown as the 455 ceiling.
    EXPECT_EQ(pane->mainLine(), "455.0 KHz");
    fake.unit().alignStateChange(38.0, {1, 0, 0, 0});
    fake.unit().alignStateChange(38.05, {1, 0, 0, 0});
    // frequency() takes the new 38.05 reading while the main line keeps "38.0 KHz".
    ASSERT_TRUE(until([&] { return pane->frequency() > 38.01 && pane->frequency() < 38.1; }));
    EXPECT_EQ(pane->mainLine(), "38.0 KHz");
    fake.unit().alignStateChange(0, {0, 0, 0, 0});
    ASSERT_TRUE(until([&] { return !pane->indicatorOn(); }));
    EXPECT_EQ(lines(), (std::vector<std::string>{"Frequency:", "38.0 KHz", ""}));

    // A carrier was measured once, so learning is allowed even with the indicator now off.
    pane->learn();
    EXPECT_EQ(pane->mode(), Mode::Learn);
    EXPECT_TRUE(pane->learnChecked() && !pane->alignChecked());
    EXPECT_FALSE(pane->indicatorVisible() || pane->progressVisible());
    EXPECT_EQ(lines(), prompt("Mute"));  // the first function without a code
    EXPECT_TRUE(list->busy());
    EXPECT_EQ(fake.modes.back(), capture::CMODE_LEARN);

    // Back to alignment shows the last reading; another remote must be
    // aligned again.
    pane->align();
    EXPECT_EQ(lines(), (std::vector<std::string>{"Frequency:", "38.0 KHz", ""}));
    EXPECT_FALSE(list->busy());
    pane->learn();
    // Changing remote while learning drops back to alignment and forgets the reading.
    showRemote(kDvd);
    EXPECT_EQ(pane->mode(), Mode::Align);
    EXPECT_EQ(pane->mainLine(), "(no signal)");
    EXPECT_EQ(messages.count(), 1);  // no re-align box on a USB unit
}

TEST_F(LearningControllerTest, LearnsAWholeRemoteInOrder) {
    start();
    QSignalSpy selections(pane.get(), &LearningController::selectRowRequested);
    showRemote(kTv);
    fake.unit().alignStateChange(38.0, {1, 0, 0, 0});
    ASSERT_TRUE(until([&] { return pane->indicatorOn(); }));
    pane->learn();

    // Mute (row 0), then Vol+ (2), Vol- (3); every row then has a code, and
    // after the last row the selection wraps to the first.
    const std::vector<std::string> order{"Mute", "Vol+", "Vol-"};
    // Rows: Mute 0, Power 1 (coded), Vol+ 2, Vol- 3. After Mute the search skips Power to 2; after
    // Vol- every row is coded, so the row after 3 wraps to 0.
    const std::vector<int> next{2, 3, 0};
    for (std::size_t i = 0; i < order.size(); ++i) {
        ASSERT_EQ(list->function(pane->selectedRow())->name, order[i]);
        // Each press gets its own period so the stored codes can be told apart below.
        fake.unit().codeLearned(learnedCode(26315 + static_cast<std::int32_t>(i)));
        ASSERT_TRUE(until([&] { return pane->selectedRow() == next[i]; })) << order[i];
        EXPECT_EQ(selections.last()[0].toInt(), next[i]);
        EXPECT_EQ(lines(), prompt(list->function(next[i])->name));
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
        const ircode::FunctionBlock* f = stored(kTv, order[i]);
        ASSERT_NE(f, nullptr) << order[i];
        EXPECT_EQ(f->period, 26315 + i);
        EXPECT_EQ(f->captureProtocolVersion, 1);  // the USB unit's protocol
        EXPECT_EQ(f->categoryCount, 3);
        EXPECT_EQ(f->code.size(), 13u);
    }
    EXPECT_EQ(stored(kTv, "Power")->period, 26315);  // untouched
    EXPECT_EQ(list->rowCount(), 4);
}

// After an error the texts and the error sound come first; the prompt for the same function
// returns after the delay.
TEST_F(LearningControllerTest, LearnErrorShowsTheRetryTextsThenThePrompt) {
    start();
    // Long enough that the error texts are seen before the prompt returns.
    pane->setErrorPromptDelay(300);
    QSignalSpy sounds(pane.get(), &LearningController::sound);
    showRemote(kTv);
    fake.unit().alignStateChange(38.0, {1, 0, 0, 0});
    ASSERT_TRUE(until([&] { return pane->indicatorOn(); }));
    pane->learn();

    fake.unit().learnError();
    ASSERT_TRUE(until([&] { return pane->status() == kStrLearnError; }));
    EXPECT_EQ(lines(), (std::vector<std::string>{"An error occured while learning.", "", "Please try again."}));
    ASSERT_EQ(sounds.count(), 1);
    EXPECT_EQ(sounds[0][0].value<Sound>(), Sound::Error);
    ASSERT_TRUE(until([&] { return pane->status() == kStrPressAndHold; }));
    EXPECT_EQ(lines(), prompt("Mute"));

    // A record whose counts run past its code bytes is an error too, and
    // nothing is stored.
    fake.unit().codeLearned(learnedCode(26315, 300));
    ASSERT_TRUE(until([&] { return pane->status() == kStrLearnError; }));
    // Delivers anything the controller posted, so a late selection change would show before the
    // row is checked.
    QCoreApplication::sendPostedEvents(pane.get());
    EXPECT_EQ(pane->selectedRow(), 0);
    EXPECT_FALSE(stored(kTv, "Mute")->hasCode());
}

TEST_F(LearningControllerTest, CodeLearnedWithoutSelectionIsDropped) {
    start();
    showRemote(kTv);
    fake.unit().alignStateChange(38.0, {1, 0, 0, 0});
    ASSERT_TRUE(until([&] { return pane->indicatorOn(); }));
    pane->learn();
    // With no row selected the prompt carries an empty name.
    pane->setSelectedRow(-1);
    EXPECT_EQ(lines(), prompt(""));
    QSignalSpy changes(pane.get(), &LearningController::changed);
    fake.unit().codeLearned(learnedCode());
    // The changed signal shows the report was taken; then posted events are flushed before the
    // rows are checked.
    ASSERT_TRUE(until([&] { return changes.count() > 0; }));
    QCoreApplication::sendPostedEvents(pane.get());
    for (int row = 0; row < list->rowCount(); ++row)
        EXPECT_EQ(list->function(row)->hasCode(), list->function(row)->name == "Power");
}

// An abort from the unit closes it exactly once and clears every capture indicator, while the
// remote stays selectable for a reconnect.
TEST_F(LearningControllerTest, UnplugDisconnects) {
    start();
    showRemote(kTv);
    fake.unit().alignStateChange(38.0, {1, 0, 0, 0});
    ASSERT_TRUE(until([&] { return pane->indicatorOn(); }));
    pane->learn();
    ASSERT_TRUE(list->busy());
    QSignalSpy connection(pane.get(), &LearningController::connectionTextChanged);

    fake.unit().captureAbort();
    ASSERT_TRUE(until([&] { return !fake.open(); }));
    EXPECT_EQ(fake.closes, 1);
    EXPECT_FALSE(pane->enableCaptureChecked());
    EXPECT_TRUE(pane->enableCaptureEnabled());  // the remote is still there
    EXPECT_EQ(pane->connectionText(), "Connection: None");
    EXPECT_EQ(connection.count(), 1);
    // The status line becomes a single space, not an empty string.
    EXPECT_EQ(lines(), (std::vector<std::string>{" ", "", ""}));
    EXPECT_FALSE(pane->alignVisible() || pane->indicatorVisible() || pane->progressVisible());
    EXPECT_FALSE(list->busy());

    // The user plugs it back in and connects again: alignment from scratch.
    pane->setEnableCapture(true);
    EXPECT_EQ(fake.opens, 2);
    EXPECT_EQ(lines(), (std::vector<std::string>{"Frequency:", "(no signal)", ""}));

    // Destroying the pane closes the unit and gives the component back.
    pane.reset();
    EXPECT_FALSE(fake.open());
    EXPECT_EQ(fake.refs, 0u);
}

// kCapsBasic stands for the serial unit: no alignment, only learning, with a progress bar while a
// code transfers.
TEST_F(LearningControllerTest, SerialUnitIsAlwaysLearning) {
    fake.caps = capture::kCapsBasic;
    start();
    QSignalSpy messages(pane.get(), &LearningController::message);
    showRemote(kTv);
    EXPECT_EQ(pane->connectionText(), "Connection: Serial");
    EXPECT_FALSE(pane->alignVisible() || pane->learnVisible() || pane->indicatorVisible());
    EXPECT_TRUE(pane->progressVisible());
    EXPECT_EQ(pane->mode(), Mode::Learn);
    EXPECT_EQ(fake.modes, std::vector<capture::CaptureModes>{capture::CMODE_LEARN});
    EXPECT_EQ(lines(), prompt("Mute"));
    EXPECT_TRUE(list->busy());
    pane->align();  // no alignment on this unit
    EXPECT_EQ(pane->mode(), Mode::Learn);

    fake.unit().transferProgress(40);
    ASSERT_TRUE(until([&] { return pane->progress() == 40; }));
    EXPECT_EQ(lines(), (std::vector<std::string>{"Transferring code...", "", ""}));
    fake.unit().codeLearned(learnedCode());
    ASSERT_TRUE(until([&] { return pane->selectedRow() == 2; }));
    // The bar goes back to 0 once the code is stored.
    EXPECT_EQ(pane->progress(), 0);
    // The serial unit records protocol version 0.
    EXPECT_EQ(stored(kTv, "Mute")->captureProtocolVersion, 0);

    // Another remote: the re-align notice, once per change.
    showRemote(kDvd);
    showRemote(kDvd);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages[0][0].value<Sound>(), Sound::Information);
    EXPECT_EQ(messages[0][1].toString(),
              "Please re-align the new remote before attempting to learn codes from it.");
    // The DVD's rows are Play and Stop, both without a code, so Play comes first.
    EXPECT_EQ(lines(), prompt("Play"));

    // Reconnecting puts the unit back into learning.
    pane->setEnableCapture(false);
    pane->setEnableCapture(true);
    // Each connect puts the unit into learning again.
    EXPECT_EQ(fake.modes, (std::vector<capture::CaptureModes>{capture::CMODE_LEARN, capture::CMODE_LEARN}));
    EXPECT_EQ(lines(), prompt("Play"));

    // No remote: disconnected, and the box cannot be set.
    pane->setCurrentRemote(std::nullopt);
    EXPECT_FALSE(fake.open());
    EXPECT_FALSE(pane->enableCaptureEnabled());
    pane->setEnableCapture(true);
    EXPECT_FALSE(fake.open());
}

TEST_F(LearningControllerTest, MissingComponentOrUnitShowsCannotLoad) {
    struct Case {
        const char* what;
        bool component;
        HRESULT open;
    };
    // Both a missing component and a unit that fails to open show the same text; componentLoaded
    // tells them apart.
    const Case cases[] = {{"no component", false, platform::S_OK},
                          {"no unit", true, capture::CAPTURE_E_OPENFAILED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.openResult = c.open;
        start(c.component);
        showRemote(kTv);
        EXPECT_EQ(pane->componentLoaded(), c.component);
        EXPECT_EQ(lines(), (std::vector<std::string>{"Unable to load Capture component.", "", ""}));
        EXPECT_EQ(pane->connectionText(), "Connection: None");
        EXPECT_FALSE(pane->enableCaptureChecked());
        EXPECT_FALSE(pane->alignVisible() || pane->indicatorVisible() || pane->progressVisible());
        EXPECT_FALSE(fake.open());
        // Tears down and sets up the fixture by hand so the next case gets a fresh library and
        // pane; the fake is reused with that case's openResult.
        pane.reset();
        list.reset();
        doc.reset();
        test::LibraryFixture::TearDown();
        test::LibraryFixture::SetUp();
    }
}

TEST(NextRowWithoutCode, SearchesOnwardsAndWraps) {
    struct Case {
        std::vector<bool> coded;  // per displayed row
        int begin;
        bool fromTop;
        int expected;
    };
    // With every row coded the result is the row after `begin`, wrapping; an empty list gives -1.
    const Case cases[] = {
        {{true, false, true, false}, 1, false, 1},  // looks at the start row first
        {{false, true, true, true}, 2, false, 0},   // wraps past the last row
        {{true, true, true}, 0, false, 1},          // none: the row after
        {{true, true, true}, 2, false, 0},          // none, from the last: the first
        {{true, true, false}, 1, true, 2},
        {{true, true}, 1, true, 0},
        {{}, 0, true, -1},
    };
    for (const Case& c : cases) {
        // mkdtemp fills in the X's in place, so every case gets a folder and library file of its
        // own.
        char tmpl[] = "/tmp/codewell-next-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        const std::string path = std::string(tmpl) + "/codes.cml";
        ASSERT_TRUE(ircode::Library::create(path, 0));
        std::vector<ircode::FunctionBlock> functions;
        for (std::size_t i = 0; i < c.coded.size(); ++i) {
            const std::string name = "F" + std::to_string(i);
            functions.push_back(c.coded[i] ? coded(name) : named(name));
        }
        {
            auto library = std::make_unique<ircode::Library>(path, ircode::kOpenReadWrite, false);
            ASSERT_TRUE(library->write(remote(kTv, functions)));
            ircode::LibraryDocument document(std::move(library));
            ASSERT_TRUE(document.load(kTv));
            CodeListModel model(document);
            EXPECT_EQ(nextRowWithoutCode(model, c.begin, c.fromTop), c.expected)
                << "begin " << c.begin << " rows " << c.coded.size();
        }
        std::filesystem::remove_all(tmpl);
    }
}

// The program's way: the component made by class id from the built server,
// talking to the simulated USB capture unit over its HID socket.
TEST_F(LearningControllerTest, LearnsFromTheSimulatedUsbUnit) {
    kv::TempDir work("learning-sim");
    // The settings store and the unit's socket are found through the
    // environment; both go again however the test ends.
    struct Environment {
        // Declared before the simulator, so it runs after the simulator is stopped, on every way
        // out of the test.
        ~Environment() {
            platform::freeUnusedLibraries();
            ::unsetenv("KORVANE_HID_SOCKET");
            ::unsetenv("KORVANE_REGISTRY");
        }
    } environment;
    ::setenv("KORVANE_REGISTRY", work.file("registry").c_str(), 1);
    // One press, 100 ms after the simulator starts, sending the given code on a 38.46 kHz carrier.
    kv::test::SimProcess sim(KV_SIM, std::vector<std::string>{"--hid-socket", work.file("hid.sock"), "--state", work.file("state"),
                                      "--capture-unit", "--no-controller", "--no-keypad", "--carrier-khz", "38.46",
                                      "--press-after", "100", "--presses", "1", "--learn-code", "nec:0x04:0x08"});
    ::setenv("KORVANE_HID_SOCKET", sim.hidSocket().c_str(), 1);
    ASSERT_EQ(platform::registerServer(KV_CAPTURE_SERVER), platform::S_OK);
    {
        // Registered by its full path: the server is not beside this program.
        desktop::SettingsStore store(work.file("registry"));
        ASSERT_TRUE(platform::ClassesRoot(store).setDefault(
            platform::classKey(capture::CLSID_Capture) + "\\InprocServer32", KV_CAPTURE_SERVER));
    }

    // Rows by name: Mute 0, Power 1, both without a code, so Mute is learned first.
    open({remote(kTv, {named("Power"), named("Mute")})});
    ASSERT_TRUE(doc->load(kTv));
    list = std::make_unique<CodeListModel>(*doc);
    pane = std::make_unique<LearningController>(*list, componentCaptureFactory());
    ASSERT_TRUE(pane->componentLoaded());
    pane->setCurrentRemote(kTv);
    EXPECT_EQ(pane->connectionText(), "Connection: USB");

    // Waits until the indicator is lit and the reading is within 1 kHz of the simulator's carrier.
    ASSERT_TRUE(until([&] { return pane->indicatorOn() && std::fabs(pane->frequency() - 38.46) < 1.0; }))
        << pane->mainLine().toStdString();
    EXPECT_TRUE(pane->mainLine().endsWith(" KHz"));
    pane->learn();
    ASSERT_EQ(pane->mode(), Mode::Learn);
    // Only one press is sent, so row 0 gets its code and the selection moves on to Power.
    ASSERT_TRUE(until([&] { return list->function(0)->hasCode(); })) << pane->statusLine().toStdString();
    EXPECT_EQ(list->function(0)->name, "Mute");
    EXPECT_EQ(pane->selectedRow(), 1);
    EXPECT_EQ(lines(), prompt("Power"));
    const ircode::FunctionBlock* f = stored(kTv, "Mute");
    ASSERT_NE(f, nullptr);
    // Unlike the serial unit, the USB unit records a protocol version above 0.
    EXPECT_GT(f->captureProtocolVersion, 0);

    // The pane gives the component back here, before Environment's destructor frees unused
    // libraries.
    pane.reset();
}

}  // namespace
}  // namespace kv::codewell
