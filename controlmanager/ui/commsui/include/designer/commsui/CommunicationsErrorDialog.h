// The "Communications Error" dialog: an error icon, the message's number and
// text, what the layer below said (the cause), and a "Troubleshooting Help"
// button that opens the help page shipped with the program.
//
// The help page is a resource of this library; troubleshootingHelpUrl()
// writes it out as a file in the user's cache folder (rewritten when it
// differs, so a newer program brings its newer page) and gives that file's
// URL, or an empty URL when it cannot be written.
//
// Threads: the interface thread.
#pragma once

#include <QDialog>
#include <QUrl>

#include <functional>

class QLabel;
class QPushButton;

namespace kv::designer {

QUrl troubleshootingHelpUrl();

class CommunicationsErrorDialog : public QDialog {
    Q_OBJECT
public:
    // `text` is the message's text with its number; `cause` may be empty.
    // `openUrl` opens the help page (QDesktopServices::openUrl in the program).
    CommunicationsErrorDialog(QWidget* parent, const QString& text, const QString& cause,
                              std::function<void(const QUrl&)> openUrl);

    QString text() const;
    QString cause() const;
    QPushButton* helpButton() const { return help_; }

private:
    void openHelp();

    std::function<void(const QUrl&)> openUrl_;
    QLabel* text_;
    QLabel* cause_;
    QPushButton* help_;
};

}  // namespace kv::designer
