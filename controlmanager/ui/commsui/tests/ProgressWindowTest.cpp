// The "Communications" progress window fed from a worker thread, as a
// transport feeds it.
#include "designer/commsui/ProgressWindow.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace kv::designer {
namespace {

bool hasLabel(const QWidget& w, const QString& text) {
    for (const QLabel* l : w.findChildren<QLabel*>())
        if (l->text() == text) return true;
    return false;
}

TEST(ProgressWindow, ShowsWhatAWorkerReportsInOrderAndItsCancelStopsTheLink) {
    WindowProgress progress;
    ProgressWindow window(nullptr, progress, true);
    progress.attach(&window);
    QSignalSpy operations(&window, &ProgressWindow::operationChanged);
    EXPECT_TRUE(hasLabel(window, "Please Wait... Transferring Data"));
    EXPECT_TRUE(hasLabel(window, "Retries this function:"));
    EXPECT_TRUE(hasLabel(window, "Total:"));
    EXPECT_EQ(window.totalRetries(), "0");

    std::thread([&] {
        progress.bank(3, false);
        progress.command(15);
        progress.retry();
        progress.retry();
        progress.command(0xC0 | 16);  // speed bits do not change the text
        progress.retry();
        progress.percent(40);
    }).join();
    // Nothing reaches the widgets until the interface thread's loop turns.
    EXPECT_FALSE(window.isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.percent() == 40; }, 5000));
    EXPECT_TRUE(window.isVisible());
    ASSERT_EQ(operations.count(), 2);
    EXPECT_EQ(operations[0][0].toString(), "Sending Bank 3...");
    EXPECT_EQ(operations[1][0].toString(), "Sending system info...");
    EXPECT_EQ(window.operationText(), "Sending system info...");
    EXPECT_EQ(window.retriesThisFunction(), "1");
    EXPECT_EQ(window.totalRetries(), "3");

    QTest::mouseClick(window.cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(progress.cancelled());
    EXPECT_FALSE(window.cancelButton()->isEnabled());
    progress.attach(nullptr);

    // Without "Extended COM Errors" the counters are not shown at all.
    WindowProgress quiet;
    ProgressWindow plain(nullptr, quiet, false);
    EXPECT_FALSE(hasLabel(plain, "Retries this function:"));
    EXPECT_FALSE(hasLabel(plain, "Total:"));
}

}  // namespace
}  // namespace kv::designer
