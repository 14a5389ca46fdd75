/*
 * Describes every menu command in one table: its menu, text, shortcut, two-part prompt, two flags
 * and icon name. It derives from that table what the main window needs: menu titles, which menus
 * and commands are present with or without an open library, status and tool tips, and shortcuts.
 * The main window creates its actions and menus by walking the table in order, so a new command
 * needs a row here. Each prompt holds the status-bar text, a newline, then the short tool-tip
 * text.
 */
#include "codewell/app/CommandTable.h"

#include <stdexcept>

namespace kv::codewell {

namespace {

// Items the program gives no prompt of its own carry the usual wording of
// such items. Toolbar and Status Bar are listed once, under View; the
// window shows the same actions under Window while a library is open.
const CommandEntry kCommands[] = {
    {CommandId::FileNew, Menu::File, "&New", "", "Create a new library\nNew", true, false, "new"},
    {CommandId::FileOpen, Menu::File, "&Open...", "Ctrl+O", "Open an existing library\nOpen", true, false, "open"},
    {CommandId::FileClose, Menu::File, "&Close", "", "Close the active document\nClose", false, false, ""},
    {CommandId::FileSaveAs, Menu::File, "Save &As...", "", "Save the active document with a new name\nSave As",
     false, true, "saveas"},
    {CommandId::FilePrint, Menu::File, "&Print...", "Ctrl+P", "Print the active document\nPrint", false, true,
     "print"},
    {CommandId::FilePrintPreview, Menu::File, "Print Pre&view", "", "Display full pages\nPrint Preview", false, false,
     ""},
    {CommandId::FilePrintSetup, Menu::File, "P&rint Setup...", "",
     "Change the printer and printing options\nPrint Setup", true, false, ""},
    {CommandId::FileExit, Menu::File, "E&xit", "", "Quit the application; the open libraries are closed\nExit", true,
     true, ""},

    {CommandId::RemoteNew, Menu::Remote, "&New...", "Ctrl+N",
     "Create a new remote in the current library...\nNew Remote", false, false, "newremote"},
    {CommandId::RemoteDuplicate, Menu::Remote, "&Duplicate...", "Ctrl+D",
     "Place another copy of the current remote into the library\nDuplicate Remote", false, false, "duplicate"},
    {CommandId::RemoteRename, Menu::Remote, "&Rename...", "Ctrl+R",
     "Change the manufacturer, type, and/or model of the current remote\nRename Remote", false, false, ""},
    {CommandId::RemoteDelete, Menu::Remote, "De&lete", "", "Remove the current remote from the library\nDelete Remote",
     false, false, "delete"},
    {CommandId::RemoteImport, Menu::Remote, "&Import...", "Ctrl+I",
     "Copy the remotes from another library into this one\nImport", false, true, "import"},
    {CommandId::RemoteExport, Menu::Remote, "&Export...", "Ctrl+E",
     "Place selected remotes into a new library\nExport", false, false, "export"},
    {CommandId::RemoteImportFile, Menu::Remote, "Import from &File...", "",
     "Copy remotes from a Pronto or lircd.conf file into this library\nImport from File", false, false, ""},
    {CommandId::RemoteExportFile, Menu::Remote, "Ex&port to File...", "",
     "Write selected remotes to a Pronto or lircd.conf file\nExport to File", false, false, ""},
    {CommandId::RemoteImportInternet, Menu::Remote, "Import from In&ternet...", "Ctrl+M",
     "Download new remotes from the Internet\nImport from Internet", false, true, ""},
    {CommandId::RemoteExportInternet, Menu::Remote, "Export to Inte&rnet...", "Ctrl+T",
     "Submit selected remotes to the Internet library\nExport to Internet", false, false, ""},

    {CommandId::OptionsSetComPort, Menu::Options, "Set &COM Port...", "",
     "Select COM port used for serial communications\nSet COM Port", false, false, ""},
    {CommandId::OptionsCompact, Menu::Options, "Compact &Library", "",
     "Remove wasted space in the current library\nCompact Library", false, false, ""},

    {CommandId::ViewToolbar, Menu::View, "&Toolbar", "", "Show or hide the toolbar\nToggle Toolbar", true, false, ""},
    {CommandId::ViewStatusBar, Menu::View, "&Status Bar", "", "Show or hide the status bar\nToggle Status Bar", true,
     false, ""},

    {CommandId::WindowCascade, Menu::Window, "&Cascade", "", "Arrange windows so they overlap\nCascade Windows",
     false, true, ""},
    {CommandId::WindowTile, Menu::Window, "&Tile", "", "Arrange windows as non-overlapping tiles\nTile Windows",
     false, false, ""},
    {CommandId::WindowArrangeIcons, Menu::Window, "&Arrange Icons", "",
     "Arrange minimised windows at the bottom of the window\nArrange Icons", false, false, ""},

    {CommandId::HelpTopics, Menu::Help, "&Help Topics", "F1", "List the help topics\nHelp Topics", true, false, ""},
    {CommandId::HelpWhatsThis, Menu::Help, "What's &This?", "Shift+F1",
     "Show help for the buttons, menus and windows clicked next\nWhat's This", true, false, "whatsthis"},
    {CommandId::HelpAbout, Menu::Help, "&About ZO Redurad Avozare...", "",
     "Show the program's version and the computer's memory and disk space\nAbout", true, true, "about"},
};

}  // namespace

// The span covers the whole static array in table order, which is also the order of the items
// within each menu.
std::span<const CommandEntry> commandTable() { return kCommands; }

const CommandEntry& commandEntry(CommandId id) {
    for (const auto& entry : kCommands)
        if (entry.id == id) return entry;
    // Every CommandId the window uses must have a row; a missing one throws logic_error instead of
    // returning some other entry.
    throw std::logic_error("a command without an entry in the command table");
}

QString menuTitle(Menu menu) {
    switch (menu) {
    case Menu::File: return QStringLiteral("&File");
    case Menu::Remote: return QStringLiteral("&Remote");
    case Menu::Options: return QStringLiteral("&Options");
    case Menu::View: return QStringLiteral("&View");
    case Menu::Window: return QStringLiteral("&Window");
    case Menu::Help: return QStringLiteral("&Help");
    }
    // Reached only for a value outside the enumeration, which gets an empty title.
    return {};
}

bool menuPresent(Menu menu, bool libraryOpen) {
    switch (menu) {
    case Menu::File:
    case Menu::Help: return true;
    // View is shown only with no library open; with one open, its two items are reached under
    // Window instead.
    case Menu::View: return !libraryOpen;
    case Menu::Remote:
    case Menu::Options:
    case Menu::Window: return libraryOpen;
    }
    // An out-of-range menu is never shown.
    return false;
}

bool commandPresent(const CommandEntry& entry, bool libraryOpen) {
    // The View actions are also inserted into the Window menu, so they stay present, and whichever
    // of their two menus is visible shows them.
    if (entry.menu == Menu::View) return true;  // under View or under Window
    // A command is shown when its menu is and, with no library open, only if its entry allows
    // that. For example, with no library, New on the File menu shows and Close does not.
    return menuPresent(entry.menu, libraryOpen) && (libraryOpen || entry.withoutLibrary);
}

// Takes the part before the first newline: "Open an existing library\nOpen" gives "Open an
// existing library". A prompt without a newline is returned whole.
QString statusTipOf(const char* prompt) { return QString::fromUtf8(prompt).section(QLatin1Char('\n'), 0, 0); }

QString toolTipOf(const char* prompt, const char* text) {
    const QString p = QString::fromUtf8(prompt);
    const int newline = p.indexOf(QLatin1Char('\n'));
    // The part after the first newline, e.g. "...\nSave As" gives "Save As".
    if (newline >= 0) return p.mid(newline + 1);
    // With no newline, the menu text stands in, with its mnemonic marks and ellipsis removed:
    // "&Open..." gives "Open".
    return QString::fromUtf8(text).remove(QLatin1Char('&')).remove(QStringLiteral("..."));
}

QKeySequence shortcutOf(const CommandEntry& entry) {
    // PortableText reads the English key names, such as "Ctrl+O" or "Shift+F1", whatever the
    // locale; an empty string gives no shortcut.
    return QKeySequence::fromString(QString::fromUtf8(entry.shortcut), QKeySequence::PortableText);
}

}  // namespace kv::codewell
