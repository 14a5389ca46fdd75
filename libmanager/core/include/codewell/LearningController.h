// The learning pane's controller: drives the capture component so that the
// user learns the codes of a source remote button by button into the
// functions of the current remote.
//
// What it owns. One capture component, made by the factory given (the
// program creates the class `Capture` through the component runtime, tests
// hand in a fake) when the controller is made and released when it goes.
// No component: the pane shows "Unable to load Capture component." and
// cannot connect.
//
// Connection. "Enable Capture" (setEnableCapture) opens or closes the unit;
// it is enabled only while a remote is current, and a remote given to the
// pane connects. A USB unit (caps bit 4) is alignment capable: "Align",
// "Learn" and the signal indicator show, and connecting starts in alignment
// mode, where the component reports the carrier it sees. A serial unit has
// no alignment: the progress bar shows and it is always learning. Learning
// on a USB unit is refused (align warning) until a carrier was measured, and
// a new remote on a USB unit must be aligned again; on a serial unit a new
// remote brings the re-align notice instead.
//
// Learning. A learned code is stored into the selected function of the code
// list (its code replaced through the list, which writes the remote back,
// its name kept), and the selection moves on to the next function without a
// code, so that the user can hold the buttons of the source remote one after
// the other. A code learned while no function is selected is dropped. A code
// the unit sent with counts that do not fit is shown as a learn error, and a
// code the document refuses is reported (message()) and the selection stays.
// While learning on an open unit the code list is told it is busy, so that
// no in-place edit changes the rows under the learned code.
//
// Delivery. The component's notices come through its queue: the controller
// watches the queue's descriptor with a QSocketNotifier and dispatches on
// this thread; dispatchNotifications() does the same by hand. The callbacks
// never change the code list: a learned code and an abort are posted to this
// object's event queue and handled from the event loop, as the unit may
// report them in the middle of a dispatch.
//
// Texts. status/main/third line, the connection text of the status bar and
// the string numbers are those of the pane (learningText()). Sounds and
// message boxes go out as signals; the page plays and shows them.
//
// The view's duties: load the code list with the new remote before calling
// setCurrentRemote(), tell setSelectedRow() of every selection change, and
// select the row asked for by selectRowRequested() (scrolled into view).
//
// Threads: the interface thread only (the thread that made the controller;
// the component calls back on it).
#pragma once

#include "capture/Capture.h"
#include "codewell/CodeListModel.h"
#include "ircode/Library.h"
#include "ircode/RemoteRecord.h"
#include "platform/Component.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace kv::codewell {

enum LearningString : int {
    kStrPressAndHold = 18000,        // "Press and HOLD the"
    kStrTransferring = 18001,        // "Transferring code..."
    kStrLearnError = 18002,          // "An error occured while learning."
    kStrBlankStatus = 18003,         // " "
    kStrCannotLoadCapture = 18004,   // "Unable to load Capture component."
    kStrFrequency = 18005,           // "Frequency:"
    kStrConnectionNone = 18006,      // "Connection: None"
    kStrConnectionUsb = 18007,       // "Connection: USB"
    kStrConnectionSerial = 18008,    // "Connection: Serial"
    kStrButtonOnSource = 18010,      // "button on the source remote."
    kStrTryAgain = 18011,            // "Please try again."
    kStrKiloHertz = 18012,           // "%3.1f KHz"
    kStrNoSignal = 18013,            // "(no signal)"
    kStrAlignFirst = 18014,          // "Please align the remote before learning codes from it."
    kMsgRealignNewRemote = 62600,    // "Please re-align the new remote before attempting to learn codes from it."
    kMsgLearnedCodeRefused = 62601,  // the learned code could not be stored (the cause follows)
};

// The text of one of the numbers above (the number itself when unknown).
QString learningText(int id);

// The first row without a code, looking at `begin` first and then onwards,
// wrapping from the last row to the first; when every row has a code, the
// row after `begin` (the first row when `begin` is the last). `fromTop`
// begins at row 0 and falls back to row 0. -1 for an empty list.
int nextRowWithoutCode(const CodeListModel& list, int begin, bool fromTop);

// Makes the capture component; null when it cannot be had.
using CaptureFactory = std::function<platform::ComPtr<capture::ICapture>()>;
// The program's factory: the class `Capture` through the component runtime,
// registering its server library first when the class is not registered.
CaptureFactory componentCaptureFactory();

