/*
 * Carries out the library commands' interface calls with Qt dialogs parented to one window:
 * message and yes/no boxes, non-native file and folder choosers, the remote editor, and the import
 * and export dialogs. Each dialog is shown through run(), which a hook can replace. Chosen files
 * come back as optionals that are empty on cancel. setBusy counts the wait cursors it pushes, so a
 * question asked during an import can put up an arrow cursor and the destructor can pop each
 * cursor still pushed.
 */
#include "codewell/views/DialogLibraryUi.h"

#include "codewell/Messages.h"
#include "codewell/views/LibraryCommandDialogs.h"
#include "codewell/views/RemoteDialog.h"

#include "MessageBoxes.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>

namespace kv::codewell {
namespace {

// Filter for the library file dialogs; its extension matches the default suffix cml.
const QString kLibraryFilter = QStringLiteral("Infrared Library Files (*.cml)");

QString qtext(const std::string& s) { return QString::fromStdString(s); }

// Empty unless the dialog was accepted with a non-empty first file. Otherwise gives that path,
// converted by toStdString.
std::optional<std::string> chosenFile(const QFileDialog& dialog, int result) {
    if (result != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.front().isEmpty()) return std::nullopt;
    return files.front().toStdString();
}

// "txt" of "Pronto Hex Files (*.txt)": the first extension of a filter.
QString firstSuffix(const QString& filter) {
    // Captures what follows "*." up to whitespace or a closing parenthesis. For example, "Images
    // (*.png *.jpg)" gives png. A filter with no such pattern gives an empty suffix.
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([^\\s)]+)"));
    const QRegularExpressionMatch m = pattern.match(filter);
    return m.hasMatch() ? m.captured(1) : QString();
}

}  // namespace

DialogLibraryUi::DialogLibraryUi(QWidget* window, const NamingAids& aids) : window_(window), aids_(aids) {}

// Pops every wait cursor this object pushed, so none outlives it.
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
    QMessageBox box(detail::messageBoxIcon(icon), qtext(codewellText(kStrLongTitle)), qtext(codewellMessages().text(message)),
                    QMessageBox::Ok, window_);
    run(box);
}

bool DialogLibraryUi::askYesNo(const std::string& title, const kv::Message& question, bool defaultYes) {
    QApplication::beep();
    QMessageBox box(QMessageBox::Question, qtext(title), qtext(codewellMessages().text(question)),
                    QMessageBox::Yes | QMessageBox::No, window_);
    // Escape answers No. The result is true only when Yes was clicked, so closing the box any
    // other way also counts as No.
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
    // A name typed without an extension gets .cml.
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
    // Restored only when it was pushed, which keeps the cursor stack balanced.
    if (busy_ > 0) QApplication::restoreOverrideCursor();
    return dialog.answer();
}

void DialogLibraryUi::showImportSuccess(const std::vector<ircode::RemoteKey>& copied) {
    ImportSuccessDialog dialog(copied, window_);
    run(dialog);
}

// Cancelling gives an empty list, the same as accepting an empty selection.
std::vector<ircode::RemoteKey> DialogLibraryUi::selectRemotesToExport(const std::vector<ircode::RemoteKey>& all) {
    ExportSelectionDialog dialog(all, window_);
    if (run(dialog) != QDialog::Accepted) return {};
    return dialog.selected();
}

// Each true pushes a wait cursor and counts it. Each false pops one only while the count is above
// zero, so extra falses do nothing.
void DialogLibraryUi::setBusy(bool busy) {
    if (busy) {
        ++busy_;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (busy_ > 0) {
        --busy_;
        QApplication::restoreOverrideCursor();
    }
}

std::optional<ChosenFile> DialogLibraryUi::chooseFileWithFilters(ChooserMode mode, const std::string& title,
                                                                   const std::vector<std::string>& filters) {
    QStringList names;
    for (const std::string& f : filters) names << qtext(f);
    QFileDialog dialog(window_, qtext(title));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(names);
    if (mode == ChooserMode::Save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The extension follows the filter, so that the name says the format.
        dialog.setDefaultSuffix(firstSuffix(names.value(0)));
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                         [&dialog](const QString& filter) { dialog.setDefaultSuffix(firstSuffix(filter)); });
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    const std::optional<std::string> path = chosenFile(dialog, run(dialog));
    if (!path) return std::nullopt;
    // The index of the filter in use, e.g. 1 for the second one given. indexOf gives -1 when the
    // chosen filter matches none of them, and max turns that into 0.
    return ChosenFile{*path, std::max(0, int(names.indexOf(dialog.selectedNameFilter())))};
}

void DialogLibraryUi::showExchangeIssues(const std::vector<std::string>& lines) {
    // With no lines to report, no dialog is shown.
    if (lines.empty()) return;
    QDialog dialog(window_);
    dialog.setObjectName(QStringLiteral("ExchangeIssues"));
    dialog.setWindowTitle(qtext(codewellText(kTitleExchangeIssues)));
    auto* layout = new QVBoxLayout(&dialog);
    auto* lead = new QLabel(qtext(codewellText(kMsgExchangeIssuesLead)));
    lead->setWordWrap(true);
    layout->addWidget(lead);
    auto* list = new QListWidget;
    list->setObjectName(QStringLiteral("issues"));
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);  // lines may be copied, not edited
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setAccessibleName(lead->text());
    // Each line is read as UTF-8.
    for (const std::string& line : lines) list->addItem(QString::fromUtf8(line.data(), qsizetype(line.size())));
    // The label's mnemonic, if any, moves focus to the list.
    lead->setBuddy(list);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.resize(640, 360);
    run(dialog);
}

}  // namespace kv::codewell
