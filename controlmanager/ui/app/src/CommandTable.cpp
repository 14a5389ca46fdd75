/*
 * Holds the designer's fixed table of menu commands and the helpers that read it. Each entry gives
 * the command's id, its menu, its menu text with an ampersand mnemonic, its shortcut text, and a
 * prompt made of a status tip and an optional tool tip split by a newline, plus a presence rule.
 * The remaining entry fields are not read in this file. The helpers look entries up by id, name
 * the top-level menus, split a prompt into its two tips, decide from the kind of active window
 * whether a menu or command is shown, and parse the shortcut text into a key sequence.
 */
#include "designer/app/CommandTable.h"

#include <QCoreApplication>

#include <stdexcept>

namespace kv::designer {

namespace {

// The items without a prompt of their own in the designer's tables carry the
// usual wording of such items.
const CommandEntry kCommands[] = {
    {CommandId::FileNew, Menu::File, "&New", "Ctrl+N", "Create a new system file\nNew System",
     Presence::Always, false, "new"},
    {CommandId::FileOpen, Menu::File, "&Open...", "Ctrl+O", "Open an existing document\nOpen",
     Presence::Always, false, "open"},
    {CommandId::FileSaveAll, Menu::File, "Save &All Devices", "",
     "Save all currently open devices to disk\nSave All Devices", Presence::Always, true, "saveall"},
    {CommandId::FileCloseSystem, Menu::File, "&Close System", "",
     "Close the currently open system file.\nClose System", Presence::Always, false, ""},
    {CommandId::FileJobInfo, Menu::File, "&Job Info...", "", "Edit information about this document\nJob Info",
     Presence::Always, true, "jobinfo"},
    {CommandId::FileConfigurationReport, Menu::File, "System Configuration &Report...", "",
     "Generate a report showing the current system configuration\nSystem Configuration Report", Presence::Always,
     false, ""},
    {CommandId::FileExit, Menu::File, "E&xit", "", "Quit the program; asks to save changed devices\nExit",
     Presence::Always, true, ""},

    {CommandId::EditUndo, Menu::Edit, "&Undo", "Ctrl+Z", "Undo the last change\nUndo", Presence::DeviceWindow,
     false, ""},
    {CommandId::EditCut, Menu::Edit, "Cu&t", "Ctrl+X", "Cut the selection and put it on the clipboard\nCut",
     Presence::DeviceWindow, true, "cut"},
    {CommandId::EditCopy, Menu::Edit, "&Copy", "Ctrl+C", "Copy the selection and put it on the clipboard\nCopy",
     Presence::DeviceWindow, false, "copy"},
    {CommandId::EditPaste, Menu::Edit, "&Paste", "Ctrl+V", "Insert the clipboard contents\nPaste",
     Presence::DeviceWindow, false, "paste"},
    {CommandId::EditCopyKeypad, Menu::Edit, "Copy &Keypad", "", "Copy this entire keypad to the clipboard",
     Presence::DeviceWindow, false, ""},
    {CommandId::EditDelete, Menu::Edit, "&Delete", "Del",
     "Delete the selected button(s)\nDelete Selected Buttons", Presence::DeviceWindow, true, ""},
    {CommandId::EditRemoveSelection, Menu::Edit, "&Remove Selection", "Ctrl+D",
     "Remove the selection from all buttons\nRemove Selection", Presence::DeviceWindow, false, ""},

    {CommandId::DeviceAddNew, Menu::Device, "Add &New", "", "Add a new device to the current system\nAdd Device",
     Presence::Always, false, "adddevice"},
    {CommandId::DeviceImport, Menu::Device, "&Import...", "",
     "Copy a device from another system file into the current system\nImport Device", Presence::Always, false, ""},
    {CommandId::DeviceDelete, Menu::Device, "&Delete", "",
     "Remove the current device from the current system file\nDelete Current Device", Presence::Always, false, ""},
    {CommandId::DeviceRename, Menu::Device, "&Rename...", "",
     "Change the name of the current device\nRename Current Device", Presence::Always, false, ""},
    {CommandId::DeviceDuplicate, Menu::Device, "D&uplicate...", "",
     "Make a copy of the currently open device with a new name\nSave As", Presence::Always, false, ""},
    {CommandId::DeviceClose, Menu::Device, "&Close", "", "Close the active device window\nClose Current Device",
     Presence::Always, true, ""},
    {CommandId::DeviceSave, Menu::Device, "&Save", "Ctrl+S", "Save changes to the current device\nSave Current Device",
     Presence::Always, false, "save"},
    {CommandId::DeviceCheckMemory, Menu::Device, "Check &Memory Usage...", "F9",
     "Report on memory used by current file\nCheck Memory Usage", Presence::Always, true, "memory"},
    {CommandId::DeviceGeneralSetup, Menu::Device, "&General Setup...", "",
     "Configure settings that affect the entire unit\nGeneral Setup", Presence::DeviceWindow, true, ""},
    {CommandId::DeviceTunerSetup, Menu::Device, "&Tuner Setup...", "",
     "Configure tuner settings and presets\nTuner Setup", Presence::ControllerWindow, false, ""},
    {CommandId::DeviceZoneSetup, Menu::Device, "&Zone Setup...", "", "Configure settings for each zone\nZone Setup",
     Presence::DeviceWindow, false, ""},
    {CommandId::DeviceSourceSetup, Menu::Device, "S&ource Setup...", "",
     "Configure settings for each source\nSource Setup", Presence::DeviceWindow, false, ""},

    {CommandId::CommFirmwareVersion, Menu::Communications, "Get &Firmware Version...", "",
     "Display firmware version information.\nGet Firmware Version", Presence::Always, false, ""},
    {CommandId::CommUpdateFirmware, Menu::Communications, "&Update Firmware...", "",
     "Send new firmware image to device\nUpdate Firmware", Presence::Always, false, ""},
    {CommandId::CommReceive, Menu::Communications, "&Receive From Device...", "Ctrl+R",
     "Get file from device\nReceive File", Presence::Always, true, "receive"},
    {CommandId::CommSend, Menu::Communications, "&Send To Device...", "Ctrl+T", "Send file to device\nSend File",
     Presence::Always, false, "send"},
    // The devices of the system with their "Up To Date" status, each sent
    // with one click: the list the program keeps for a whole house.
    {CommandId::CommDownloadList, Menu::Communications, "&Download List...", "",
     "List the devices of this system that need updating and send them\nDownload List", Presence::Always, true,
     ""},

    {CommandId::LibraryEditor, Menu::Library, "ZO Redurad &Avozare", "",
     "Switch to ZO Redurad Avozare tool\nZO Redurad Avozare", Presence::Always, false, "library"},

    {CommandId::WindowCascade, Menu::Window, "&Cascade", "", "Arrange windows so they overlap\nCascade Windows",
     Presence::Always, false, ""},
    {CommandId::WindowArrangeIcons, Menu::Window, "&Arrange Icons", "",
     "Arrange minimised windows at the bottom of the window\nArrange Icons", Presence::Always, false, ""},

    {CommandId::HelpTopics, Menu::Help, "&Help Topics", "F1", "List the help topics\nHelp Topics",
     Presence::Always, false, ""},
    {CommandId::HelpWhatsThis, Menu::Help, "What's &This?", "Shift+F1",
     "Show help for the buttons, menus and windows clicked next\nWhat's This", Presence::Always, false, "whatsthis"},
    {CommandId::HelpAbout, Menu::Help, "&About...", "",
     "Show the program's version and the computer's memory and disk space\nAbout", Presence::Always, true, "about"},
};

}  // namespace

// The whole array in its written order, so a caller walking it meets the commands menu by menu, as
// they are listed.
std::span<const CommandEntry> commandTable() { return kCommands; }

// A linear scan that returns the first entry with the id, so with a duplicate id the later entry
// is never reached.
const CommandEntry& commandEntry(CommandId id) {
    for (const auto& entry : kCommands)
        if (entry.id == id) return entry;
    // A missing id is a programming mistake rather than bad input, hence a logic_error instead of
    // an empty result.
    throw std::logic_error("a command without an entry in the command table");
}

QString menuTitle(Menu menu) {
    switch (menu) {
    case Menu::File: return QStringLiteral("&File");
    case Menu::Edit: return QStringLiteral("&Edit");
    case Menu::Device: return QStringLiteral("&Device");
    case Menu::Communications: return QStringLiteral("&Communications");
    case Menu::Library: return QStringLiteral("&Library");
    case Menu::Window: return QStringLiteral("&Window");
    case Menu::Help: return QStringLiteral("&Help");
    }
    // Reached only for a value outside the listed enumerators, such as an integer cast to Menu; it
    // gives an empty title.
    return {};
}

// The status tip is the text before the first newline. For "Undo the last change\nUndo" that is
// "Undo the last change"; a prompt without a newline, such as the Copy Keypad one, is returned
// whole.
QString statusTipOf(const char* prompt) {
    const QString p = QString::fromUtf8(prompt);
    return p.section(QLatin1Char('\n'), 0, 0);
}

QString toolTipOf(const char* prompt, const char* text) {
    const QString p = QString::fromUtf8(prompt);
    const int newline = p.indexOf(QLatin1Char('\n'));
    // The tool tip is everything after the first newline, "Undo" in the example above; a prompt
    // ending in a newline gives an empty tool tip.
    if (newline >= 0) return p.mid(newline + 1);
    // No tool tip of its own: the menu text without its mnemonic marker.
    return QString::fromUtf8(text).remove(QLatin1Char('&')).remove(QStringLiteral("..."));
}

// Only the Edit menu depends on the window: it is hidden while no device window is active, and
// every other menu is always shown.
bool menuPresent(Menu menu, ActiveWindow active) { return menu != Menu::Edit || active != ActiveWindow::None; }

bool commandPresent(const CommandEntry& entry, ActiveWindow active) {
    // The menu rule comes first, so an Edit entry marked Always would still be hidden when no
    // window is active.
    if (!menuPresent(entry.menu, active)) return false;
    switch (entry.presence) {
    case Presence::Always: return true;
    case Presence::DeviceWindow: return active != ActiveWindow::None;
    // DeviceWindow accepts any active kind except None, while ControllerWindow accepts only
    // Controller; Tuner Setup is the one entry using it.
    case Presence::ControllerWindow: return active == ActiveWindow::Controller;
    }
    // Only for a presence value outside the enumerators; such a command is hidden.
    return false;
}

QKeySequence shortcutOf(const CommandEntry& entry) {
    // PortableText reads the English key names written in the table, such as "Ctrl+N" or
    // "Shift+F1". An empty shortcut string gives an empty sequence, meaning no shortcut.
    return QKeySequence::fromString(QString::fromUtf8(entry.shortcut), QKeySequence::PortableText);
}

}  // namespace kv::designer
