// The "Capture" page under the code list: learning the codes of a source
// remote, button by button, into the functions of the current remote.
//
// The page is a thin face over the LearningController (codewell/
// LearningController.h), which holds every rule of the pane; the page only
// shows what the controller says and hands it what the user and the library
// view do:
//   - "Enable Capture", "Align" and "Learn" are push-like toggles; a click
//     goes to the controller, which then sets all three as they must stand
//     (a refused "Learn" pops back up);
//   - the status line, the main line (bold, 12 points: the function to
//     press or the carrier frequency) and the third line;
//   - one place on the right holds either the signal indicator (USB units:
//     lit while a carrier is seen) or the progress bar (serial units: the
//     transfer of a learned code), or nothing while disconnected;
//   - the sounds the controller asks for are played, its messages shown in a
//     message box with the program's title (queued: they may arise while
//     the document is telling its listeners about a change);
//   - the connection text goes out through connectionTextChanged for the
//     main window's status bar.
//
// Wiring with the library view: the current remote comes from the document
// (a remote loaded connects the unit; no remote disconnects it and disables
// the page's controls), the code list's selection is forwarded, and the row
// the controller asks for is selected and scrolled into view.
//
// The page makes its controller, and with it the capture component, when it
// is made, and releases both when it goes: the library window makes the page
// while its tab is shown. The code list must outlive the page (the controller
// frees the list it held busy as it goes), so its owner deletes the page
// first.
//
// Threads: the interface thread.
#pragma once

#include "codewell/LearningController.h"
#include "ircode/LibraryDocument.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kv::codewell {

class CodeListView;
class SignalIndicator;

class CapturePage : public QWidget {
    Q_OBJECT
public:
    // Shows one of the controller's messages; the default is a message box.
    using MessageShower = std::function<void(LearningController::Sound kind, const QString& text)>;

    CapturePage(ircode::LibraryDocument& doc, CodeListView& list, CaptureFactory factory, QWidget* parent = nullptr);
    ~CapturePage() override;

    LearningController& controller() { return *controller_; }
    void setMessageShower(MessageShower shower) { showMessage_ = std::move(shower); }

    QPushButton& enableCaptureButton() { return *enable_; }
    QPushButton& alignButton() { return *align_; }
    QPushButton& learnButton() { return *learn_; }
    QLabel& statusLine() { return *status_; }
    QLabel& mainLine() { return *main_; }
    QLabel& thirdLine() { return *third_; }
    SignalIndicator& indicator() { return *indicator_; }
    QProgressBar& progressBar() { return *progress_; }

Q_SIGNALS:
    // For the main window's status bar ("Connection: ...").
    void connectionTextChanged(const QString& text);

private:
    void refresh();
    void documentChanged(const ircode::LibraryChangeEvent& event);
    void play(LearningController::Sound sound);
    void showDefaultMessage(LearningController::Sound kind, const QString& text);

    ircode::LibraryDocument& doc_;
    CodeListView& list_;
    ListenerId subscription_ = 0;
    std::unique_ptr<LearningController> controller_;
    MessageShower showMessage_;

    QPushButton* enable_ = nullptr;
    QPushButton* align_ = nullptr;
    QPushButton* learn_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* main_ = nullptr;
    QLabel* third_ = nullptr;
    SignalIndicator* indicator_ = nullptr;
    QProgressBar* progress_ = nullptr;
};

}  // namespace kv::codewell
