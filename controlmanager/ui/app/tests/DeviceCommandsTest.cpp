/*
 * Tests the main window's device commands: add, rename, duplicate, delete, import, close, save,
 * undo, memory check, job info, new system and starting the library editor. Each test opens a
 * system built by the fixture, then loads the scripted asker with the answers, names, device type,
 * file path or device index the command will ask for. It calls the command and checks the system
 * file's records together with the window state: device windows, workspace rows and title. The
 * asker keeps the questions and error ids it was shown, and scripted entries left unread stay in
 * their lists, so tests can check which prompts came up.
 */
#include "ShellFixture.h"

#include "designer/app/DesignerCommands.h"
#include "designer/app/DeviceWindow.h"
#include "designer/app/ShellMessages.h"
#include "designer/app/WorkspaceModel.h"
#include "model/SystemMessages.h"

#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QTest>

#include <filesystem>
#include <fstream>

namespace kv::designer::test {
namespace {

using model::kDeviceTypeK2210;
using model::kDeviceTypeMZA1;

// Fixture giving short access to the frame's commands and the open system's file; open builds
// "house.mza" from (type, name) pairs written in order, so the first pair lands in slot 0.
class DeviceCommandsTest : public ShellTest {
protected:
    DesignerCommands& commands() { return frame->commands(); }
    const model::SystemFile& file() { return frame->system()->file(); }
    void open(const std::vector<std::pair<int, std::string>>& devices) {
        ASSERT_TRUE(frame->openSystem(makeSystem("house.mza", devices)));
    }
};

// One device sits in slot 0, so the new keypad takes slot 1 and the duplicate takes slot 2;
// deleting slot 1 leaves slots 0 and 2, hence two workspace rows at the end.
TEST_F(DeviceCommandsTest, AddRenameDuplicateAndDeleteThroughTheCommands) {
    open({{kDeviceTypeMZA1, "Lounge"}});

    asker->deviceType = kDeviceTypeK2210;
    asker->names = {QString("Hall Keypad")};
    // The optional result holds the slot of the new device; it is empty when nothing was added.
    const auto added = commands().addNewDevice();
    ASSERT_EQ(added, 1);
    EXPECT_EQ(file().record(1).deviceType, std::uint32_t(kDeviceTypeK2210));
    EXPECT_EQ(file().record(1).deviceName, "Hall Keypad");
    ASSERT_NE(frame->deviceWindow(1), nullptr) << "the new device's window opens";
    EXPECT_EQ(frame->workspaceModel().rowCount(), 2);

    asker->names = {QString("Hall")};
    // A rename has to reach the record, the open window, the title suffix and the workspace row
    // all at once.
    ASSERT_TRUE(commands().renameDevice(1));
    EXPECT_EQ(file().record(1).deviceName, "Hall");
    EXPECT_EQ(frame->deviceWindow(1)->deviceName(), "Hall");
    EXPECT_TRUE(frame->windowTitle().endsWith(" - Hall"));
    EXPECT_EQ(frame->workspaceModel().index(1).data().toString(), "Hall");

    asker->names = {QString("Porch")};
    // The copy keeps the source's type, K2210, but takes the name the asker gives.
    const auto copy = commands().duplicateDevice(1);
    ASSERT_EQ(copy, 2);
    EXPECT_EQ(file().record(2).deviceType, std::uint32_t(kDeviceTypeK2210));
    EXPECT_EQ(file().record(2).deviceName, "Porch");

    // No keeps the device; Yes deletes it and closes its window.
    asker->answers = {QMessageBox::No, QMessageBox::Yes};
    // The first scripted answer, No, is read here, so the device stays in use; the second call
    // reads Yes.
    EXPECT_FALSE(commands().deleteDevice(1));
    EXPECT_TRUE(file().inUse(1));
    EXPECT_TRUE(commands().deleteDevice(1));
    EXPECT_FALSE(file().inUse(1));
    EXPECT_EQ(frame->deviceWindow(1), nullptr);
    ASSERT_EQ(asker->questions.size(), 2u);
    // The prompt quotes the current name, "Hall", which shows the rename reached the record the
    // delete reads.
    EXPECT_EQ(asker->questions[0],
              "This command will delete the entire device named:\n\nHall\n\nAre you sure?");
    EXPECT_EQ(frame->workspaceModel().rowCount(), 2);
    EXPECT_TRUE(asker->errors.empty());
}

// An empty name from the asker means the dialog was cancelled, and nothing is added.
TEST_F(DeviceCommandsTest, CancelledOrUnstorableNamesAddNothing) {
    open({});
    asker->deviceType = kDeviceTypeMZA1;
    asker->names = {std::nullopt};
    EXPECT_EQ(commands().addNewDevice(), std::nullopt);
    EXPECT_EQ(file().devicesInUse(), 0);

    // A character the file cannot hold is refused and the name asked again.
    asker->names = {QString::fromUtf8("Lounge \u4e2d"), QString("Lounge")};
    // The first name holds a character the file cannot store, so one error is shown and the name
    // is asked again; "Lounge" is accepted into slot 0, the first free slot of an empty system.
    EXPECT_EQ(commands().addNewDevice(), 0);
    EXPECT_EQ(asker->errors.size(), 1u);
    EXPECT_EQ(file().record(0).deviceName, "Lounge");
}

// Filling the system to kMaxDevicesInUse makes adding fail with kMsgCannotAddDevice before any
// name is asked, so the one scripted name stays unread.
TEST_F(DeviceCommandsTest, AFullSystemRefusesANewDeviceWithAMessage) {
    std::vector<std::pair<int, std::string>> devices;
    for (int i = 0; i < model::kMaxDevicesInUse; ++i) devices.emplace_back(kDeviceTypeK2210, "K" + std::to_string(i));
    open(devices);
    asker->deviceType = kDeviceTypeK2210;
    asker->names = {QString("One Too Many")};
    EXPECT_EQ(commands().addNewDevice(), std::nullopt);
    EXPECT_EQ(asker->errors, std::vector<int>{model::kMsgCannotAddDevice});
    EXPECT_EQ(file().devicesInUse(), model::kMaxDevicesInUse);
    EXPECT_EQ(asker->names.size(), 1u) << "no name is asked for a device that cannot be added";
}

TEST_F(DeviceCommandsTest, ImportCopiesADeviceOfAnotherSystem) {
    const QString other = makeSystem("other.mza", {{kDeviceTypeK2210, "Garage"}, {kDeviceTypeMZA1, "Studio"}});
    open({{kDeviceTypeMZA1, "Lounge"}});
    asker->systemFile = other;
    // Device 1 of "other.mza" is "Studio" of type MZA1, and it is copied into slot 1 of the open
    // system.
    asker->device = 1;
    ASSERT_EQ(commands().importDevice(), 1);
    EXPECT_EQ(file().record(1).deviceName, "Studio");
    EXPECT_EQ(file().record(1).deviceType, std::uint32_t(kDeviceTypeMZA1));
    EXPECT_NE(frame->deviceWindow(1), nullptr);

    // The open system itself is a source too.
    asker->systemFile = frame->systemPath();
    asker->device = 0;
    ASSERT_EQ(commands().importDevice(), 2);
    EXPECT_EQ(file().record(2).deviceName, "Lounge");
    EXPECT_TRUE(asker->errors.empty());
}

TEST_F(DeviceCommandsTest, ClosingAChangedDeviceAsksToSave) {
    open({{kDeviceTypeMZA1, "Lounge"}});
    // showDevice reopens slot 0's window after a close; changing unitId through the document must
    // mark the window modified, or closeDevice would not ask.
    auto edit = [&](int unitId) {
        DeviceWindow* w = frame->showDevice(0);
        auto setup = w->document().generalSetup();
        setup.unitId = unitId;
        w->document().setGeneralSetup(setup);
        EXPECT_TRUE(w->isWindowModified());
    };
    // Reads device 0 back from the system file, not from the window, so only saved edits show.
    auto storedUnit = [&] { return file().openDevice(0).unitId; };

    edit(3);
    asker->answers = {QMessageBox::Cancel};
    // Cancel keeps the window open and the edit unsaved.
    EXPECT_FALSE(commands().closeDevice(0));
    EXPECT_NE(frame->deviceWindow(0), nullptr);

    asker->answers = {QMessageBox::No};
    EXPECT_TRUE(commands().closeDevice(0));
    EXPECT_EQ(frame->deviceWindow(0), nullptr);
    EXPECT_EQ(storedUnit(), 0) << "No drops the edit";

    edit(4);
    asker->answers = {QMessageBox::Yes};
    EXPECT_TRUE(commands().closeDevice(0));
    EXPECT_EQ(storedUnit(), 4);

    // The window's own close button goes the same way, from the event loop.
    edit(5);
    asker->answers = {QMessageBox::Yes};
    frame->deviceWindow(0)->close();
    // close() runs the same save prompt from the event loop, so the test waits up to 5000 ms for
    // the window to leave the frame; the four questions are Cancel, No, Yes and this one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->deviceWindow(0) == nullptr; }, 5000));
    EXPECT_EQ(storedUnit(), 5);
    EXPECT_EQ(asker->questions.size(), 4u);
}

TEST_F(DeviceCommandsTest, SaveUndoAndMemoryUsageWorkOnTheActiveDevice) {
    open({{kDeviceTypeMZA1, "Lounge"}});
    DeviceWindow* w = frame->showDevice(0);
    auto setup = w->document().generalSetup();
    setup.unitId = 2;
    w->document().setGeneralSetup(setup);
    EXPECT_TRUE(frame->action(CommandId::EditUndo)->isEnabled());
    // Undoing the only change brings unitId back to 0, clears the modified mark and leaves nothing
    // to undo.
    EXPECT_TRUE(commands().undo());
    EXPECT_EQ(w->document().generalSetup().unitId, 0);
    EXPECT_FALSE(w->isWindowModified());
    EXPECT_FALSE(frame->action(CommandId::EditUndo)->isEnabled());

    setup.unitId = 6;
    w->document().setGeneralSetup(setup);
    // Saving through the menu action rather than the command object checks the action's wiring; a
    // positive lastSaved shows the save time was recorded.
    frame->action(CommandId::DeviceSave)->trigger();
    EXPECT_FALSE(w->document().modified());
    EXPECT_FALSE(w->isWindowModified());
    EXPECT_GT(file().record(0).lastSaved, 0);
    EXPECT_EQ(file().openDevice(0).unitId, 6);

    EXPECT_TRUE(commands().checkMemoryUsage(0));
    ASSERT_EQ(asker->memoryShown.size(), 1u);
    EXPECT_EQ(asker->memoryShown[0].first, "Lounge");
}

TEST_F(DeviceCommandsTest, JobInfoIsStoredInTheSystemFile) {
    const QString path = makeSystem("house.mza", {});
    ASSERT_TRUE(frame->openSystem(path));
    model::JobInfo info;
    info[model::JobField::CompanyName] = "Aurelle Installers";
    // The CRLF line break in the notes must come back unchanged after closing and reopening the
    // file read-only.
    info[model::JobField::Notes] = "Line one\r\nLine two";
    asker->jobInfo = info;
    ASSERT_TRUE(commands().editJobInfo());
    ASSERT_TRUE(frame->closeSystem());
    const auto reopened = model::SystemFile::open(path.toStdString(), {}, model::SystemFile::Access::ReadOnly);
    EXPECT_EQ(reopened.jobInfo(), info);
}

TEST_F(DeviceCommandsTest, NewSystemCreatesTheFileAndOpensIt) {
    // The asker returns a path without an extension, and the file that appears has ".mza" added.
    asker->systemFile = QString::fromStdString(tmp.file("fresh"));
    ASSERT_TRUE(commands().newSystem());
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(tmp.file("fresh.mza"))));
    EXPECT_EQ(frame->windowTitle(), "Aurelle Zadidad Uzadoda [fresh.mza]");
    EXPECT_EQ(frame->workspaceModel().rowCount(), 0);
}

