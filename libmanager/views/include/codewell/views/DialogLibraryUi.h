// The library commands' questions answered with the program's dialogs:
// message boxes with the program's long title, the file choosers, the
// remote dialog, the import conflict question, "Import Successful" and
// "Select Remotes to Export".
//
// Threads: the interface thread.
#pragma once

#include "codewell/LibraryCommands.h"
#include "codewell/NamingAids.h"

#include <QPointer>
#include <QWidget>

namespace kv::codewell {

class DialogLibraryUi : public LibraryUi {
public:
    // `window` parents the dialogs; `library` gives the remote dialog its
    // name lists (may change with the active window).
    DialogLibraryUi(QWidget* window, const NamingAids& aids);
    ~DialogLibraryUi() override;

    void setLibrary(const ircode::Library* library) { library_ = library; }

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

private:
    QPointer<QWidget> window_;
    const NamingAids& aids_;
    const ircode::Library* library_ = nullptr;
};

}  // namespace kv::codewell
