// The dialogs of the Internet command library client:
//   "Connection Progress"     status line and a painted spinner, no buttons;
//                             Escape (or closing it) asks the exchange to
//                             stop, and the exchange closes it;
//   "Message of the Day"      the server's rich text, read-only; opened()
//                             tells the caller when to show the version
//                             notice; its one button ends it;
//   "Internet Command Library" the index as a tree; a leaf shows its details
//                             and enables "Import", which hands the entry to
//                             the caller; "Close" ends it;
//   "Export to Internet"      one description page per remote, then
//                             (UserInfoDialog) the optional contact details.
//
// Texts a user types are kept as the submission stores them: Windows-1252
// (a character it cannot hold becomes '?'), multi-line texts with CR LF line
// ends; each field is held to its stored length, a line end counting two.
// Each dialog is built complete in its constructor; tests find its parts by
// object name and drive it without a modal loop.
//
// Threads: the interface thread.
#pragma once

#include "codewell/internet/InternetConfig.h"
#include "codewell/internet/InternetIndex.h"
#include "codewell/internet/Submission.h"

#include <QDialog>
#include <QPlainTextEdit>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace kv::codewell {

// A multi-line edit held to `limit` bytes of its stored form (Windows-1252,
// CR LF line ends): typing or pasting past it is cut there, with a beep.
class LimitedTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LimitedTextEdit(int limit, QWidget* parent = nullptr);
    int limit() const { return limit_; }
    // The stored form of the text, and setting the text from it.
    std::string storedText() const;
    void setStoredText(const std::string& text);

private:
    void enforceLimit();
    int limit_;
    bool enforcing_ = false;
};

// The connection progress window's animation: a ring of dots turning while
// it is shown.
class BusySpinner : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool spinning() const;
    int step() const { return step_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* timer_;
    int step_ = 0;
};

class ConnectionProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit ConnectionProgressDialog(std::function<void()> cancel, QWidget* parent = nullptr);
    void setStatus(const QString& text);
    QString status() const;
    BusySpinner* spinner() const { return spinner_; }
    // Places the window over the middle of `window`.
    void centreOn(QWidget* window);

    // Escape: the exchange is asked to stop; the window stays until the
    // exchange closes it.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> cancel_;
    QLabel* status_;
    BusySpinner* spinner_;
};

class MessageOfTheDayDialog : public QDialog {
    Q_OBJECT
public:
    // The button reads "Close" for MustUpdate, else "Open the Internet
    // Command Library"; either way it ends the dialog.
    MessageOfTheDayDialog(const std::string& richText, internet::ProtocolCheck check, QWidget* parent = nullptr);

Q_SIGNALS:
    // The dialog has been shown for the first time.
    void opened();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool opened_ = false;
};

class InternetLibraryDialog : public QDialog {
    Q_OBJECT
public:
    using ImportEntry = std::function<void(const internet::IndexEntry&)>;
    // `index` must outlive the dialog.
    InternetLibraryDialog(const internet::InternetIndex& index, ImportEntry import, QWidget* parent = nullptr);

    // The entry of the selected leaf, nullptr when another node (or none) is
    // selected.
    const internet::IndexEntry* selectedEntry() const;
    // Selects the leaf of that remote (names as the index keeps them);
    // false when there is none.
    bool selectRemote(const std::string& manufacturer, const std::string& type, const std::string& model);

private:
    void showSelection();
    void fill();

    const internet::InternetIndex& index_;
    ImportEntry import_;
    QTreeWidget* tree_;
    QLabel* fileSize_;
    QLabel* dateUploaded_;
    QLabel* equipmentModel_;
    QLabel* remoteModel_;
    QLabel* uploader_;
    QPlainTextEdit* comments_;
    QPushButton* importButton_;
};

class ExportDescriptionDialog : public QDialog {
    Q_OBJECT
public:
    // One page per description, each starting with empty fields.
    explicit ExportDescriptionDialog(std::vector<internet::RemoteDescription> descriptions,
                                     QWidget* parent = nullptr);

    int page() const { return page_; }
    int pageCount() const { return int(descriptions_.size()); }
    // The descriptions with what OK stored so far.
    const std::vector<internet::RemoteDescription>& descriptions() const { return descriptions_; }

    // OK: stores the page; on the last page ends the dialog, else shows the
    // next remote's page.
    void accept() override;

private:
    void showPage();

    std::vector<internet::RemoteDescription> descriptions_;
    int page_ = 0;
    QLabel* title_;
    QLineEdit* equipment_;
    QLineEdit* remote_;
    LimitedTextEdit* comments_;
};

class UserInfoDialog : public QDialog {
    Q_OBJECT
public:
    explicit UserInfoDialog(const internet::UserInfo& info, QWidget* parent = nullptr);
    // The fields as they stand; the show preference is the number of the
    // selected entry (kShowUnset when none is).
    internet::UserInfo info() const;

private:
    QLineEdit* name_;
    QLineEdit* company_;
    LimitedTextEdit* address_;
    QLineEdit* phone_;
    QLineEdit* fax_;
    QLineEdit* email_;
    QListWidget* show_;
};

}  // namespace kv::codewell
