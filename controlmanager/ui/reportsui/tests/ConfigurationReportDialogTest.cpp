/*
 * Checks the configuration report dialog end to end: what it shows and with which formats, that no
 * temporary file remains, Copy, PDF output, the print dialog path, and that its size is remembered
 * across instances. The fixture points TMPDIR at a per-test folder, so the test can check that
 * folder for leftover files. Each test also gets its own settings store in that folder.
 */
#include "ReportFixture.h"
#include "base/Cp1252.h"
#include "designer/reportsui/ConfigurationReportDialog.h"
#include "designer/reportsui/ReportRtfReader.h"
#include "desktop/DialogSize.h"
#include "desktop/SettingsStore.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QPrinter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

namespace kv::designer::reportsui {
namespace {

class ConfigurationReportDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        reports::test::useUtc();
        ::setenv("TMPDIR", dir.path().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("TMPDIR"); }

    // The settings store lives in the temporary folder, so remembered sizes do not leak between
    // tests.
    kv::TempDir dir;
    desktop::SettingsStore store{dir.file("registry")};
    desktop::Settings settings{store, "MZA Program Manager"};
};

// The character format at the first occurrence of `text`.
QTextCharFormat formatAt(const QTextDocument* doc, const QString& text) {
    const QTextCursor c = doc->find(text);
    // A missing text fails the test but still returns a format, from the null cursor, so later
    // checks run.
    EXPECT_FALSE(c.isNull()) << text.toStdString();
    return c.charFormat();
}

TEST_F(ConfigurationReportDialogTest, ShowsTheWholeReportAndLeavesNoFile) {
    const auto input = reports::test::sampleSystem();
    ConfigurationReportDialog dialog(input, settings);
    EXPECT_EQ(dialog.rtf().toStdString(), reports::configurationReportRtf(input));
    // The temporary RTF has already been removed by the time the constructor returns.
    EXPECT_TRUE(QDir(QString::fromStdString(dir.path())).entryList({"*.rtf"}).isEmpty());

    const QString text = dialog.document()->toPlainText();
    for (const auto& dev : input.devices)
        EXPECT_TRUE(text.contains(QString::fromStdString(cp1252::toUtf8(dev.name)))) << dev.name;
    // The braces must survive the RTF round trip as literal text.
    EXPECT_TRUE(text.contains(QStringLiteral("Living {Room}")));
    EXPECT_TRUE(text.contains(QStringLiteral("Balance:\t5 Left")));
    EXPECT_TRUE(text.contains(QStringLiteral("               Port 2: Acme / TV / X-100  Input 1")));
    EXPECT_TRUE(text.contains(QStringLiteral("        ELSE")));

    const QTextDocument* doc = dialog.document();
    const QTextCharFormat title = formatAt(doc, QStringLiteral("Aurelle Zadidad Uzadoda Report"));
    EXPECT_EQ(title.fontWeight(), QFont::Bold);
    EXPECT_EQ(title.fontPointSize(), 16.0);
    EXPECT_EQ(title.fontFamilies().toStringList(), QStringList{QStringLiteral("Arial")});
    EXPECT_EQ(doc->find(QStringLiteral("Aurelle Zadidad Uzadoda Report")).blockFormat().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);
    EXPECT_TRUE(formatAt(doc, QStringLiteral("Living {Room}")).fontItalic());
    EXPECT_TRUE(formatAt(doc, QStringLiteral("General Settings")).fontUnderline());
    EXPECT_EQ(formatAt(doc, QStringLiteral("5 Left")).fontWeight(), QFont::Normal);
    const QTextBlock unit = doc->find(QStringLiteral("Unit ID:")).block();
    ASSERT_EQ(unit.blockFormat().tabPositions().size(), 1);
    // A stop of 25 * 144 = 3600 twips, divided by 15, is 240 pixels.
    EXPECT_DOUBLE_EQ(unit.blockFormat().tabPositions()[0].position, 25 * 144 / 15.0);
    EXPECT_EQ(dialog.view()->lineWrapMode(), QTextEdit::FixedPixelWidth);
    // The view's cursor is expected at position 0, so the report opens scrolled to its start.
    EXPECT_EQ(dialog.view()->textCursor().position(), 0) << "the report opens at its top";
}

TEST_F(ConfigurationReportDialogTest, CopyPutsRtfAndTextOnTheClipboard) {
    ConfigurationReportDialog dialog(reports::test::sampleSystem(), settings);
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(dialog.copyButton(), Qt::LeftButton);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->data(QStringLiteral("text/rtf")), dialog.rtf());
    EXPECT_EQ(data->text(), dialog.document()->toPlainText());
    // Copy puts the whole report on the clipboard without selecting anything in the view.
    EXPECT_FALSE(dialog.view()->textCursor().hasSelection());
}

TEST_F(ConfigurationReportDialogTest, PrintsToPdf) {
    ConfigurationReportDialog dialog(reports::test::sampleSystem(), settings);
    const QString pdf = QString::fromStdString(dir.file("report.pdf"));
    ASSERT_TRUE(dialog.saveAsPdf(pdf));
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Checks that the file starts with the PDF header, so the output really is a PDF and not just
    // any non-empty file.
    EXPECT_TRUE(f.read(5) == "%PDF-");
    EXPECT_GT(f.size(), 1000);
    // The folder does not exist, so the probe open fails and nothing is printed.
    EXPECT_FALSE(dialog.saveAsPdf(QString::fromStdString(dir.file("no/such/dir.pdf"))));

    // Print... goes through the print dialog; cancelling it prints nothing.
    int asked = 0;
    QObject::connect(&dialog, &ConfigurationReportDialog::aboutToAskForPrinter, [&](QPrinter* printer) {
        ++asked;
        EXPECT_EQ(printer->docName(), QStringLiteral("System Configuration Report"));
    });
    bool sawDialog = false;
    // The zero timer fires inside the print dialog's own event loop. It rejects whatever modal
    // window is active, which cancels printing.
    QTimer::singleShot(0, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            sawDialog = true;
            QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
        }
    });
    QTest::mouseClick(dialog.printButton(), Qt::LeftButton);
    // Exactly one signal shows it was emitted once, before the dialog.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(sawDialog);
}

TEST_F(ConfigurationReportDialogTest, RemembersItsSize) {
    {
        ConfigurationReportDialog dialog(reports::test::sampleSystem(), settings);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        dialog.resize(760, 560);
        // Processes the resize so the resize handler stores the size while the dialog is visible.
        QCoreApplication::processEvents();
    }
    ConfigurationReportDialog again(reports::test::sampleSystem(), settings);
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    EXPECT_EQ(again.size(), QSize(760, 560));

    if (const char* shot = std::getenv("KV_REPORT_SCREENSHOT")) again.grab().save(QString::fromLocal8Bit(shot));
}

}  // namespace
}  // namespace kv::designer::reportsui
