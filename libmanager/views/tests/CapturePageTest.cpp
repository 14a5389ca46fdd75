#include "codewell/views/CapturePage.h"

#include "../../core/tests/FakeCapture.h"
#include "../../core/tests/LibraryFixture.h"
#include "codewell/CodeListModel.h"
#include "codewell/views/CodeListView.h"
#include "codewell/views/SignalIndicator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kv::codewell {
namespace {

using test::coded;
using test::named;

namespace fs = std::filesystem;
using ircode::RemoteKey;
using Sound = LearningController::Sound;

const RemoteKey kTv{"Brevantis", "TV", "B1"};
const RemoteKey kDvd{"Brevantis", "DVD", "D7"};

// A library window's lower half as the program composes it: the code list
// and the capture page, over a library whose TV remote lists (by name)
// Mute, Power, Vol+, Vol-, of which only Power has a code.
class CapturePageTest : public ::testing::Test {
protected:
    fs::path dir;
    std::unique_ptr<ircode::LibraryDocument> doc;
    test::FakeCapture unit;
    std::unique_ptr<QWidget> window;
    CodeListView* list = nullptr;
    CapturePage* page = nullptr;
    std::vector<std::pair<Sound, QString>> messages;

    void SetUp() override {
        char tmpl[] = "/tmp/codewell-capture-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        const std::string path = (dir / "codes.cml").string();
        ASSERT_TRUE(ircode::Library::create(path, 0));
        auto library = std::make_unique<ircode::Library>(path, ircode::kOpenReadWrite, false);
        ASSERT_TRUE(library->write({kTv.manufacturer, kTv.type, kTv.model,
                                    {coded("Power"), named("Vol+"), named("Vol-"), named("Mute")}}));
        ASSERT_TRUE(library->write({kDvd.manufacturer, kDvd.type, kDvd.model, {named("Play")}}));
        doc = std::make_unique<ircode::LibraryDocument>(std::move(library));
        window = std::make_unique<QWidget>();
        list = new CodeListView(*doc, window.get());
        auto* layout = new QHBoxLayout(window.get());
        layout->addWidget(list);
    }

    void TearDown() override {
        delete page;  // before the code list it works on
        window.reset();
        doc.reset();
        fs::remove_all(dir);
    }

    void makePage(CaptureFactory factory) {
        page = new CapturePage(*doc, *list, std::move(factory), window.get());
        page->setMessageShower([this](Sound kind, const QString& text) { messages.emplace_back(kind, text); });
        page->controller().setErrorPromptDelay(200);
        window->layout()->addWidget(page);
        window->show();
    }

    // The page on the TV remote with a carrier of 38 kHz measured.
    void aligned() {
        ASSERT_TRUE(doc->load(kTv));
        makePage(unit.factory());
        unit.unit().alignStateChange(38.0, {1, 0, 0, 0});
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->indicator().isOn(); }, 10000));
    }

    std::vector<QString> lines() const {
        return {page->statusLine().text(), page->mainLine().text(), page->thirdLine().text()};
    }
    static std::vector<QString> prompt(const QString& name) {
        return {"Press and HOLD the", name, "button on the source remote."};
    }
    QString selectedName() const {
        const ircode::FunctionBlock* f = list->currentFunction();
        return f ? QString::fromStdString(f->name) : QString();
    }
};

