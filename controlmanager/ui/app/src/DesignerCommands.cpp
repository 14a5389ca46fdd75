/*
 * Carries out the designer's menu commands for the main frame. Each handler takes the open system
 * from frame_, asks the user through frame_.asker(), and calls the system document. A MessageError
 * becomes an error box, and the handler then returns false or an empty optional. A true result or
 * a slot number means the command took effect, so the caller can tell a cancelled or failed
 * command from a completed one. Handlers that add a device end by showing the new device's window.
 */
#include "designer/app/DesignerCommands.h"


#include "base/Cp1252.h"
#include "compiler/Transfer.h"
#include "designer/app/AboutBox.h"
#include "designer/app/Asker.h"
#include "designer/app/DesignerApplication.h"
#include "designer/app/DeviceWindow.h"
#include "designer/app/HelpWindow.h"
#include "designer/app/MainFrame.h"
#include "designer/app/ShellMessages.h"
#include "model/SystemMessages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QWhatsThis>

namespace kv::designer {

namespace {

// Looked up first in the application folder, then on the search path.
constexpr const char* kLibraryEditorProgram = "codewell";

// Converts a path to the local file-name encoding for the model's std::string interfaces.
std::string encoded(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

// Parented to the frame, so it is deleted with it; frame_ is a reference to that same frame.
DesignerCommands::DesignerCommands(CMainFrame& frame) : QObject(&frame), frame_(frame) {}

// ---- File ------------------------------------------------------------------------------------

bool DesignerCommands::newSystem() {
    // A system lives in its file from the start: its devices are written
    // into it as they are added.
    const auto path = frame_.asker().chooseSystemToCreate(QStringLiteral("New System"), frame_.application().lastFolder());
    // Cancel in the file chooser creates nothing.
    if (!path) return false;
    QString file = *path;
    // A suffix is added only when there is none: "house" becomes "house.mza", and "house.bak" is
    // kept as it is.
    if (QFileInfo(file).suffix().isEmpty()) file += QStringLiteral(".mza");
    // The current system is closed before anything is created. If the user cancels that close, for
    // example at a save question, nothing changes.
    if (!frame_.closeSystem()) return false;
    try {
        // If creation throws, the previous system has already been closed, so no system is left
        // open.
        model::SystemFile created = model::SystemFile::create(encoded(file));
        frame_.attachSystem(std::move(created), file);
    } catch (const MessageError& e) {
        frame_.asker().showError(e);
        return false;
    }
    // Only a system that was really created goes into the recent list and sets the last folder.
    frame_.application().rememberOpened(file);
    return true;
}

bool DesignerCommands::openSystem() {
    const auto path = frame_.asker().chooseSystemToOpen(QStringLiteral("Open"), frame_.application().lastFolder());
    // Returns false both for Cancel and for a failed open.
    return path && frame_.openSystem(*path);
}

bool DesignerCommands::saveAllDevices() {
    model::SystemDocument* system = frame_.system();
    // With no system open, the command does nothing and shows no message.
    if (!system) return false;
    try {
        system->saveAllDevices();
        return true;
    } catch (const MessageError& e) {
        frame_.asker().showError(e);
        return false;
    }
}

bool DesignerCommands::editJobInfo() {
    model::SystemDocument* system = frame_.system();
    if (!system) return false;
    const auto edited = frame_.asker().editJobInfo(system->file().jobInfo());
    // A cancelled dialog, or one whose info is unchanged, writes nothing and reports false.
    if (!edited || *edited == system->file().jobInfo()) return false;
    try {
        system->saveJobInfo(*edited);
        return true;
    } catch (const MessageError& e) {
        frame_.asker().showError(e);
        return false;
    }
}

// ---- Device ----------------------------------------------------------------------------------

std::optional<std::string> DesignerCommands::askDeviceName(const QString& caption, const QString& prompt,
                                                           const QString& initial) {
    // Loops until Cancel or until a name that is non-empty after trimming converts to the file's
    // character set; "  Den  " is stored as "Den". After an error the dialog opens again with the
    // initial text, not the text that was typed.
    for (;;) {
        const auto name = frame_.asker().askName(caption, prompt, initial, int(model::kDeviceNameInputMax));
        if (!name) return std::nullopt;
        try {
            const QString trimmed = name->trimmed();
            if (trimmed.isEmpty()) continue;  // the dialog stays until a name or Cancel
            return toStored(trimmed, "device name");
        } catch (const MessageError& e) {
            // A character the file cannot hold: say so and ask again.
            frame_.asker().showError(e);
        }
    }
}

// Needs an open system, because it dereferences it without checking. Returns true after showing
// the error when the type cannot be added, and false when the type fits.
bool DesignerCommands::refusedSilently(int deviceType) {
    model::SystemDocument* system = frame_.system();
    if (system->file().isCompatible(deviceType)) return false;
    // A system that cannot take the device (25 devices, or a second system
    // controller): say so rather than do nothing.
    frame_.asker().showError(model::systemError(model::kMsgCannotAddDevice));
    return true;
}

std::optional<int> DesignerCommands::addNewDevice() {
    model::SystemDocument* system = frame_.system();
    if (!system) return std::nullopt;
    const auto type = frame_.asker().chooseDeviceType();
    if (!type) return std::nullopt;
    const std::string folder = encoded(frame_.application().applicationFolder());
    try {
        int slot = -1;
        // With a template for this type in the application folder, the device is added from the
        // template, with no name prompt and no compatibility check here. Otherwise the type is
        // checked, a name is asked for, and a blank device is added.
        if (!folder.empty() && model::templateDevice(*type, folder)) {
            // The template's device, under its own name.
            slot = system->addNewDevice(*type, {}, folder);
        } else {
            if (refusedSilently(*type)) return std::nullopt;
            const auto name = askDeviceName(QStringLiteral("Create New Device"),
                                            QStringLiteral("Enter a name for the new device:"), {});
            if (!name) return std::nullopt;
            slot = system->addNewDevice(*type, *name, {});
        }
        frame_.showDevice(slot);
        return slot;
    } catch (const MessageError& e) {
        frame_.asker().showError(e);
        return std::nullopt;
    }
}

std::optional<int> DesignerCommands::importDevice() {
    model::SystemDocument* system = frame_.system();
    if (!system) return std::nullopt;
    const auto path =
        frame_.asker().chooseSystemToOpen(QStringLiteral("Import Device"), frame_.application().lastFolder());
    if (!path) return std::nullopt;
    try {
        // The open system holds its file exclusively: a device of its own is
        // chosen from it directly.
        const bool self = QFileInfo(*path).canonicalFilePath() == QFileInfo(frame_.systemPath()).canonicalFilePath();
        std::optional<model::SystemFile> other;
        // Another file is opened read-only and stays open in the optional until the copy below has
        // been made.
        if (!self) other.emplace(model::SystemFile::open(encoded(*path), {}, model::SystemFile::Access::ReadOnly));
        const model::SystemFile& source = self ? system->file() : *other;
        // A file with no devices gets a message naming the file, and no device chooser is shown.
        if (source.devicesInUse() == 0) {
            frame_.asker().showError(shellError(kMsgNoDeviceToImport, {encoded(QFileInfo(*path).fileName())}));
            return std::nullopt;
        }
        const auto sourceSlot = frame_.asker().chooseDevice(QStringLiteral("Import Device"), source);
        if (!sourceSlot) return std::nullopt;
        // Compatibility is checked against the chosen device's own type, after the choice.
        if (!system->file().isCompatible(int(source.record(*sourceSlot).deviceType))) {
            frame_.asker().showError(model::systemError(model::kMsgCannotAddDevice));
            return std::nullopt;
        }
        const int slot = self ? system->addCopyOf(source, *sourceSlot) : system->addCopyOf(*other, *sourceSlot);
        // The last folder moves to the source file's folder only after a successful import.
        frame_.application().setLastFolder(QFileInfo(*path).absolutePath());
        frame_.showDevice(slot);
        return slot;
    } catch (const MessageError& e) {
        frame_.asker().showError(e);
        return std::nullopt;
    }
}

std::optional<int> DesignerCommands::duplicateDevice(int slot) {
    model::SystemDocument* system = frame_.system();
    // The slot must hold a device. The copy's name prompt starts empty.
    if (!system || !system->file().inUse(slot)) return std::nullopt;
    const auto name =
        askDeviceName(QStringLiteral("Duplicate Device"), QStringLiteral("Enter a name for the new device:"), {});
    if (!name) return std::nullopt;
    try {
        const int copy = system->duplicateDevice(slot, *name);
        frame_.showDevice(copy);
        return copy;
    } catch (const MessageError& e) {
        frame_.asker().showError(e);
        return std::nullopt;
    }
}

bool DesignerCommands::deleteDevice(int slot) {
    model::SystemDocument* system = frame_.system();
    if (!system || !system->file().inUse(slot)) return false;
    // The name is read before deletion because the confirmation question shows it.
    const std::string name = system->file().record(slot).deviceName;
    const QString question = fromStored(model::systemMessage(model::kMsgConfirmDeleteDevice, name));
    if (frame_.asker().question(applicationTitle(), question, QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes)
        return false;
    try {
        system->deleteDevice(slot);
        return true;
    } catch (const MessageError& e) {
        frame_.asker().showError(e);
        return false;
    }
}

bool DesignerCommands::renameDevice(int slot) {
    model::SystemDocument* system = frame_.system();
    if (!system || !system->file().inUse(slot)) return false;
    const QString current = fromStored(system->file().record(slot).deviceName);
    const auto name =
        askDeviceName(QStringLiteral("Rename Device"), QStringLiteral("Enter a new name for the device:"), current);
    // The comparison uses the stored form, so retyping the current name, or the name with extra
    // spaces, writes nothing and returns false.
    if (!name || *name == system->file().record(slot).deviceName) return false;
    try {
        system->renameDevice(slot, *name);
        return true;
    } catch (const MessageError& e) {
        frame_.asker().showError(e);
        return false;
    }
}

bool DesignerCommands::closeDevice(int slot) {
    model::SystemDocument* system = frame_.system();
    if (!system) return false;
    model::DeviceDocument* document = system->openedDevice(slot);
    // A device that is not open counts as closed, so the result is true.
    if (!document) return true;
    if (document->modified()) {
        const std::string& name = system->file().record(slot).deviceName;
        const auto answer = frame_.asker().question(applicationTitle(), designerText(kMsgSaveChanges, {name}),
                                                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // Cancel, or a Yes whose save fails, keeps the window open and returns false. No closes
        // the device without saving.
        if (answer == QMessageBox::Cancel) return false;
        if (answer == QMessageBox::Yes && !saveDevice(slot)) return false;
    }
    system->closeDevice(slot);
    return true;
}

bool DesignerCommands::saveDevice(int slot) {
    model::SystemDocument* system = frame_.system();
    // Only an opened device can be saved; a stored device with no open document gives false.
    if (!system || !system->openedDevice(slot)) return false;
    try {
        system->saveDevice(slot);
        return true;
    } catch (const MessageError& e) {
        frame_.asker().showError(e);
        return false;
    }
}

bool DesignerCommands::checkMemoryUsage(int slot) {
    model::SystemDocument* system = frame_.system();
    if (!system || !system->file().inUse(slot)) return false;
    try {
        // The open program, unsaved edits included; else the stored one.
        const model::DeviceDocument* open = system->openedDevice(slot);
        // The device is copied, either from the open document or from the file, so the count does
        // not change what is being edited.
        const model::DeviceData device = open ? open->device() : system->file().openDevice(slot);
        const compiler::MemoryUsage usage = compiler::GetMemoryUsage(device);
        frame_.asker().showMemoryUsage(fromStored(system->file().record(slot).deviceName), device.modelName, usage);
        // False means either the program does not fit or the check failed with an error.
        return usage.fits;
    } catch (const MessageError& e) {
        frame_.asker().showError(e);
        return false;
    }
}

// ---- Edit -------------------------------------------------------------------------------------

bool DesignerCommands::undo() {
    DeviceWindow* window = frame_.activeDeviceWindow();
    // False when no device window is active or when the document has nothing to undo.
    return window && window->document().undo();
}

// ---- Library ----------------------------------------------------------------------------------

QString DesignerCommands::startLibraryEditor() {
    const QString name = QString::fromUtf8(kLibraryEditorProgram);
    QString program;
    const QString folder = frame_.application().applicationFolder();
    if (!folder.isEmpty()) {
        const QFileInfo beside(QDir(folder).filePath(name));
        // A file beside the program is used only if it is a regular executable file.
        if (beside.isFile() && beside.isExecutable()) program = beside.absoluteFilePath();
    }
    if (program.isEmpty()) program = QStandardPaths::findExecutable(name);
    if (program.isEmpty()) {
        frame_.asker().showError(shellError(kMsgLibraryEditorNotStarted, {name.toStdString()},
                                            "it is neither beside this program nor on the search path"));
        return {};
    }
    // Started on its own: this program never waits for it.
    if (!QProcess::startDetached(program, {}, QDir::homePath())) {
        frame_.asker().showError(shellError(kMsgLibraryEditorNotStarted, {encoded(program)}, "it could not be run"));
        return {};
    }
    return program;
}

// ---- Help -------------------------------------------------------------------------------------

void DesignerCommands::helpTopics() { HelpWindow::showHelp(&frame_); }

// The next click on a button, menu or window shows its help instead of acting.
void DesignerCommands::whatsThis() { QWhatsThis::enterWhatsThisMode(); }

void DesignerCommands::about() {
    AboutBox box(frame_.application(), &frame_);
    // Modal: this call returns only when the box is closed.
    box.exec();
}

}  // namespace kv::designer
