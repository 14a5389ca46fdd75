/*
 * Tests the main frame: opening systems in the foreground, in the background and by drag and drop,
 * refusing a file that is no system, converting an older file, and asking about changed devices
 * before another open. It also checks the workspace list, the menus and title that follow the
 * active device window, the command table's shortcuts and tips, and the recent-files list. Systems
 * come from the fixture's makeSystem or are written directly as compound files. The tests drive
 * the frame through its public calls, actions and events and check the questions and error ids the
 * scripted asker recorded. Background opens report through systemOpenFinished, so those tests wait
 * on a QSignalSpy before looking at the frame.
 */
#include "ShellFixture.h"

#include "designer/app/CommandTable.h"
#include "designer/app/DesignerCommands.h"
#include "designer/app/DeviceWindow.h"
#include "designer/app/WorkspaceModel.h"
#include "model/DeviceStream.h"
#include "model/SystemMessages.h"
#include "platform/CompoundFile.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QListView>
#include <QMdiArea>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <fstream>

namespace kv::designer::test {
namespace {

using model::kDeviceTypeK2210;
using model::kDeviceTypeMZA1;

// Rows follow slot order; the tool-tip starts with the name and ends with the download date,
// "Never" for a new device; the absolute path goes to the top of the recent files.
TEST_F(ShellTest, OpenedSystemListsItsDevicesInTheWorkspace) {
    const QString path = makeSystem("house.mza", {{kDeviceTypeMZA1, "Lounge"}, {kDeviceTypeK2210, "Kitchen"}});
    ASSERT_TRUE(frame->openSystem(path));

    const WorkspaceModel& model = frame->workspaceModel();
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0).data().toString(), "Lounge");
    EXPECT_EQ(model.index(1).data().toString(), "Kitchen");
    EXPECT_EQ(model.index(1).data(WorkspaceModel::DeviceTypeRole).toInt(), kDeviceTypeK2210);
    EXPECT_FALSE(model.index(0).data(Qt::DecorationRole).value<QIcon>().isNull());
    const QString tip = model.index(0).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.startsWith("Name: Lounge\nDevice: ")) << tip.toStdString();
    EXPECT_TRUE(tip.endsWith("Last Downloaded: Never")) << tip.toStdString();
    EXPECT_EQ(frame->windowTitle(), "Aurelle Zadidad Uzadoda [house.mza]");
    EXPECT_EQ(app.recentFiles().files().value(0), QFileInfo(path).absoluteFilePath());

    // The list follows the system: a device deleted elsewhere leaves it.
    frame->system()->deleteDevice(0);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.slotAt(0), 1);
}

TEST_F(ShellTest, OpeningRunsOffTheInterfaceThreadAndAnnouncesTheResult) {
    const QString path = makeSystem("house.mza", {{kDeviceTypeMZA1, "Lounge"}});
    QSignalSpy finished(frame.get(), &CMainFrame::systemOpenFinished);
    // beginOpenSystem returns at once; until systemOpenFinished fires, File Open is disabled and a
    // second begin is refused.
    ASSERT_TRUE(frame->beginOpenSystem(path));
    EXPECT_TRUE(frame->isOpening());
    EXPECT_FALSE(frame->action(CommandId::FileOpen)->isEnabled());
    EXPECT_FALSE(frame->beginOpenSystem(path)) << "a second open while one runs";
    ASSERT_TRUE(finished.wait(10000));
    // The signal's first argument is the success flag.
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_FALSE(frame->isOpening());
    EXPECT_NE(frame->system(), nullptr);
}

TEST_F(ShellTest, AFileThatIsNoSystemIsReportedAndNothingOpens) {
    const std::string junk = tmp.file("notes.mza");
    std::ofstream(junk) << "not a compound file";
    // Plain text is not a compound file, so the frame reports kMsgUnableToRead, keeps no system,
    // shows the bare title and leaves the recent files empty.
    EXPECT_FALSE(frame->openSystem(QString::fromStdString(junk)));
    EXPECT_EQ(asker->errors, std::vector<int>{model::kMsgUnableToRead});
    EXPECT_EQ(frame->system(), nullptr);
    EXPECT_EQ(frame->windowTitle(), "Aurelle Zadidad Uzadoda");
    EXPECT_TRUE(app.recentFiles().files().isEmpty());
}

