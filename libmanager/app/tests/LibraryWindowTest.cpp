// A library window: its parts, following the tree, one window per library,
// and closing, which writes the current remote back.
#include "ShellFixture.h"

#include "codewell/app/LibraryWindow.h"
#include "codewell/views/RemoteTreeView.h"
#include "codewell/views/WaveformView.h"

#include <QLabel>
#include <QMdiArea>
#include <QPointer>
#include <QTabWidget>

namespace kv::codewell::test {
namespace {

// The caption above the pages follows the current remote through selection, rename, clear and
// delete, and is empty when there is none.
TEST_F(CodewellTest, TheWindowFollowsTheCurrentRemote) {
    // 0xE9 is an e with an acute accent in the libraries' 8-bit names.
    const QString lib = makeLibrary("codes.cml", {{"Acme", "TV", "T1", {function("Power")}},
                                                  {"Caf\xE9", "Tuner", "R 2", {}}});
    LibraryWindow* window = frame->openLibrary(lib);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "codes.cml");
    EXPECT_EQ(window->caption()->text(), "");
    EXPECT_EQ(window->caption()->font().pointSize(), 14);
    QStringList tabs;
    for (int i = 0; i < window->pages()->count(); ++i) tabs << window->pages()->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"Edit", "Capture", "Waveform View", "Hex View"}));
    // Tab 1 is Capture, disabled while no remote is current.
    EXPECT_FALSE(window->pages()->isTabEnabled(1));

    struct Step {
        std::function<void()> act;
        QString caption;
    };
    ircode::LibraryDocument& doc = window->document();
    // Each step acts on the tree or the document and the caption is checked after it: a leading
    // space, the key parts joined by " / ", and 8-bit names shown in UTF-8.
    const Step steps[] = {
        {[&] { ASSERT_TRUE(window->tree()->selectRemote({"Acme", "TV", "T1"})); }, " Acme / TV / T1"},
        {[&] { ASSERT_TRUE(window->tree()->selectRemote({"Caf\xE9", "Tuner", "R 2"})); },
         QString::fromUtf8(" Café / Tuner / R 2")},
        {[&] { doc.renameRemote({"Caf\xE9", "Tuner", "R 3"}); }, QString::fromUtf8(" Café / Tuner / R 3")},
        {[&] { doc.clear(); }, ""},
        {[&] { ASSERT_TRUE(window->tree()->selectRemote({"Acme", "TV", "T1"})); }, " Acme / TV / T1"},
        {[&] { doc.deleteRemote({"Acme", "TV", "T1"}); }, ""},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        steps[i].act();
        EXPECT_EQ(window->caption()->text(), steps[i].caption);
    }
    // The main window's title carries the active library's file name after the program name.
    EXPECT_EQ(frame->windowTitle(), "Doziraze Zazoruz Erireda - codes.cml");
}

// Opening a file that is already open activates its existing window instead of making a second
// one.
TEST_F(CodewellTest, ALibraryOpensInOneWindowOnly) {
    const QString a = makeLibrary("a.cml");
    const QString b = makeLibrary("b.cml");
    LibraryWindow* first = frame->openLibrary(a);
    ASSERT_NE(first, nullptr);
    LibraryWindow* second = frame->openLibrary(b);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(frame->activeLibraryWindow(), second);
    // The same file by another spelling of its path.
    EXPECT_EQ(frame->openLibrary(QString::fromStdString(tmp.path()) + "/./a.cml"), first);
    EXPECT_EQ(frame->activeLibraryWindow(), first);
    EXPECT_EQ(frame->mdiArea()->subWindowList().size(), 2);
    EXPECT_TRUE(ui->messages.empty());

    // One that does not open shows why and opens no window.
    EXPECT_EQ(frame->openLibrary(QString::fromStdString(tmp.file("missing.cml"))), nullptr);
    EXPECT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(frame->mdiArea()->subWindowList().size(), 2);
}

TEST_F(CodewellTest, ClosingWritesTheCurrentRemoteBack) {
    const QString lib = makeLibrary("codes.cml", {{"Acme", "TV", "T1", {function("Power")}}});
    LibraryWindow* window = frame->openLibrary(lib);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->tree()->selectRemote({"Acme", "TV", "T1"}));
    // setFunctions changes the current remote only in memory; closing has to write it to the file.
    window->document().setFunctions({function("Power"), function("Mute")});
    EXPECT_TRUE(window->close());
    // The window is deleted later, so deferred deletions are flushed before the sub-window list is
    // checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frame->mdiArea()->subWindowList().isEmpty());

    // A fresh read-only open of the file shows the second function reached the disk.
    ircode::Library library(lib.toStdString(), ircode::kOpenReadOnly, false);
    const auto stored = library.fetch({"Acme", "TV", "T1"});
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->functions.size(), 2u);
    EXPECT_EQ(stored->functions[1].name, "Mute");
}

TEST_F(CodewellTest, ARemoteThatCannotBeWrittenBackIsNotDroppedWithoutAWord) {
    const QString lib = makeLibrary("codes.cml", {{"Acme", "TV", "T1", {function("Power")}}});
    // A library the engine refuses every write to.
    auto document = std::make_unique<ircode::LibraryDocument>(
        std::make_unique<ircode::Library>(lib.toStdString(), ircode::kOpenReadOnly, false));
    ASSERT_TRUE(document->load({"Acme", "TV", "T1"}));
    document->setFunctions({function("Power"), function("Mute")});
    // Built directly instead of through the frame so the close question can be replaced; QPointer
    // turns null once the window is deleted.
    QPointer<LibraryWindow> window = new LibraryWindow(std::move(document), app->namingAids());
    std::vector<QString> asked;
    bool answer = false;
    window->setCloseQuestion([&](const QString& text) {
        asked.push_back(text);
        return answer;
    });

    // Answering no keeps the window open and its changes still marked as modified.
    EXPECT_FALSE(window->close());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].startsWith("The changes to the remote Acme / TV / T1 could not be written")) << asked[0].toStdString();
    EXPECT_FALSE(window->closed());
    EXPECT_TRUE(window->document().modified());

    // Answering yes closes anyway, and the file keeps its single function because nothing was
    // written.
    answer = true;
    EXPECT_TRUE(window->close());
    EXPECT_EQ(asked.size(), 2u);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    ircode::Library library(lib.toStdString(), ircode::kOpenReadOnly, false);
    EXPECT_EQ(library.fetch({"Acme", "TV", "T1"})->functions.size(), 1u);
}

}  // namespace
}  // namespace kv::codewell::test
