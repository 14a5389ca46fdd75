// The Internet exchange's questions and windows as the program's dialogs
// (codewell/views/InternetDialogs.h): the connection progress window, message
// boxes with the program's long title and the beep of their icon, the
// message of the day with its version notice, the library browser, and the
// export's description pages and user information.
//
// The progress window is shown, not run: it is modal for the program while
// it is up, and the exchange drives it. Every other dialog is modal on the
// window; a test installs a dialog hook, which is handed each of those
// dialogs fully built instead of running it and answers it (clicks, fields,
// done()); no modal loop runs in a test.
//
// The version notice of the message of the day is shown once the dialog is
// up, on top of it, from the event loop (a test's hook lets the events run
// to see it).
//
// Threads: the interface thread.
#pragma once

#include "codewell/internet/InternetExchange.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QDialog;

namespace kv::codewell {

class ConnectionProgressDialog;

class DialogInternetUi : public internet::InternetUi {
public:
    // `window` parents the dialogs and centres the progress window.
    explicit DialogInternetUi(QWidget* window);
    ~DialogInternetUi() override;

    using DialogHook = std::function<void(QDialog&)>;
    void setDialogHook(DialogHook hook) { hook_ = std::move(hook); }

    // The progress window while it is open.
    ConnectionProgressDialog* progressDialog() const;

    void openProgress(std::function<void()> cancel) override;
    void setProgressVisible(bool visible) override;
    void setStatus(const std::string& text) override;
    void closeProgress() override;
    void showMessage(const kv::Message& message, MessageIcon icon) override;
    void showMessageOfTheDay(const std::string& richText, internet::ProtocolCheck check) override;
    void browseLibrary(const internet::InternetIndex& index,
                       const std::function<void(const internet::IndexEntry&)>& import) override;
    bool describeRemotes(std::vector<internet::RemoteDescription>& descriptions) override;
    bool editUserInfo(internet::UserInfo& info) override;

private:
    int run(QDialog& dialog);
    void showMessageOn(QWidget* parent, const kv::Message& message, MessageIcon icon);

    QPointer<QWidget> window_;
    QPointer<ConnectionProgressDialog> progress_;
    DialogHook hook_;
};

}  // namespace kv::codewell
