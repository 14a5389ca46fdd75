// What the designer's commands do: File (new, open, save all, close system,
// job info), Device (add new, import, delete, rename, duplicate, close, save,
// check memory usage), Edit (undo), Library (start the library editor) and
// Help (help topics, what's this, about). The Edit menu's clipboard commands
// and Delete are designer/app/ClipboardCommands.h.
//
// Every question, name and choice goes through the main window's Asker
// (designer/app/Asker.h); every failure of the core (kv::MessageError) is
// shown through it and leaves the system as it was. A command returns what
// it achieved (a slot, true) so tests see the outcome without reading
// widgets.
//
// Threads: the interface thread only.
#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace kv::designer {

class CMainFrame;

class DesignerCommands : public QObject {
    Q_OBJECT
public:
    explicit DesignerCommands(CMainFrame& frame);

    // ---- File ----
    // Asks for a new file's place, makes an empty system there and opens it.
    bool newSystem();
    // Asks for a system file and opens it.
    bool openSystem();
    bool saveAllDevices();
    bool editJobInfo();

    // ---- Device ----
    // The slot of the added, imported or duplicated device, whose window is
    // then open; nullopt when nothing was added.
    std::optional<int> addNewDevice();
    std::optional<int> importDevice();
    std::optional<int> duplicateDevice(int slot);
    bool deleteDevice(int slot);
    bool renameDevice(int slot);
    // Closes the slot's window and document; a changed device is saved first
    // when the user says so. False when the user cancelled or the save failed.
    bool closeDevice(int slot);
    bool saveDevice(int slot);
    bool checkMemoryUsage(int slot);

    // ---- Edit ----
    bool undo();

    // ---- Library ----
    // Starts the library editor without waiting for it: "codewell" beside
    // this program, else the one found on PATH. The program started, or an
    // empty text when it could not be started (shown).
    QString startLibraryEditor();

    // ---- Help ----
    void helpTopics();
    void whatsThis();
    // The About box; engineering mode may come on when it closes.
    void about();

private:
    // A name typed in a name dialog, in the files' encoding; nullopt on
    // Cancel or when it cannot be stored (shown).
    std::optional<std::string> askDeviceName(const QString& caption, const QString& prompt, const QString& initial);
    bool refusedSilently(int deviceType);

    CMainFrame& frame_;
};

}  // namespace kv::designer
