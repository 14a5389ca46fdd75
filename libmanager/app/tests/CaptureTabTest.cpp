// The "Capture" tab of a library window: enabled with a remote, its page
// made while the tab is shown and gone (the unit let go) when it is not, and
// the connection in the main window's status bar.
#include "ShellFixture.h"

#include "../../core/tests/FakeCapture.h"
#include "codewell/app/LibraryWindow.h"
#include "codewell/views/CapturePage.h"
#include "codewell/views/CodeListView.h"
#include "codewell/views/RemoteTreeView.h"

#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>

namespace kv::codewell::test {
namespace {

TEST_F(CodewellTest, CaptureTabMakesItsPageWhileShown) {
    const QString lib = makeLibrary("codes.cml", {{"Acme", "TV", "T1", {function("Power"), function("Mute")}},
                                                  {"Acme", "DVD", "D1", {}}});
    FakeCapture unit;
    frame->show();
    LibraryWindow* window = frame->openLibrary(lib);
    ASSERT_NE(window, nullptr);
    window->setCaptureFactory(unit.factory());
    QTabWidget& pages = *window->pages();
    const int tab = pages.indexOf(window->captureTab());
    const auto* connection = frame->statusBar()->findChild<QLabel*>(QStringLiteral("CaptureConnection"));
    ASSERT_NE(connection, nullptr);

    EXPECT_FALSE(pages.isTabEnabled(tab));
    ASSERT_TRUE(window->tree()->selectRemote({"Acme", "TV", "T1"}));
    ASSERT_TRUE(pages.isTabEnabled(tab));
    EXPECT_EQ(window->capturePage(), nullptr);

    // Shown: the page connects the unit for the current remote.
    pages.setCurrentIndex(tab);
    ASSERT_NE(window->capturePage(), nullptr);
    EXPECT_TRUE(unit.open());
    EXPECT_EQ(connection->text(), "Connection: USB");
    EXPECT_EQ(window->capturePage()->statusLine().text(), "Frequency:");
    EXPECT_EQ(window->codeList()->currentFunction()->name, "Mute");

    // Another page: the unit is let go and the component released.
    pages.setCurrentIndex(0);
    EXPECT_EQ(window->capturePage(), nullptr);
    EXPECT_FALSE(unit.open());
    EXPECT_EQ(unit.refs, 0u);
    EXPECT_EQ(connection->text(), "Connection: None");

    // No remote any more: the tab cannot stay shown.
    pages.setCurrentIndex(tab);
    ASSERT_TRUE(unit.open());
    window->document().clear();
    EXPECT_FALSE(pages.isTabEnabled(tab));
    EXPECT_NE(pages.currentIndex(), tab);
    EXPECT_EQ(window->capturePage(), nullptr);
    EXPECT_FALSE(unit.open());

    // Closing the window with the page shown lets the unit go too.
    ASSERT_TRUE(window->tree()->selectRemote({"Acme", "DVD", "D1"}));
    pages.setCurrentIndex(tab);
    ASSERT_TRUE(unit.open());
    ASSERT_TRUE(window->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frame->libraryWindows().isEmpty());
    EXPECT_FALSE(unit.open());
    EXPECT_EQ(unit.refs, 0u);
}

}  // namespace
}  // namespace kv::codewell::test
