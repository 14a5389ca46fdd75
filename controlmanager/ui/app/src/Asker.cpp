/*
 * Converts between stored text (Windows-1252) and QString, and puts each of the shell's questions
 * to the user as DialogAsker, through modal Qt dialogs parented to parent_. Every message box
 * beeps as it opens. question() turns a box closed without one of its offered buttons into Cancel
 * or No, so callers only ever see an offered answer. The base Asker::pasteWarning asks a plain
 * Yes/No question and never offers to hide later warnings; DialogAsker's form adds that checkbox.
 */
#include "designer/app/Asker.h"

#include "base/Cp1252.h"
#include "designer/app/JobInfoDialog.h"
#include "designer/app/ShellMessages.h"
#include "designer/app/WorkspaceModel.h"
#include "model/ClipboardBlock.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QVBoxLayout>

namespace kv::designer {

QString systemFileFilter() { return QStringLiteral("Zadidad Uzadoda Files (*.mza);;All Files (*)"); }

// Stored bytes go through cp1252::toUtf8 before becoming a QString.
QString fromStored(const std::string& text) { return QString::fromStdString(cp1252::toUtf8(text)); }

// The UTF-8 form of the text is handed to cp1252::nameFromUtf8 together with what.
std::string toStored(const QString& text, const char* what) { return cp1252::nameFromUtf8(text.toStdString(), what); }

namespace {

// A message's text: the core fills texts in the files' encoding, while paths
// and reasons of the system are UTF-8; text that is not UTF-8 is taken as
// Windows-1252.
QString messageText(const std::string& text) {
    // Valid UTF-8 is kept as it is; anything else is converted, so a lone byte 0xE9 becomes "é".
    return QString::fromStdString(cp1252::isUtf8(text) ? text : cp1252::toUtf8(text));
}

QMessageBox::Icon iconOf(MessageKind kind) {
    switch (kind) {
    case MessageKind::Error: return QMessageBox::Critical;
    case MessageKind::Warning: return QMessageBox::Warning;
    case MessageKind::Question: return QMessageBox::Question;
    case MessageKind::Information: return QMessageBox::Information;
    }
    // An enum value outside the four cases is shown as an error.
    return QMessageBox::Critical;
}

}  // namespace

Asker::PasteWarningReply Asker::pasteWarning(const QString& text) {
    // The second field is always false because this form shows no "don't show again" box.
    return {question(applicationTitle(), text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes, false};
}

DialogAsker::DialogAsker(QWidget* parent, desktop::Settings& settings) : parent_(parent), settings_(settings) {}

QMessageBox::StandardButton DialogAsker::question(const QString& caption, const QString& text,
                                                  QMessageBox::StandardButtons buttons) {
    QMessageBox box(QMessageBox::Question, caption, text, buttons, parent_);
    QApplication::beep();
    const int answer = box.exec();
    // Escape or the close button can end the box with NoButton or an unoffered button. That answer
    // becomes Cancel when Cancel was offered, else No. For example, closing a Yes|No box this way
    // gives No.
    if (answer == QMessageBox::NoButton || !(buttons & QMessageBox::StandardButton(answer)))
        return buttons & QMessageBox::Cancel ? QMessageBox::Cancel : QMessageBox::No;
    return QMessageBox::StandardButton(answer);
}

void DialogAsker::showError(const MessageError& error) {
    QMessageBox box(iconOf(error.kind()), applicationTitle(), messageText(error.what()), QMessageBox::Ok, parent_);
    // Number 0 means the error has no number; any other number is shown beneath as "Message N".
    if (error.id() != 0) box.setInformativeText(QStringLiteral("Message %1").arg(error.id()));
    QApplication::beep();
    box.exec();
}

Asker::PasteWarningReply DialogAsker::pasteWarning(const QString& text) {
    QMessageBox box(QMessageBox::Warning, applicationTitle(), text, QMessageBox::Yes | QMessageBox::No, parent_);
    // No is the default, so Enter alone does not paste.
    box.setDefaultButton(QMessageBox::No);
    auto* dontShow = new QCheckBox(QString::fromLatin1(model::kPasteWarningCheckBox));
    box.setCheckBox(dontShow);  // the box owns it
    QApplication::beep();
    const bool yes = box.exec() == QMessageBox::Yes;
    // The checkbox belongs to the box, which lives to the end of this function, so it can still be
    // read after exec(). Its state is returned even when the answer is No.
    return {yes, dontShow->isChecked()};
}

void DialogAsker::inform(const QString& caption, const QString& text) {
    // Unlike the other boxes, this one does not beep.
    QMessageBox::information(parent_, caption, text);
}

std::optional<QString> DialogAsker::askName(const QString& caption, const QString& prompt, const QString& initial,
                                            int maxLength) {
    QDialog dialog(parent_);
    dialog.setWindowTitle(caption);
    auto* edit = new QLineEdit(initial);
    edit->setMaxLength(maxLength);
    // The initial text is selected so that typing replaces it.
    edit->selectAll();
    auto* label = new QLabel(prompt);
    label->setBuddy(edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    // The width is set to 360 while the height stays at the size hint.
    dialog.resize(360, dialog.sizeHint().height());
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return edit->text();
}

std::optional<int> DialogAsker::chooseDeviceType() {
    const QStringList types = {deviceTypeName(model::kDeviceTypeMZA1), deviceTypeName(model::kDeviceTypeK2210)};
    bool ok = false;
    const QString chosen =
        QInputDialog::getItem(parent_, QStringLiteral("Add New Device"), QStringLiteral("Device type:"), types, 0, false, &ok);
    if (!ok) return std::nullopt;
    // The choice is matched against the list's second entry; anything else is taken as MZA1, the
    // only other entry.
    return chosen == types[1] ? model::kDeviceTypeK2210 : model::kDeviceTypeMZA1;
}

std::optional<QString> DialogAsker::chooseSystemToOpen(const QString& caption, const QString& folder) {
    const QString path = QFileDialog::getOpenFileName(parent_, caption, folder, systemFileFilter());
    // An empty path means the user cancelled.
    if (path.isEmpty()) return std::nullopt;
    return path;
}

std::optional<QString> DialogAsker::chooseSystemToCreate(const QString& caption, const QString& folder) {
    QFileDialog dialog(parent_, caption, folder, systemFileFilter());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without a suffix gets ".mza" added.
    dialog.setDefaultSuffix(QStringLiteral("mza"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
}

std::optional<int> DialogAsker::chooseDevice(const QString& caption, const model::SystemFile& system) {
    QDialog dialog(parent_);
    dialog.setWindowTitle(caption);
    auto* list = new QListWidget;
    list->setIconSize(QSize(32, 32));
    list->setAccessibleName(QStringLiteral("Devices"));
    // Only in-use slots are listed, so a row and its slot can differ. With slots 0 and 3 in use,
    // the second row holds slot 3, which is why the slot is kept in Qt::UserRole.
    for (int slot = 0; slot < system.slotCount(); ++slot) {
        if (!system.inUse(slot)) continue;
        const auto& record = system.record(slot);
        auto* item = new QListWidgetItem(WorkspaceModel::deviceIcon(int(record.deviceType)), fromStored(record.deviceName));
        item->setToolTip(fromStored(system.tooltip(slot)));
        item->setData(Qt::UserRole, slot);
        list->addItem(item);
    }
    list->setCurrentRow(0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Choose the device to copy into the current system:")));
    layout->addWidget(list);
    layout->addWidget(buttons);
    // A system with no device in use leaves the list empty with no current item, and the result is
    // nullopt.
    if (dialog.exec() != QDialog::Accepted || !list->currentItem()) return std::nullopt;
    return list->currentItem()->data(Qt::UserRole).toInt();
}

std::optional<model::JobInfo> DialogAsker::editJobInfo(const model::JobInfo& info) {
    JobInfoDialog dialog(info, settings_, parent_);
    // Cancel discards the dialog's edits and returns nullopt.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.info();
}

void DialogAsker::showMemoryUsage(const QString& deviceName, const std::string& modelName,
                                  const compiler::MemoryUsage& usage) {
    // A device too large for the image gets only an error with number 0, so showError adds no
    // "Message N" line.
    if (!usage.fits) {
        MessageError tooLarge(Message(0), compiler::tooLargeText(modelName));
        showError(tooLarge);
        return;
    }
    QDialog dialog(parent_);
    dialog.setWindowTitle(QStringLiteral("Memory Usage - %1").arg(deviceName));
    const auto labels = compiler::memoryUsageLabels(usage);
    // The parts, the colours and the labels share one index, one grid row each, four in all.
    const std::size_t parts[] = {usage.commands, usage.macros, usage.systemData, usage.free};
    const char* colours[] = {"#3b7dd8", "#e08a1e", "#7a7a7a", "#5bb55b"};
    auto* grid = new QGridLayout;
    for (int i = 0; i < 4; ++i) {
        auto* swatch = new QLabel;
        swatch->setFixedSize(14, 14);
        swatch->setStyleSheet(QStringLiteral("background: %1; border: 1px solid #333;").arg(QLatin1String(colours[i])));
        auto* bar = new QProgressBar;
        bar->setRange(0, int(compiler::kImageCapacity));
        // Each bar spans the whole capacity. A part larger than the capacity is clamped to it and
        // shows as a full bar.
        bar->setValue(int(std::min(parts[i], compiler::kImageCapacity)));
        bar->setTextVisible(false);
        bar->setStyleSheet(QStringLiteral("QProgressBar::chunk { background: %1; }").arg(QLatin1String(colours[i])));
        grid->addWidget(swatch, i, 0);
        grid->addWidget(new QLabel(fromStored(labels[std::size_t(i)])), i, 1);
        grid->addWidget(bar, i, 2);
    }
    grid->setColumnStretch(2, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(grid);
    layout->addWidget(buttons);
    dialog.resize(420, dialog.sizeHint().height());
    dialog.exec();
}

}  // namespace kv::designer
