/*
 * Drives `openMacroReport` with a recording opener instead of a browser: the page is written under
 * the test's TMPDIR with the expected HTML, an empty list neither writes nor asks, and a refusing
 * opener raises the no-browser message.
 */
#include "ReportFixture.h"
#include "designer/reportsui/MacroReportCommand.h"
#include "reports/MacroReport.h"
#include "reports/ReportMessages.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QList>

namespace kv::designer::reportsui {
namespace {

class MacroReportCommandTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("TMPDIR", dir.path().c_str(), 1); }
    void TearDown() override { ::unsetenv("TMPDIR"); }
    kv::TempDir dir;
    // The sample steps make a round trip through a macro and back, so the list is the one an
    // editor would hold after loading.
    const model::EditList list = model::editListFromMacro(model::macroFromEditList(reports::test::sampleSteps()));
};

TEST_F(MacroReportCommandTest, OpensTheWrittenPage) {
    QList<QUrl> opened;
    const std::string path = openMacroReport(list, "Power", [&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toLocalFile().toStdString(), path);
    // The page lands in the folder TMPDIR points to.
    EXPECT_EQ(QFileInfo(QString::fromStdString(path)).absolutePath().toStdString(), dir.path());
    const std::string html = reports::test::readFile(path);
    EXPECT_EQ(html, reports::macroReportHtml(list, "Power", reports::reportIconFolder()));
    // The icons the page refers to are there.
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(reports::reportIconFolder() + "/ptest.gif")));
}

TEST_F(MacroReportCommandTest, EmptyMacroAndMissingBrowser) {
    bool asked = false;
    // The assignment also returns true, so the opener would report success if it were ever called.
    EXPECT_EQ(openMacroReport({}, "Power", [&](const QUrl&) { return asked = true; }), "");
    EXPECT_FALSE(asked);
    try {
        openMacroReport(list, "Power", [](const QUrl&) { return false; });
        ADD_FAILURE();
    } catch (const MessageError& e) {
        EXPECT_EQ(e.id(), reports::kMsgNoWebBrowser);
        // A position of 0 from rfind with start 0 means the message begins with this text.
        EXPECT_EQ(std::string(e.what()).rfind("There is no web browser on your system associated with .htm files.", 0),
                  0u);
    }
}

}  // namespace
}  // namespace kv::designer::reportsui
