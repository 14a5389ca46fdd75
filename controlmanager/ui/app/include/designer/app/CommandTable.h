// The commands of the designer's main window as data: for each one its menu,
// its text with the mnemonic, its shortcut, its prompt (the status-bar text,
// then the tool tip after a newline) and when it is offered.
//
// The menu set follows the active window: without a device window there is no
// Edit menu and no device setup item; a keypad window has no Tuner Setup.
// A command that is present may still be disabled (no system open, no
// device chosen); that is the window's business, not this table's.
//
// Threads: the table is constant; it may be read from any thread.
#pragma once

#include <QKeySequence>
#include <QString>

#include <span>

namespace kv::designer {

enum class CommandId {
    FileNew, FileOpen, FileSaveAll, FileCloseSystem, FileJobInfo, FileConfigurationReport, FileExit,
    DeviceAddNew, DeviceImport, DeviceDelete, DeviceRename, DeviceDuplicate, DeviceClose, DeviceSave,
    DeviceCheckMemory, DeviceGeneralSetup, DeviceTunerSetup, DeviceZoneSetup, DeviceSourceSetup,
    EditUndo, EditCut, EditCopy, EditPaste, EditCopyKeypad, EditDelete, EditRemoveSelection,
    CommFirmwareVersion, CommUpdateFirmware, CommReceive, CommSend, CommDownloadList,
    LibraryEditor,
    WindowCascade, WindowArrangeIcons,
    HelpTopics, HelpWhatsThis, HelpAbout,
};

enum class Menu { File, Edit, Device, Communications, Library, Window, Help };

// The kind of the active child window.
enum class ActiveWindow { None, Controller, Keypad };

// When a present command is on the menu at all.
enum class Presence {
    Always,
    DeviceWindow,     // only while a device window is active
    ControllerWindow, // only while a controller's window is active
};

struct CommandEntry {
    CommandId id;
    Menu menu;
    const char* text;      // with '&' before the mnemonic
    const char* shortcut;  // portable text form ("Ctrl+N"), "" for none
    const char* prompt;    // "status text\ntool tip"; "" for the framework's own
    Presence presence;
    bool separatorBefore;
    const char* icon;      // resource name of the tool-bar icon, "" for none
};

std::span<const CommandEntry> commandTable();
const CommandEntry& commandEntry(CommandId id);

QString menuTitle(Menu menu);

// The status-bar prompt and the tool tip of a prompt text.
QString statusTipOf(const char* prompt);
QString toolTipOf(const char* prompt, const char* text);

bool menuPresent(Menu menu, ActiveWindow active);
bool commandPresent(const CommandEntry& entry, ActiveWindow active);

// The shortcut of a command.
QKeySequence shortcutOf(const CommandEntry& entry);

}  // namespace kv::designer
