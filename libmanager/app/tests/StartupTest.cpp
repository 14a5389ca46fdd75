// Start-up: what opens at start, the files found beside the program, the
// About box and the splash text.
#include "ShellFixture.h"
#include "desktop/qt/SystemFigures.h"

#include "codewell/app/AboutBox.h"
#include "codewell/app/LibraryWindow.h"
#include "codewell/app/Shell.h"
#include "codewell/app/ShellMessages.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QPushButton>
#include <QUrl>

#include <fstream>

namespace kv::codewell::test {
namespace {

// Each case starts from an empty settings file, seeds the recent-files list oldest first, and
// checks which library openAtStart opens: a named file always wins, otherwise the last recent file
// added, otherwise nothing.
TEST_F(CodewellTest, StartOpensTheNamedLibraryElseTheMostRecentOne) {
    const QString older = makeLibrary("older.cml");
    const QString recent = makeLibrary("recent.cml");
    const QString named = makeLibrary("named.cml");
    struct Case {
        const char* what;
        QStringList recentFiles;  // oldest first
        QString file;
        QString opened;           // empty: nothing
    };
    const Case cases[] = {
        {"nothing to open", {}, {}, {}},
        {"the most recent", {older, recent}, {}, recent},
        {"the named one wins", {older, recent}, named, named},
        {"named without recent files", {}, named, named},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The frame is dropped before the application is replaced, since the frame was made over
        // *app; deleting the settings file keeps an earlier case's recent files out of this one.
        frame.reset();
        std::filesystem::remove(tmp.file("registry"));
        app = std::make_unique<CodewellApplication>(tmp.file("registry"), registryConfig);
        for (const QString& f : c.recentFiles) app->recentFiles().add(f);
        makeFrame();
        LibraryWindow* window = openAtStart(*frame, c.file);
        if (c.opened.isEmpty()) {
            EXPECT_EQ(window, nullptr);
            EXPECT_TRUE(frame->mdiArea()->subWindowList().isEmpty());
            continue;
        }
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->path(), c.opened);
        EXPECT_EQ(frame->mdiArea()->subWindowList().size(), 1);
        // What was opened heads the recent files, which survive a restart.
        EXPECT_EQ(app->recentFiles().files().value(0), c.opened);
        frame.reset();
        // A second application reading the same settings file proves the recent list was saved;
        // testRegistry gives it a new prefix, so its registry does not clash with the one app
        // already holds.
        CodewellApplication again(tmp.file("registry"), testRegistry(tmp));
        EXPECT_EQ(again.recentFiles().files().value(0), c.opened);
    }
}

// findApplicationFolder must match the running executable's folder, while setApplicationFolder
// refuses both an empty path and a folder that does not exist.
TEST_F(CodewellTest, TheProgramsFilesAreFoundInItsFolder) {
    EXPECT_EQ(CodewellApplication::findApplicationFolder(),
              QFileInfo(QCoreApplication::applicationFilePath()).absolutePath());
    EXPECT_FALSE(app->setApplicationFolder(QString()));
    EXPECT_FALSE(app->setApplicationFolder(QString::fromStdString(tmp.file("missing"))));

    const QString folder = QString::fromStdString(tmp.path());
    {
        // Only the naming-aid file is written; the help and support paths are expected inside the
        // folder whether or not those files exist.
        std::ofstream aids(tmp.file("rmtwiz.ini"));
        aids << "[Manufacturers]\nname1=Acme\n";
    }
    ASSERT_TRUE(app->setApplicationFolder(folder));
    EXPECT_EQ(app->namingAidPath(), folder + "/rmtwiz.ini");
    EXPECT_EQ(app->helpPath(), folder + "/codewell.hlp");
    EXPECT_EQ(app->supportPath(), folder + "/support.ini");

    ASSERT_TRUE(app->installHook());
    EXPECT_NE(app->hookMessage(), 0u);
}

// The cases: no file falls back to the built-in address; section and key match without regard to
// case or surrounding spaces, with CRLF endings; the key in another section is ignored; an empty
// value also falls back.
TEST_F(CodewellTest, TheSupportAddressComesFromTheSupportFileWhenTheBoxOpens) {
    ASSERT_TRUE(app->setApplicationFolder(QString::fromStdString(tmp.path())));
    const QString builtIn = shellText(kStrSupportAddress);
    EXPECT_TRUE(builtIn.startsWith("https://"));
    struct Case {
        const char* file;  // nullptr: no file
        QString address;
    };
    const Case cases[] = {
        {nullptr, builtIn},
        {"[Support]\nSupport URL=https://help.example/codes\n", "https://help.example/codes"},
        {"; comment\n[other]\nSupport URL=https://wrong.example/\n[ support ]\r\nsupport url = https://x.example/ \r\n",
         "https://x.example/"},
        {"[Support]\nSupport URL=\n", builtIn},
        {"[Elsewhere]\nSupport URL=https://wrong.example/\n", builtIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "(none)");
        // Removed before each case, so a file written by the previous case cannot answer for this
        // one.
        std::filesystem::remove(tmp.file("support.ini"));
        if (c.file) std::ofstream(tmp.file("support.ini")) << c.file;
        QUrl opened;
        // The opener records the URL instead of launching a browser and reports success, so the
        // click can be checked without side effects.
        AboutBox box(*app, frame.get(), [&](const QUrl& url) {
            opened = url;
            return true;
        });
        // The button text already holds the file's address right after construction, so the file
        // is read when the box opens.
        EXPECT_EQ(box.supportButton()->text(), c.address);
        QTest::mouseClick(box.supportButton(), Qt::LeftButton);
        EXPECT_EQ(opened, QUrl(c.address));
    }
}

TEST_F(CodewellTest, AboutShowsNameVersionMemoryAndFreeDisk) {
    AboutBox box(*app, frame.get());
    // Labels are found by object name; the memory text must be a positive KB count without leading
    // zeros and the disk text a whole number of MB.
    EXPECT_EQ(box.findChild<QLabel*>("Version")->text(), "<b>Codewell v" + programVersion() + "</b>");
    EXPECT_FALSE(programVersion().isEmpty());
    const QString memory = box.findChild<QLabel*>("TotalMemory")->text();
    EXPECT_TRUE(QRegularExpression("^[1-9][0-9]* KB$").match(memory).hasMatch()) << memory.toStdString();
    const QString disk = box.findChild<QLabel*>("FreeDisk")->text();
    EXPECT_TRUE(QRegularExpression("^[0-9]+ MB Free$").match(disk).hasMatch()) << disk.toStdString();
    EXPECT_FALSE(desktop::freeDiskKb("/no/such/folder").has_value());
}

TEST(CodewellSplash, ShowsTheLongTitleAndTheVersion) {
    // A plain test without the fixture: splash text and picture need no application or registry.
    EXPECT_EQ(splashText(), "Doziraze Zazoruz Erireda v" + programVersion());
    EXPECT_EQ(splashPicture().size(), QSize(480, 260));
}

}  // namespace
}  // namespace kv::codewell::test