TEST_F(DeviceCommandsTest, TheLibraryEditorStartsBesideTheProgramOrIsReported) {
    const std::string folder = tmp.file("bin");
    std::filesystem::create_directory(folder);
    const std::string marker = tmp.file("started");
    ASSERT_TRUE(app.setApplicationFolder(QString::fromStdString(folder)));

    // Not beside the program and not on the search path.
    const QByteArray path = qgetenv("PATH");
    // PATH is narrowed to the empty folder, so the editor is found neither beside the program nor
    // on the search path; the old value is put back after the second call.
    qputenv("PATH", QByteArray::fromStdString(folder));
    EXPECT_TRUE(commands().startLibraryEditor().isEmpty());
    EXPECT_EQ(asker->errors, std::vector<int>{kMsgLibraryEditorNotStarted});

    const std::string program = folder + "/codewell";
    // The script only creates the marker file, which proves it was started.
    std::ofstream(program) << "#!/bin/sh\n: > '" << marker << "'\n";
    // owner_all includes execute permission, which the script needs in order to run.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    EXPECT_EQ(commands().startLibraryEditor(), QString::fromStdString(program));
    qputenv("PATH", path);
    // The editor runs on its own, so the marker may appear later; the test waits up to 10 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(marker); }, 10000));
}

}  // namespace
}  // namespace kv::designer::test