TEST_F(ShellTest, AnOlderFileIsConvertedOnlyAfterYesAskedOnTheInterfaceThread) {
    // "KVO Data Directory V1" with one device, as older versions wrote it.
    const std::string path = tmp.file("old.mza");
    // The file holds only the V1 directory, job info and device 0 streams, which makes opening ask
    // to convert it.
    model::DirectoryRecord record;
    record.inUse = true;
    record.deviceType = kDeviceTypeMZA1;
    record.deviceName = "Old one";
    {
        auto cf = platform::CompoundFile::create(path);
        cf.createStream(model::kDirectoryStreamV1).replace(model::encodeDirectory({record}));
        cf.createStream(model::kJobInfoStream).replace(model::writeJobInfoStream({}));
        cf.createStream(model::deviceStreamName(0)).replace(model::writeDeviceStream(model::newDevice(kDeviceTypeMZA1)));
        // After the commit, cf goes out of scope at the end of the block, before the frame opens
        // the path.
        cf.commit();
    }

    struct ThreadCheckingAsker : ScriptedAsker {
        bool onInterfaceThread = true;
        QMessageBox::StandardButton question(const QString& caption, const QString& text,
                                             QMessageBox::StandardButtons buttons) override {
            // The flag stays false once any question comes on a thread other than qApp's.
            onInterfaceThread = onInterfaceThread && QThread::currentThread() == qApp->thread();
            return ScriptedAsker::question(caption, text, buttons);
        }
    };
    auto checking = std::make_unique<ThreadCheckingAsker>();
    // The reference is taken before the move, because checking is empty afterwards.
    ThreadCheckingAsker& a = *checking;
    frame->setAsker(std::move(checking));

    a.answers = {QMessageBox::No};
    // No refuses the conversion, so the open fails with kMsgConvertOldFile after exactly one
    // question.
    EXPECT_FALSE(frame->openSystem(QString::fromStdString(path)));
    EXPECT_EQ(a.errors, std::vector<int>{model::kMsgConvertOldFile});
    ASSERT_EQ(a.questions.size(), 1u);
    EXPECT_TRUE(a.questions[0].startsWith("This file was created in an older version of Aurelle Zadidad Uzadoda."));

    a.answers = {QMessageBox::Yes};
    ASSERT_TRUE(frame->openSystem(QString::fromStdString(path)));
    EXPECT_EQ(frame->workspaceModel().index(0).data().toString(), "Old one");
    EXPECT_TRUE(a.onInterfaceThread);
}

TEST_F(ShellTest, MenuSetAndTitleFollowTheActiveWindow) {
    const QString path = makeSystem("house.mza", {{kDeviceTypeMZA1, "Lounge"}, {kDeviceTypeK2210, "Kitchen"}});
    ASSERT_TRUE(frame->openSystem(path));
    auto visible = [&](CommandId id) { return frame->action(id)->isVisible(); };
    auto editMenu = [&] { return frame->menu(Menu::Edit)->menuAction()->isVisible(); };

    struct Case {
        int slot;  // -1: no device window
        bool edit, setup, tuner;
        const char* title;
    };
    // The cases run in order and windows stay open, so slot 0's window is still open when slot 1's
    // is shown; only the MZA1 device shows Tuner Setup.
    const Case cases[] = {
        {-1, false, false, false, "Aurelle Zadidad Uzadoda [house.mza]"},
        {0, true, true, true, "Aurelle Zadidad Uzadoda [house.mza] - Lounge"},
        {1, true, true, false, "Aurelle Zadidad Uzadoda [house.mza] - Kitchen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        if (c.slot >= 0) {
            ASSERT_NE(frame->showDevice(c.slot), nullptr);
        }
        EXPECT_EQ(editMenu(), c.edit);
        for (CommandId id : {CommandId::DeviceGeneralSetup, CommandId::DeviceZoneSetup, CommandId::DeviceSourceSetup})
            EXPECT_EQ(visible(id), c.setup);
        EXPECT_EQ(visible(CommandId::DeviceTunerSetup), c.tuner);
        EXPECT_TRUE(visible(CommandId::DeviceAddNew));
        EXPECT_EQ(frame->windowTitle(), c.title);
    }
    // Back to the controller's window, then none.
    frame->mdiArea()->setActiveSubWindow(frame->deviceWindow(0));
    EXPECT_TRUE(visible(CommandId::DeviceTunerSetup));
    ASSERT_TRUE(frame->commands().closeDevice(0));
    ASSERT_TRUE(frame->commands().closeDevice(1));
    // With no device window left, the Edit menu and the setup commands are hidden and the title
    // names only the system.
    EXPECT_FALSE(editMenu());
    EXPECT_FALSE(visible(CommandId::DeviceGeneralSetup));
    EXPECT_EQ(frame->windowTitle(), "Aurelle Zadidad Uzadoda [house.mza]");
}

