// The library editor's document commands: opening and creating libraries,
// the remote commands (new, duplicate, rename, delete), import from a
// library or a folder tree, export, save as and compact, and the exchange of
// remotes with Pronto hex and lircd.conf files (ircode/RemoteExchange.h).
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
// - an exchange file is read and converted whole before anything is
//   stored, so a file that does not parse changes nothing; what a format
//   cannot carry over exactly is listed to the user, never dropped quietly;
// - an exported exchange file is written beside its final name and renamed
//   over it, so a failed export leaves any earlier file as it was;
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
#include "ircode/RemoteExchange.h"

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

// A file picked in a chooser with several filters: its path and the index
// of the filter that was selected when it was picked.
struct ChosenFile {
    std::string path;
    int filter = 0;
};

enum class ChooserMode { Open, Save };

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
    // A file chooser offering `filters` ("Name (*.a *.b)"), the first
    // selected; the save chooser asks before overwriting. Nothing when
    // cancelled (and from a LibraryUi that has no such chooser).
    virtual std::optional<ChosenFile> chooseFileWithFilters(ChooserMode, const std::string& /*title*/,
                                                            const std::vector<std::string>& /*filters*/) {
        return std::nullopt;
    }
    // The codes an exchange could not carry over exactly, one line each
    // (ircode::issueLine), in one list.
    virtual void showExchangeIssues(const std::vector<std::string>& /*lines*/) {}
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

// The filters of the exchange file choosers, in this order: Pronto hex
// ("*.txt") and lircd.conf ("*.conf *.lircd.conf").
std::vector<std::string> exchangeFileFilters();
// The format of an exchange file: by its name when that ends in ".txt" or
// ".conf" (any case), else by the filter it was chosen with.
ircode::ExchangeFormat exchangeFormatOf(const ChosenFile& file);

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
    // Import from a Pronto or lircd.conf file: the chooser, then
    // importExchangeFile. The remotes stored.
    std::vector<ircode::RemoteKey> importExchange(ircode::LibraryDocument& doc);
    // Reads and converts the whole file, then stores each remote with the
    // conflict question of library import and shows "Import Successful"
    // and the issues. A Pronto file that does not say which remote its
    // codes belong to gets the keys from the remote dialog (create mode).
    // A file that cannot be read or parsed is shown (with its line) and
    // stores nothing.
    std::vector<ircode::RemoteKey> importExchangeFile(ircode::LibraryDocument& doc, const std::string& path,
                                                      ircode::ExchangeFormat format);
    // Writes the remotes the user selects into a Pronto or lircd.conf file
    // (the format by the chooser's filter or the typed extension); the
    // number of remotes the file holds, 0 when cancelled or failed.
    int exportExchangeFile(ircode::LibraryDocument& doc);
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
    // Stores the remotes under `keys` (remote i read through fetch(i); one
    // it gives nothing for is skipped) with the conflict question, under the
    // wait cursor; the keys stored, in order.
    using FetchAt = std::function<std::optional<ircode::RemoteRecord>(std::size_t)>;
    std::vector<ircode::RemoteKey> storeWithConflicts(ircode::LibraryDocument& doc,
                                                      const std::vector<ircode::RemoteKey>& keys,
                                                      const FetchAt& fetch);
    void showIssues(const std::vector<ircode::ExchangeIssue>& issues);
    void logImported(const std::vector<ircode::RemoteKey>& copied);
    void show(int id, std::vector<MessageArg> args = {}, MessageIcon icon = MessageIcon::Exclamation);

    LibraryUi& ui_;
    desktop::ProcessRegistry* registry_;
    LibraryCommandsOptions options_;
};

}  // namespace kv::codewell
