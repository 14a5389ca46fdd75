// The library commands' questions answered with the program's dialogs:
// message boxes with the program's long title, the file choosers, the
// remote dialog, the import conflict question, "Import Successful" and
// "Select Remotes to Export".
//
// Message boxes carry the program's long title and the icon asked for, and
// beep. Every dialog is modal on the window; a test installs a dialog hook,
// which is handed each dialog fully built instead of running it, answers it
// (clicks, fields, done()) and leaves its result to be read: no modal loop
// runs in a test. File choosers are Qt's own widgets (not the desktop's) so
// that a hook can fill them.
//
// Threads: the interface thread.
#pragma once

#include "codewell/LibraryCommands.h"
#include "codewell/NamingAids.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QDialog;

namespace kv::codewell {

class DialogLibraryUi : public LibraryUi {
public:
    // `window` parents the dialogs; `library` gives the remote dialog its
    // name lists (may change with the active window).
    DialogLibraryUi(QWidget* window, const NamingAids& aids);
    ~DialogLibraryUi() override;

    void setLibrary(const ircode::Library* library) { library_ = library; }

    // Replaces running each dialog (tests): the hook answers it.
    using DialogHook = std::function<void(QDialog&)>;
    void setDialogHook(DialogHook hook) { hook_ = std::move(hook); }

    void showMessage(const kv::Message& message, MessageIcon icon) override;
    bool askYesNo(const std::string& title, const kv::Message& question, bool defaultYes) override;
    std::optional<std::string> chooseSaveFile(const std::string& title) override;
    std::optional<std::string> chooseOpenFile(const std::string& title) override;
    std::optional<std::string> chooseDirectory(const std::string& title, const std::string& start) override;
    bool editRemote(RemoteDialogMode mode, const ircode::RemoteKey& preset,
                    const std::function<void(const ircode::RemoteKey&)>& accept) override;
    ImportConflictAnswer askImportConflict(const ircode::RemoteKey& key) override;
    void showImportSuccess(const std::vector<ircode::RemoteKey>& copied) override;
    std::vector<ircode::RemoteKey> selectRemotesToExport(const std::vector<ircode::RemoteKey>& all) override;
    void setBusy(bool busy) override;
    // Qt's chooser with the filters; saving appends the selected filter's
    // first extension to a name typed without one.
    std::optional<ChosenFile> chooseFileWithFilters(ChooserMode mode, const std::string& title,
                                                    const std::vector<std::string>& filters) override;
    // "Codes Not Carried Over": the lines in a read-only list (object name
    // "issues") under a sentence saying what they are.
    void showExchangeIssues(const std::vector<std::string>& lines) override;

private:
    int run(QDialog& dialog);

    QPointer<QWidget> window_;
    DialogHook hook_;
    int busy_ = 0;
    const NamingAids& aids_;
    const ircode::Library* library_ = nullptr;
};

}  // namespace kv::codewell
