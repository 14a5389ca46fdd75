/*
 * Tests of the shell's start-up: resetting stored dialog sizes behind a Shift+Ctrl confirmation,
 * finding and setting the application folder and the hook, turning engineering mode on from the
 * About box, and the memory, disk and version figures the About box shows. Each ShellTest case
 * runs on the fixture's own temporary settings store, so the sizes and modes it stores never reach
 * the user's.
 */
#include "ShellFixture.h"
#include "desktop/qt/SystemFigures.h"

#include "designer/app/AboutBox.h"
#include "desktop/DialogSize.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

namespace kv::designer::test {
namespace {

TEST_F(ShellTest, DialogSizesAreResetOnlyWithShiftCtrlAndAYes) {
    struct Case {
        Qt::KeyboardModifiers held;
        bool answer;
        bool asked, reset;
    };
    // Shift and Control must both be held for the question to come. A No then leaves the sizes in
    // place, and an extra Alt still counts as the combination.
    const Case cases[] = {
        {Qt::NoModifier, true, false, false},
        {Qt::ShiftModifier, true, false, false},
        {Qt::ShiftModifier | Qt::ControlModifier, false, true, false},
        {Qt::ShiftModifier | Qt::ControlModifier, true, true, true},
        {Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.held));
        // Stored again each round, so the sizes key exists before every call and its removal can
        // be seen.
        desktop::storeDialogSize(app.settings(), "Job Info", 800, 500);
        bool asked = false;
        const bool reset = app.resetDialogSizesIfAsked(c.held, [&] {
            asked = true;
            return c.answer;
        });
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(reset, c.reset);
        const bool kept = app.settings().store().keyExists(app.settings().treeKey(desktop::kDialogSizesSubKey, false));
        EXPECT_EQ(kept, !c.reset);
    }
}

TEST_F(ShellTest, ApplicationFolderAndHookAreFoundAtStart) {
    const QString folder = DesignerApplication::findApplicationFolder();
    EXPECT_EQ(folder, QFileInfo(QCoreApplication::applicationFilePath()).absolutePath());
    EXPECT_TRUE(app.setApplicationFolder(folder));
    // Empty and missing folders are refused. The refused calls leave the folder set first in
    // place, as the next check shows.
    EXPECT_FALSE(app.setApplicationFolder(QString()));
    EXPECT_FALSE(app.setApplicationFolder(QString::fromStdString(tmp.file("missing"))));
    EXPECT_EQ(app.applicationFolder(), folder);

    ASSERT_TRUE(app.installHook());
    EXPECT_NE(app.hookMessage(), 0u);
}

TEST_F(ShellTest, EngineeringModeComesOnOnlyWhenAboutClosesWithShiftCtrlAlt) {
    const auto all = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    struct Case {
        Qt::KeyboardModifiers held;
        bool byEscape;
        bool on;
    };
    // The cases run in order against one application. The fourth turns the mode on, and the fifth,
    // with nothing held, shows that it is not turned off again.
    const Case cases[] = {
        {Qt::NoModifier, false, false},
        {Qt::ShiftModifier | Qt::ControlModifier, false, false},
        {Qt::ControlModifier | Qt::AltModifier, true, false},
        {all, true, true},   // Cancel counts as well as OK
        {Qt::NoModifier, false, true},  // and it stays on
    };
    auto* label = frame->statusBar()->findChild<QLabel*>("EngineeringMode");
    ASSERT_NE(label, nullptr);
    // Shown so that the status-bar label can report itself visible when the mode is on.
    frame->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.held));
        app.setModifierQuery([&c] { return c.held; });
        AboutBox box(app, frame.get());
        EXPECT_EQ(box.windowTitle(), "About Aurelle Zadidad Uzadoda");
        box.show();
        if (c.byEscape)
            QTest::keyClick(&box, Qt::Key_Escape);
        else
            QTest::mouseClick(box.okButton(), Qt::LeftButton);
        EXPECT_FALSE(box.isVisible());
        EXPECT_EQ(app.engineeringMode(), c.on);
        EXPECT_EQ(label->isVisible(), c.on);
    }
}

TEST(AboutFigures, ShowKilobytesOfThisComputer) {
    const auto memory = desktop::totalMemoryKb();
    ASSERT_TRUE(memory.has_value());
    EXPECT_GT(*memory, 1024u);
    EXPECT_TRUE(desktop::freeDiskKb(QDir::homePath()).has_value());
    EXPECT_FALSE(desktop::freeDiskKb("/no/such/folder").has_value());
    EXPECT_EQ(kilobytesText(12345), "12345 KB");
    EXPECT_NE(programVersion(), "v?.??");
}

}  // namespace
}  // namespace kv::designer::test