TEST_F(CapturePageTest, UsbUnitAlignsAndShowsTheCarrier) {
    ASSERT_TRUE(doc->load(kTv));
    makePage(unit.factory());

    EXPECT_TRUE(unit.open());
    EXPECT_EQ(page->controller().connectionText(), "Connection: USB");
    EXPECT_TRUE(page->enableCaptureButton().isEnabled() && page->enableCaptureButton().isChecked());
    EXPECT_TRUE(page->alignButton().isVisible() && page->alignButton().isChecked());
    EXPECT_TRUE(page->learnButton().isVisible() && !page->learnButton().isChecked());
    EXPECT_TRUE(page->indicator().isVisible() && !page->indicator().isOn());
    EXPECT_FALSE(page->progressBar().isVisible());
    EXPECT_EQ(lines(), (std::vector<QString>{"Frequency:", "(no signal)", ""}));
    EXPECT_EQ(selectedName(), "Mute");  // the first function without a code

    // Learning before a carrier was seen: the warning, and "Learn" pops back up.
    QTest::mouseClick(&page->learnButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.empty(); }, 10000));
    EXPECT_EQ(messages[0], std::make_pair(Sound::Exclamation,
                                          QString("Please align the remote before learning codes from it.")));
    EXPECT_FALSE(page->learnButton().isChecked());
    EXPECT_TRUE(page->alignButton().isChecked());

    // The unit reports a carrier (above 455 kHz counts as 455), then loses it:
    // the lamp goes out and the reading stays.
    unit.unit().alignStateChange(460.0, {1, 0, 0, 0});
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->indicator().isOn(); }, 10000));
    EXPECT_EQ(lines(), (std::vector<QString>{"Frequency:", "455.0 KHz", ""}));
    EXPECT_EQ(page->indicator().accessibleDescription(), "Carrier seen");
    unit.unit().alignStateChange(0, {0, 0, 0, 0});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->indicator().isOn(); }, 10000));
    EXPECT_EQ(page->mainLine().text(), "455.0 KHz");

    // Now learning is allowed: the prompt names the selected function.
    QTest::mouseClick(&page->learnButton(), Qt::LeftButton);
    EXPECT_TRUE(page->learnButton().isChecked() && !page->alignButton().isChecked());
    EXPECT_FALSE(page->indicator().isVisible() || page->progressBar().isVisible());
    EXPECT_EQ(lines(), prompt("Mute"));
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(CapturePageTest, LearnedCodesGoIntoTheSelectedRowAndTheSelectionMovesOn) {
    aligned();
    QTest::mouseClick(&page->learnButton(), Qt::LeftButton);
    ASSERT_EQ(selectedName(), "Mute");

    unit.unit().codeLearned(test::learnedCode(26315));
    ASSERT_TRUE(QTest::qWaitFor([&] { return selectedName() == "Vol+"; }, 10000));
    EXPECT_EQ(lines(), prompt("Vol+"));
    const CodeListModel& model = list->listModel();
    EXPECT_TRUE(model.function(0)->hasCode());
    EXPECT_EQ(model.function(0)->name, "Mute");  // the function keeps its name
    EXPECT_EQ(model.function(0)->period, 26315);

    // A row chosen in the list is the one learned next; from the last row
    // the search for a row without a code wraps to the top.
    list->selectRow(3);
    EXPECT_EQ(lines(), prompt("Vol-"));
    unit.unit().codeLearned(test::learnedCode(26000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.function(3)->hasCode(); }, 10000));
    EXPECT_EQ(model.function(3)->period, 26000);
    EXPECT_EQ(selectedName(), "Vol+");
    EXPECT_FALSE(model.function(2)->hasCode());

    // Stored in the library once written back.
    ASSERT_TRUE(doc->writeBack());
    const auto stored = doc->library().fetch(kTv);
    ASSERT_TRUE(stored);
    ASSERT_NE(stored->findFunction("Vol-"), nullptr);
    EXPECT_EQ(stored->findFunction("Vol-")->period, 26000);
    EXPECT_EQ(stored->findFunction("Vol-")->captureProtocolVersion, 1);
}

