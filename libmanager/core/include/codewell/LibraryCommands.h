// The library editor's document commands: opening and creating libraries,
// the remote commands (new, duplicate, rename, delete), import from a
// library or a folder tree, export, save as and compact.
//
// The commands hold no widgets: everything they ask of the user goes
// through a LibraryUi, which the program implements with dialogs and tests
// with scripted answers. Failures are shown through the LibraryUi with the
// program's messages (codewell/Messages.h) and leave the document as it
// was; a command the user cancels does nothing.
//
// Rules every command keeps:
// - a library another program of the suite holds (process registry) is
//   neither opened for editing, imported from, nor replaced by File New;
//   the question is asked before any file is touched;
// - the current remote is written back before a command works on the
//   library; when that fails the command stops with the document's message,
//   so no edit is lost without a word;
// - Save As and Export never create their library over the open one (under
//   whatever name): that would truncate the file the document still uses;
// - while a command runs, the library engine's own questions (a library
//   that was not closed properly) are put to the LibraryUi: the recovery
//   question as Yes/No (Yes = recover), its notices as messages. The engine
//   has one handler per process; it is taken for the command's duration and
//   given back to the engine's default (answers OK, shows nothing) after.
//
// Threads: the interface thread (the one owning the documents).
#pragma once

#include "base/Message.h"
#include "ircode/Library.h"
#include "ircode/LibraryDocument.h"

#include "desktop/Settings.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kv::desktop {
class ProcessRegistry;
}

namespace kv::codewell {

enum class MessageIcon { Information, Exclamation, Question, Stop };

enum class RemoteDialogMode {
    Create,     // "Create New Remote": fields preset by the caller, focus on manufacturer
    Duplicate,  // "Duplicate Current Remote": current keys, model emptied
    Rename,     // "Rename Current Remote": current keys
};

enum class ImportConflictAnswer { Keep, KeepAll, Replace, ReplaceAll, Cancel };

// What the commands ask of the user.
class LibraryUi {
public:
    virtual ~LibraryUi() = default;

    // A message box (title: the program's long title) with a beep of its icon's kind.
    virtual void showMessage(const kv::Message& message, MessageIcon icon) = 0;
    // Yes/No with No preselected unless said; true for Yes.
    virtual bool askYesNo(const std::string& title, const kv::Message& question, bool defaultYes = false) = 0;
    // File choosers with the library filter "Infrared Library Files (*.cml)",
    // extension ".cml"; the save chooser asks before overwriting. Nothing when
    // cancelled.
    virtual std::optional<std::string> chooseSaveFile(const std::string& title) = 0;
    virtual std::optional<std::string> chooseOpenFile(const std::string& title) = 0;
    virtual std::optional<std::string> chooseDirectory(const std::string& title, const std::string& start) = 0;
    // The remote dialog. `accept` is called with the keys on OK; when it
    // throws MessageError the message is shown and the dialog stays open.
    // False when the dialog was cancelled.
    virtual bool editRemote(RemoteDialogMode mode, const ircode::RemoteKey& preset,
                            const std::function<void(const ircode::RemoteKey&)>& accept) = 0;
    // The import conflict question for a remote the library already has.
    virtual ImportConflictAnswer askImportConflict(const ircode::RemoteKey& key) = 0;
    // "Import Successful" with the copied remotes, in copy order.
    virtual void showImportSuccess(const std::vector<ircode::RemoteKey>& copied) = 0;
    // "Select Remotes to Export"; empty when nothing was chosen.
    virtual std::vector<ircode::RemoteKey> selectRemotesToExport(const std::vector<ircode::RemoteKey>& all) = 0;
    // The wait cursor around long work.
    virtual void setBusy(bool) {}
};

struct LibraryCommandsOptions {
    bool administration = false;  // library administration mode
    // Where administration mode appends the imported remotes, one line each
    // "manufacturer\ttype\tmodel".
    // Default: "new_remotes.txt" in the user's data folder (see
    // defaultImportedRemotesLog).
    std::string importedRemotesLog;
    // Settings file for "Command Library"/"Import Directory" (empty: the user's).
    std::string settingsPath;
    // The program tree the import folder is read from: the suite keeps its
    // library folders under the designer's tree.
    std::string settingsProgramKey = std::string(desktop::kDesignerProgramKey);
};

// "<data folder>/korvane/new_remotes.txt".
std::string defaultImportedRemotesLog();

// Every file under `folder` (and its subfolders, without following links to
// folders) whose name ends in ".cml" in any case, in path order.
std::vector<std::string> libraryFilesUnder(const std::string& folder);

class LibraryCommands {
public:
    // `registry` answers whether another program of the suite has a library
    // open; nullptr asks as an unregistered program.
    // An empty importedRemotesLog is given its default.
    LibraryCommands(LibraryUi& ui, desktop::ProcessRegistry* registry, LibraryCommandsOptions options = {});
    ~LibraryCommands();

    LibraryCommandsOptions& options() { return options_; }

    // Opening for editing, and File New (asks the file and, in
    // administration mode, the PROTECTED question). Nothing when it failed
    // (the message has been shown) or was cancelled.
    std::unique_ptr<ircode::LibraryDocument> openLibrary(const std::string& path);
    std::unique_ptr<ircode::LibraryDocument> newLibrary();

    // Remote commands on a document. `preset` fills the create dialog.
    void newRemote(ircode::LibraryDocument& doc, const ircode::RemoteKey& preset = {});
    void duplicateRemote(ircode::LibraryDocument& doc);
    void renameRemote(ircode::LibraryDocument& doc);
    void deleteRemote(ircode::LibraryDocument& doc);

    // Import from a library chosen by the user; `fromDirectory` asks for a
    // folder instead (administration mode only). The remotes copied.
    std::vector<ircode::RemoteKey> importRemotes(ircode::LibraryDocument& doc, bool fromDirectory = false);
    // Import from a given library file (after the chooser).
    std::vector<ircode::RemoteKey> importFrom(ircode::LibraryDocument& doc, const std::string& path);
    // Export the remotes the user selects into a new library; the count written.
    int exportRemotes(ircode::LibraryDocument& doc);
    // Save As: the document moves to the new file. False when cancelled or failed.
    bool saveAs(ircode::LibraryDocument& doc);
    void compact(ircode::LibraryDocument& doc);

private:
    class EnginePrompts;
    bool libraryIsFree(const std::string& path);
    std::unique_ptr<ircode::Library> openForEditing(const std::string& path);
    std::unique_ptr<ircode::Library> createCopyTarget(const ircode::LibraryDocument& doc, const std::string& path);
    bool writeBack(ircode::LibraryDocument& doc);
    // Steps 2-4 of an import: open, walk with the conflict question, report.
    std::vector<ircode::RemoteKey> importLibrary(ircode::LibraryDocument& doc, const std::string& path);
    void logImported(const std::vector<ircode::RemoteKey>& copied);
    void show(int id, std::vector<MessageArg> args = {}, MessageIcon icon = MessageIcon::Exclamation);

    LibraryUi& ui_;
    desktop::ProcessRegistry* registry_;
    LibraryCommandsOptions options_;
};

}  // namespace kv::codewell
