// The "Communications" progress window of a transfer: "Please Wait...
// Transferring Data", the operation text of the running exchange, a progress
// bar and, when "Extended COM Errors" is on, the retry counters
// ("Retries this function:", "Total:"). Its Cancel button (and closing the
// window) cancels the transfer's LinkProgress; the transfer then ends at the
// next report.
//
// `WindowProgress` is the LinkProgress a transfer reports to: it keeps the
// state (comms::CommunicationsProgress) and forwards every change to the
// window as a queued call, whichever thread reported it, so the widgets are
// only touched on the interface thread. Changes reach the window in the
// order they were reported.
//
// Threads: the window on the interface thread; the progress as LinkProgress
// says (a worker reports, anyone cancels).
#pragma once

#include "comms/LinkProgress.h"

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kv::designer {

class ProgressWindow : public QDialog {
    Q_OBJECT
public:
    // `progress` outlives the window (its Cancel cancels it).
    ProgressWindow(QWidget* parent, comms::LinkProgress& progress, bool showRetries);

    QString operationText() const;
    int percent() const;
    QString retriesThisFunction() const;
    QString totalRetries() const;
    bool retriesShown() const { return showRetries_; }
    QPushButton* cancelButton() const { return cancel_; }

public Q_SLOTS:
    // Shows the window on the first state it gets.
    void showState(const kv::comms::CommunicationsState& state);

Q_SIGNALS:
    // A new operation text, once per change, in the order of the exchanges.
    void operationChanged(const QString& text);

protected:
    void reject() override;  // Escape or the window's close box: cancel

private:
    comms::LinkProgress& progress_;
    bool showRetries_;
    QLabel* operation_;
    QProgressBar* bar_;
    QLabel* retries_ = nullptr;
    QLabel* total_ = nullptr;
    QPushButton* cancel_;
};

class WindowProgress : public comms::CommunicationsProgress {
public:
    WindowProgress();
    // Where the states go; set before the transfer starts, and cleared (null)
    // before the window goes away.
    void attach(ProgressWindow* window);

private:
    void forward(const comms::CommunicationsState& state);

    std::mutex windowMutex_;
    ProgressWindow* window_ = nullptr;
};

}  // namespace kv::designer

Q_DECLARE_METATYPE(kv::comms::CommunicationsState)