TEST_F(CapturePageTest, LearnErrorAndUnplugShowTheirTexts) {
    aligned();
    QTest::mouseClick(&page->learnButton(), Qt::LeftButton);

    unit.unit().learnError();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->statusLine().text() == "An error occured while learning."; },
                                10000));
    EXPECT_EQ(lines(), (std::vector<QString>{"An error occured while learning.", "", "Please try again."}));
    // After the pause the prompt comes back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines() == prompt("Mute"); }, 10000));

    QSignalSpy connection(page, &CapturePage::connectionTextChanged);
    unit.unit().captureAbort();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !unit.open(); }, 10000));
    ASSERT_EQ(connection.count(), 1);
    EXPECT_EQ(connection[0][0].toString(), "Connection: None");
    EXPECT_EQ(lines(), (std::vector<QString>{" ", "", ""}));
    EXPECT_TRUE(page->enableCaptureButton().isEnabled());
    EXPECT_FALSE(page->enableCaptureButton().isChecked());
    EXPECT_FALSE(page->alignButton().isVisible() || page->learnButton().isVisible() ||
                 page->indicator().isVisible() || page->progressBar().isVisible());

    // Plugged back in: "Enable Capture" connects again, in alignment.
    QTest::mouseClick(&page->enableCaptureButton(), Qt::LeftButton);
    EXPECT_TRUE(unit.open());
    EXPECT_TRUE(page->enableCaptureButton().isChecked());
    EXPECT_EQ(lines(), (std::vector<QString>{"Frequency:", "(no signal)", ""}));
}

TEST_F(CapturePageTest, SerialUnitShowsTheTransferAndTheRealignNotice) {
    unit.caps = capture::kCapsBasic;
    ASSERT_TRUE(doc->load(kTv));
    makePage(unit.factory());
    EXPECT_EQ(page->controller().connectionText(), "Connection: Serial");
    EXPECT_FALSE(page->alignButton().isVisible() || page->learnButton().isVisible() || page->indicator().isVisible());
    EXPECT_TRUE(page->progressBar().isVisible());
    EXPECT_EQ(lines(), prompt("Mute"));

    unit.unit().transferProgress(40);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->progressBar().value() == 40; }, 10000));
    EXPECT_EQ(lines(), (std::vector<QString>{"Transferring code...", "", ""}));

    // Another remote chosen in the library: the notice, and its first
    // function without a code is selected.
    ASSERT_TRUE(doc->load(kDvd));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.empty(); }, 10000));
    EXPECT_EQ(messages[0], std::make_pair(Sound::Information,
                                          QString("Please re-align the new remote before attempting to learn "
                                                  "codes from it.")));
    EXPECT_EQ(selectedName(), "Play");
}

TEST_F(CapturePageTest, WithoutRemoteOrComponentNothingConnects) {
    // No remote: the page cannot be enabled.
    makePage(unit.factory());
    EXPECT_FALSE(page->enableCaptureButton().isEnabled());
    EXPECT_FALSE(unit.open());
    EXPECT_EQ(page->controller().connectionText(), "Connection: None");
    // A remote loaded connects; the remote cleared lets the unit go.
    ASSERT_TRUE(doc->load(kTv));
    EXPECT_TRUE(unit.open());
    EXPECT_TRUE(page->enableCaptureButton().isEnabled());
    doc->clear();
    EXPECT_FALSE(unit.open());
    EXPECT_FALSE(page->enableCaptureButton().isEnabled() || page->enableCaptureButton().isChecked());
    // The page gives the component back when it goes.
    delete page;
    page = nullptr;
    EXPECT_EQ(unit.refs, 0u);

    // No component to be had.
    ASSERT_TRUE(doc->load(kTv));
    makePage([] { return platform::ComPtr<capture::ICapture>(); });
    EXPECT_EQ(lines(), (std::vector<QString>{"Unable to load Capture component.", "", ""}));
    EXPECT_EQ(page->controller().connectionText(), "Connection: None");
    EXPECT_FALSE(page->enableCaptureButton().isChecked());
    EXPECT_FALSE(page->alignButton().isVisible() || page->indicator().isVisible() || page->progressBar().isVisible());
}

}  // namespace
}  // namespace kv::codewell