class LearningController : public QObject {
    Q_OBJECT
public:
    enum class Mode { None = 0, Align = 1, Learn = 2 };
    enum class Sound { Information, Error, Exclamation };
    Q_ENUM(Mode)
    Q_ENUM(Sound)

    LearningController(CodeListModel& list, CaptureFactory factory, QObject* parent = nullptr);
    ~LearningController() override;
    LearningController(const LearningController&) = delete;
    LearningController& operator=(const LearningController&) = delete;

    // --- What the page shows -------------------------------------------------
    bool componentLoaded() const { return static_cast<bool>(capture_); }
    bool connected() const;
    bool enableCaptureEnabled() const { return remote_.has_value(); }
    bool enableCaptureChecked() const { return enableChecked_; }
    bool alignmentCapable() const { return alignmentCapable_; }
    bool alignVisible() const { return buttonsVisible_; }
    bool learnVisible() const { return buttonsVisible_; }
    bool alignChecked() const { return mode_ == Mode::Align; }
    bool learnChecked() const { return mode_ == Mode::Learn; }
    bool indicatorVisible() const { return indicatorVisible_; }
    bool indicatorOn() const { return indicatorOn_; }
    bool progressVisible() const { return progressVisible_; }
    int progress() const { return progress_; }
    Mode mode() const { return mode_; }
    int status() const { return status_; }
    const QString& statusLine() const { return statusLine_; }
    const QString& mainLine() const { return mainLine_; }
    const QString& thirdLine() const { return thirdLine_; }
    // For the main window's status bar.
    const QString& connectionText() const { return connectionText_; }
    // Last reported carrier in kHz; below -0.5 when never measured.
    double frequency() const { return frequency_; }
    int selectedRow() const { return selectedRow_; }

    // --- What the page and the view do ---------------------------------------
    // "Enable Capture" set or cleared by the user (ignored while no remote is
    // current).
    void setEnableCapture(bool on);
    // The "Align" and "Learn" buttons.
    void align();
    void learn();
    // The remote the library view shows (none when it shows none).
    void setCurrentRemote(const std::optional<ircode::RemoteKey>& remote);
    // The row selected in the code list, -1 for none.
    void setSelectedRow(int row);
    // Makes the component's waiting callbacks now (the descriptor's notifier
    // does this on its own).
    void dispatchNotifications();
    // The pause after a learn error before the prompt comes back (3000 ms).
    void setErrorPromptDelay(int ms) { errorTimer_.setInterval(ms); }

Q_SIGNALS:
    // Anything the page shows changed.
    void changed();
    void connectionTextChanged(const QString& text);
    // The code list should select `row` and scroll it into view.
    void selectRowRequested(int row);
    void sound(kv::codewell::LearningController::Sound sound);
    // A message box with the icon of `kind` and its sound.
    void message(kv::codewell::LearningController::Sound kind, const QString& text);

private:
    class Events;

    void connectUnit();
    void disconnectUnit();
    void showUnloaded();
    void enterAlignment();
    void enterLearning();
    void showStatus(int status, QString main, QString third);
    void showPrompt();
    void setConnectionText(int id);
    void updateBusy();
    void closeComponent();

    // The callbacks, on this thread.
    void codeLearned(const capture::KVOCode& code);
    void transferProgress(int percent);
    void learnError();
    void alignStateChange(double frequencyKHz, int flags);
    void captureAbort();
    void storeLearned(const ircode::FunctionBlock& block);

    QString selectedName() const;

    CodeListModel& list_;
    std::unique_ptr<Events> events_;
    platform::ComPtr<capture::ICapture> capture_;
    platform::ComPtr<capture::ICaptureNotifications> notices_;
    QSocketNotifier* notifier_ = nullptr;
    QTimer errorTimer_;

    std::optional<ircode::RemoteKey> remote_;
    int selectedRow_ = -1;
    bool alignmentCapable_ = false;
    double frequency_ = -1.0;
    bool indicatorOn_ = false;
    Mode mode_ = Mode::None;
    int status_ = 0;
    bool enableChecked_ = false;
    bool buttonsVisible_ = false;
    bool indicatorVisible_ = false;
    bool progressVisible_ = false;
    int progress_ = 0;
    QString statusLine_;
    QString mainLine_;
    QString thirdLine_;
    QString connectionText_;
};

}  // namespace kv::codewell
