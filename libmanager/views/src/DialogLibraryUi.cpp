// Placeholder until the command dialogs land: every question cancelled.
#include "codewell/views/DialogLibraryUi.h"

#include <QMessageBox>

namespace kv::codewell {

DialogLibraryUi::DialogLibraryUi(QWidget* window, const NamingAids& aids) : window_(window), aids_(aids) {}
DialogLibraryUi::~DialogLibraryUi() = default;
void DialogLibraryUi::showMessage(const kv::Message&, MessageIcon) {}
bool DialogLibraryUi::askYesNo(const std::string&, const kv::Message&, bool) { return false; }
std::optional<std::string> DialogLibraryUi::chooseSaveFile(const std::string&) { return std::nullopt; }
std::optional<std::string> DialogLibraryUi::chooseOpenFile(const std::string&) { return std::nullopt; }
std::optional<std::string> DialogLibraryUi::chooseDirectory(const std::string&, const std::string&) { return std::nullopt; }
bool DialogLibraryUi::editRemote(RemoteDialogMode, const ircode::RemoteKey&,
                                 const std::function<void(const ircode::RemoteKey&)>&) {
    return false;
}
ImportConflictAnswer DialogLibraryUi::askImportConflict(const ircode::RemoteKey&) {
    return ImportConflictAnswer::Cancel;
}
void DialogLibraryUi::showImportSuccess(const std::vector<ircode::RemoteKey>&) {}
std::vector<ircode::RemoteKey> DialogLibraryUi::selectRemotesToExport(const std::vector<ircode::RemoteKey>&) {
    return {};
}
void DialogLibraryUi::setBusy(bool) {}

}  // namespace kv::codewell
