// The commands of the library editor's main window as data: for each one its
// menu, its text with the mnemonic, its shortcut, its prompt (the status-bar
// text, then the tool tip after a newline), whether it is offered with no
// library open, and its tool-bar icon.
//
// With no library window the menu bar holds File (New, Open, Print Setup,
// the recent files, Exit), View (Toolbar, Status Bar) and Help; with one it
// holds File, Remote, Options, Window (where Toolbar and Status Bar move)
// and Help. A command that is present may still be disabled (no current
// remote, work not available yet); that is the window's business.
//
// Threads: the table is constant; it may be read from any thread.
#pragma once

#include <QKeySequence>
#include <QString>

#include <span>

namespace kv::codewell {

enum class CommandId {
    FileNew, FileOpen, FileClose, FileSaveAs, FilePrint, FilePrintPreview, FilePrintSetup, FileExit,
    RemoteNew, RemoteDuplicate, RemoteRename, RemoteDelete, RemoteImport, RemoteExport,
    RemoteImportFile, RemoteExportFile,
    RemoteImportInternet, RemoteExportInternet,
    OptionsSetComPort, OptionsCompact,
    ViewToolbar, ViewStatusBar,
    WindowCascade, WindowTile, WindowArrangeIcons,
    HelpTopics, HelpWhatsThis, HelpAbout,
};

enum class Menu { File, Remote, Options, View, Window, Help };

struct CommandEntry {
    CommandId id;
    Menu menu;
    const char* text;      // with '&' before the mnemonic
    const char* shortcut;  // portable text form ("Ctrl+N"), "" for none
    const char* prompt;    // "status text\ntool tip"
    bool withoutLibrary;   // offered while no library window is open
    bool separatorBefore;
    const char* icon;      // resource name of the tool-bar icon, "" for none
};

std::span<const CommandEntry> commandTable();
const CommandEntry& commandEntry(CommandId id);

QString menuTitle(Menu menu);
// The View menu stands in for Window while no library is open.
bool menuPresent(Menu menu, bool libraryOpen);
bool commandPresent(const CommandEntry& entry, bool libraryOpen);

// The status-bar prompt and the tool tip of a prompt text.
QString statusTipOf(const char* prompt);
QString toolTipOf(const char* prompt, const char* text);
QKeySequence shortcutOf(const CommandEntry& entry);

}  // namespace kv::codewell
