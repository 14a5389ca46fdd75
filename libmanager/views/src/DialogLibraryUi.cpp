#include "codewell/views/DialogLibraryUi.h"

#include "codewell/Messages.h"
#include "codewell/views/LibraryCommandDialogs.h"
#include "codewell/views/RemoteDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace kv::codewell {
namespace {

const QString kLibraryFilter = QStringLiteral("Infrared Library Files (*.cml)");

QString qtext(const std::string& s) { return QString::fromStdString(s); }

QMessageBox::Icon boxIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::Stop: return QMessageBox::Critical;
    case MessageIcon::Exclamation: break;
    }
    return QMessageBox::Warning;
}

std::optional<std::string> chosenFile(const QFileDialog& dialog, int result) {
    if (result != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.front().isEmpty()) return std::nullopt;
    return files.front().toStdString();
}

}  // namespace

DialogLibraryUi::DialogLibraryUi(QWidget* window, const NamingAids& aids) : window_(window), aids_(aids) {}

DialogLibraryUi::~DialogLibraryUi() {
    while (busy_ > 0) setBusy(false);
}

int DialogLibraryUi::run(QDialog& dialog) {
    if (hook_) {
        hook_(dialog);
        return dialog.result();
    }
    return dialog.exec();
}

void DialogLibraryUi::showMessage(const kv::Message& message, MessageIcon icon) {
    QApplication::beep();
    QMessageBox box(boxIcon(icon), qtext(codewellText(kStrLongTitle)), qtext(codewellMessages().text(message)),
                    QMessageBox::Ok, window_);
    run(box);
}

bool DialogLibraryUi::askYesNo(const std::string& title, const kv::Message& question, bool defaultYes) {
    QApplication::beep();
    QMessageBox box(QMessageBox::Question, qtext(title), qtext(codewellMessages().text(question)),
                    QMessageBox::Yes | QMessageBox::No, window_);
    box.setDefaultButton(defaultYes ? QMessageBox::Yes : QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    run(box);
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

std::optional<std::string> DialogLibraryUi::chooseSaveFile(const std::string& title) {
    QFileDialog dialog(window_, qtext(title), QString(), kLibraryFilter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("cml"));
    return chosenFile(dialog, run(dialog));
}

std::optional<std::string> DialogLibraryUi::chooseOpenFile(const std::string& title) {
    QFileDialog dialog(window_, qtext(title), QString(), kLibraryFilter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("cml"));
    return chosenFile(dialog, run(dialog));
}

std::optional<std::string> DialogLibraryUi::chooseDirectory(const std::string& title, const std::string& start) {
    QFileDialog dialog(window_, qtext(title), qtext(start));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    return chosenFile(dialog, run(dialog));
}

bool DialogLibraryUi::editRemote(RemoteDialogMode mode, const ircode::RemoteKey& preset,
                                 const std::function<void(const ircode::RemoteKey&)>& accept) {
    // The dialog lists the library's names: without a library there is
    // nothing to edit a remote of.
    if (!library_) return false;
    RemoteDialog dialog(mode, *library_, aids_, preset, accept, window_);
    return run(dialog) == QDialog::Accepted;
}

ImportConflictAnswer DialogLibraryUi::askImportConflict(const ircode::RemoteKey& key) {
    ImportConflictDialog dialog(key, window_);
    // The wait cursor of the import is not the cursor of a question.
    if (busy_ > 0) QApplication::setOverrideCursor(Qt::ArrowCursor);
    run(dialog);
    if (busy_ > 0) QApplication::restoreOverrideCursor();
    return dialog.answer();
}

void DialogLibraryUi::showImportSuccess(const std::vector<ircode::RemoteKey>& copied) {
    ImportSuccessDialog dialog(copied, window_);
    run(dialog);
}

std::vector<ircode::RemoteKey> DialogLibraryUi::selectRemotesToExport(const std::vector<ircode::RemoteKey>& all) {
    ExportSelectionDialog dialog(all, window_);
    if (run(dialog) != QDialog::Accepted) return {};
    return dialog.selected();
}

void DialogLibraryUi::setBusy(bool busy) {
    if (busy) {
        ++busy_;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (busy_ > 0) {
        --busy_;
        QApplication::restoreOverrideCursor();
    }
}

}  // namespace kv::codewell