TEST_F(ShellTest, CommandsCarryTheirShortcutsPromptsAndToolTips) {
    struct Case {
        CommandId id;
        const char* shortcut;
        const char* status;
        const char* tip;
    };
    const Case cases[] = {
        {CommandId::FileNew, "Ctrl+N", "Create a new system file", "New System"},
        {CommandId::DeviceSave, "Ctrl+S", "Save changes to the current device", "Save Current Device"},
        {CommandId::DeviceCheckMemory, "F9", "Report on memory used by current file", "Check Memory Usage"},
        {CommandId::EditRemoveSelection, "Ctrl+D", "Remove the selection from all buttons", "Remove Selection"},
        {CommandId::EditDelete, "Del", "Delete the selected button(s)", "Delete Selected Buttons"},
        {CommandId::CommReceive, "Ctrl+R", "Get file from device", "Receive File"},
        {CommandId::CommSend, "Ctrl+T", "Send file to device", "Send File"},
        {CommandId::HelpWhatsThis, "Shift+F1", nullptr, nullptr},
        {CommandId::HelpTopics, "F1", nullptr, nullptr},
        // A prompt without a tool-tip part.
        {CommandId::EditCopyKeypad, "", "Copy this entire keypad to the clipboard", "Copy Keypad"},
    };
    // A null status or tip skips that check; an empty shortcut expects the command to have none.
    for (const Case& c : cases) {
        QAction* a = frame->action(c.id);
        SCOPED_TRACE(a->text().toStdString());
        // PortableText gives fixed key names such as "Ctrl+N" on every platform.
        EXPECT_EQ(a->shortcut().toString(QKeySequence::PortableText), c.shortcut);
        if (c.status) {
            EXPECT_EQ(a->statusTip(), c.status);
        }
        if (c.tip) {
            EXPECT_EQ(a->toolTip(), c.tip);
        }
    }
    // Every command is on a menu, and the standard bar shows icons.
    for (const CommandEntry& entry : commandTable())
        EXPECT_TRUE(frame->menu(entry.menu)->actions().contains(frame->action(entry.id))) << entry.text;
    EXPECT_FALSE(frame->action(CommandId::FileOpen)->icon().isNull());
}

// After five adds the list holds s4, s3, s2, s1 and s0 drops out; adding s2 again moves it to the
// front and removes its older entry, giving s2, s4, s3, s1.
TEST_F(ShellTest, RecentFilesKeepTheFourLatestMostRecentFirstAcrossRuns) {
    QStringList paths;
    for (int i = 0; i < 5; ++i) paths << QString::fromStdString(tmp.file("s" + std::to_string(i) + ".mza"));
    for (const QString& p : paths) app.recentFiles().add(p);
    app.recentFiles().add(paths[2]);  // opened again: to the top, listed once
    const QStringList expected = {paths[2], paths[4], paths[3], paths[1]};
    EXPECT_EQ(app.recentFiles().files(), expected);

    // The File menu lists them, numbered.
    ASSERT_GE(frame->recentFileActions().size(), 4);
    EXPECT_EQ(frame->recentFileActions()[0]->data().toString(), paths[2]);
    // "&1 " numbers the first menu entry and makes 1 its mnemonic.
    EXPECT_TRUE(frame->recentFileActions()[0]->text().startsWith("&1 "));

    // The next run reads the same list from the settings.
    DesignerApplication next(tmp.file("registry"));
    EXPECT_EQ(next.recentFiles().files(), expected);
}

TEST_F(ShellTest, ADroppedFileIsOpened) {
    const QString path = makeSystem("dropped.mza", {{kDeviceTypeK2210, "Hall"}});
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QSignalSpy finished(frame.get(), &CMainFrame::systemOpenFinished);

    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frame.get(), &enter);
    // The drop only arrives if the drag enter was accepted.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frame.get(), &drop);

    // A drop opens in the background, so the test waits for systemOpenFinished.
    ASSERT_TRUE(finished.wait(10000));
    ASSERT_NE(frame->system(), nullptr);
    EXPECT_EQ(frame->systemPath(), QFileInfo(path).absoluteFilePath());
    EXPECT_EQ(frame->workspaceModel().rowCount(), 1);
}

TEST_F(ShellTest, OpeningAnotherSystemFirstAsksAboutChangedDevices) {
    const QString first = makeSystem("first.mza", {{kDeviceTypeMZA1, "Lounge"}});
    const QString second = makeSystem("second.mza", {{kDeviceTypeK2210, "Hall"}});
    ASSERT_TRUE(frame->openSystem(first));
    DeviceWindow* window = frame->showDevice(0);
    ASSERT_NE(window, nullptr);
    auto setup = window->document().generalSetup();
    setup.unitId = 7;
    window->document().setGeneralSetup(setup);

    // Cancel keeps everything as it is.
    asker->answers = {QMessageBox::Cancel};
    EXPECT_FALSE(frame->openSystem(second));
    EXPECT_EQ(frame->systemPath(), QFileInfo(first).absoluteFilePath());
    ASSERT_EQ(asker->questions.size(), 1u);
    // The prompt names the changed device, and Cancel leaves the first system open.
    EXPECT_EQ(asker->questions[0], "Save changes to Lounge?");

    // Yes saves the device, then the other system opens.
    asker->answers = {QMessageBox::Yes};
    ASSERT_TRUE(frame->openSystem(second));
    EXPECT_EQ(frame->systemPath(), QFileInfo(second).absoluteFilePath());
    // The first system is reopened read-only to show that Yes stored unitId 7 before the switch.
    const model::SystemFile saved = model::SystemFile::open(first.toStdString(), {}, model::SystemFile::Access::ReadOnly);
    EXPECT_EQ(saved.openDevice(0).unitId, 7);
}

}  // namespace
}  // namespace kv::designer::test
