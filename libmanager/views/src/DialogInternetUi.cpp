/*
 * Carries out the internet exchange's interface calls with Qt dialogs parented to one window.
 * Every modal dialog goes through run(). run() either hands the dialog to an installed hook, which
 * must leave a result on it, or executes it. The progress window is the one non-modal piece. It is
 * held in a guarded pointer from openProgress until closeProgress or destruction.
 */
#include "codewell/views/DialogInternetUi.h"

#include "base/Progress.h"
#include "codewell/Messages.h"
#include "codewell/views/InternetDialogs.h"

#include "MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace kv::codewell {

using namespace internet;

DialogInternetUi::DialogInternetUi(QWidget* window) : window_(window) {}

DialogInternetUi::~DialogInternetUi() { closeProgress(); }

ConnectionProgressDialog* DialogInternetUi::progressDialog() const { return progress_.data(); }

// With a hook set, the hook takes the place of exec, and the dialog's stored result is returned as
// if exec had returned it.
int DialogInternetUi::run(QDialog& dialog) {
    if (hook_) {
        hook_(dialog);
        return dialog.result();
    }
    return dialog.exec();
}

// One progress window at a time: any earlier one is deleted before the new one opens, and cancel
// is handed to the new dialog.
void DialogInternetUi::openProgress(std::function<void()> cancel) {
    closeProgress();
    progress_ = new ConnectionProgressDialog(std::move(cancel), window_);
    progress_->centreOn(window_);
    progress_->show();
}

// Does nothing while no progress window is open, as does setStatus.
void DialogInternetUi::setProgressVisible(bool visible) {
    if (progress_) progress_->setVisible(visible);
}

void DialogInternetUi::setStatus(const std::string& text) {
    if (progress_) progress_->setStatus(QString::fromStdString(text));
}

// With no window open this deletes nullptr, which does nothing, so closing twice is harmless.
void DialogInternetUi::closeProgress() {
    // The window may have gone with its parent already.
    delete progress_.data();
    progress_ = nullptr;
}

// Beeps, then shows a modal box with the long title and the message's text.
void DialogInternetUi::showMessageOn(QWidget* parent, const kv::Message& message, MessageIcon icon) {
    QApplication::beep();
    QMessageBox box(detail::messageBoxIcon(icon), QString::fromStdString(codewellText(kStrLongTitle)),
                    QString::fromStdString(codewellMessages().text(message)), QMessageBox::Ok, parent);
    run(box);
}

void DialogInternetUi::showMessage(const kv::Message& message, MessageIcon icon) {
    showMessageOn(window_, message, icon);
}

void DialogInternetUi::showMessageOfTheDay(const std::string& richText, ProtocolCheck check) {
    MessageOfTheDayDialog dialog(richText, check, window_);
    // A zero from protocolMessage means the check needs no notice.
    if (const int notice = protocolMessage(check)) {
        // Shown over the message of the day once it is up; dropped with the
        // dialog if that has gone first.
        QObject::connect(&dialog, &MessageOfTheDayDialog::opened, &dialog, [this, &dialog, notice] {
            // The zero timer lets the opened signal finish before the notice box starts its own
            // event loop.
            QTimer::singleShot(0, &dialog, [this, &dialog, notice] {
                showMessageOn(&dialog, Message(notice), MessageIcon::Information);
            });
        });
    }
    run(dialog);
}

void DialogInternetUi::browseLibrary(const InternetIndex& index, const std::function<void(const IndexEntry&)>& import) {
    // Cancelled is dropped without a word. Any exception other than Cancelled or MessageError
    // leaves the callback.
    InternetLibraryDialog dialog(index, [this, &import](const IndexEntry& entry) {
        // The exchange shows its own failures; one that escapes it is shown
        // here, and the browser stays open for another try.
        try {
            import(entry);
        } catch (const Cancelled&) {
        } catch (const MessageError& e) {
            showMessage(e.message(), MessageIcon::Exclamation);
        }
    }, window_);
    run(dialog);
}

// descriptions is written back only when the dialog is accepted; otherwise it stays as passed.
// editUserInfo works the same way.
bool DialogInternetUi::describeRemotes(std::vector<RemoteDescription>& descriptions) {
    ExportDescriptionDialog dialog(descriptions, window_);
    if (run(dialog) != QDialog::Accepted) return false;
    descriptions = dialog.descriptions();
    return true;
}

bool DialogInternetUi::editUserInfo(UserInfo& info) {
    UserInfoDialog dialog(info, window_);
    if (run(dialog) != QDialog::Accepted) return false;
    info = dialog.info();
    return true;
}

}  // namespace kv::codewell
