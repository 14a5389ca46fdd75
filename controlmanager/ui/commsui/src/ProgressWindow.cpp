/*
 * Provides the application-modal transfer window and the bridge that feeds it. WindowProgress is a
 * CommunicationsProgress whose callback forwards each state to the attached ProgressWindow through
 * a queued call. A mutex guards the window pointer, so attach and forward can run on different
 * threads. showState shows the window if it is hidden and updates the operation label, emitting
 * operationChanged only when the text changes. It also updates the bar and, when enabled, the
 * retry counters. Cancel asks the shared LinkProgress to cancel and disables itself; closing the
 * window goes through the same button.
 */
#include "designer/commsui/ProgressWindow.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::designer {

// progress_ is held by reference, so the LinkProgress must outlive the window.
ProgressWindow::ProgressWindow(QWidget* parent, comms::LinkProgress& progress, bool showRetries)
    : QDialog(parent), progress_(progress), showRetries_(showRetries) {
    setWindowTitle(tr("Communications"));
    // Nothing else may start while a transfer runs.
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Please Wait... Transferring Data"), this));
    operation_ = new QLabel(this);
    operation_->setMinimumWidth(260);
    layout->addWidget(operation_);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setAccessibleName(tr("Progress"));
    layout->addWidget(bar_);
    // The retry labels exist only when showRetries is set; otherwise their getters return an empty
    // string.
    if (showRetries_) {
        auto* grid = new QGridLayout;
        grid->addWidget(new QLabel(tr("Retries this function:"), this), 0, 0);
        retries_ = new QLabel(QStringLiteral("0"), this);
        grid->addWidget(retries_, 0, 1);
        grid->addWidget(new QLabel(tr("Total:"), this), 1, 0);
        total_ = new QLabel(QStringLiteral("0"), this);
        grid->addWidget(total_, 1, 1);
        layout->addLayout(grid);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    cancel_ = buttons->button(QDialogButtonBox::Cancel);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        progress_.cancel();
        cancel_->setEnabled(false);  // the transfer stops at its next report
    });
    layout->addWidget(buttons);
}

QString ProgressWindow::operationText() const { return operation_->text(); }
int ProgressWindow::percent() const { return bar_->value(); }
QString ProgressWindow::retriesThisFunction() const { return retries_ ? retries_->text() : QString(); }
QString ProgressWindow::totalRetries() const { return total_ ? total_->text() : QString(); }

void ProgressWindow::showState(const comms::CommunicationsState& state) {
    if (!isVisible()) show();
    const QString text = QString::fromStdString(state.operation);
    if (text != operation_->text()) {
        operation_->setText(text);
        Q_EMIT operationChanged(text);
    }
    // The bar's range is 0 to 100, and QProgressBar ignores values outside its range.
    bar_->setValue(state.percent);
    if (showRetries_) {
        retries_->setText(QString::number(state.retriesThisFunction));
        total_->setText(QString::number(state.totalRetries));
    }
}

// Escape and the window's close button both arrive here. Once cancel has disabled the button, they
// do nothing.
void ProgressWindow::reject() {
    // The window stays until the transfer has ended; closing it is a cancel.
    if (cancel_->isEnabled()) cancel_->click();
}

WindowProgress::WindowProgress()
    : comms::CommunicationsProgress([this](const comms::CommunicationsState& s) { forward(s); }) {}

void WindowProgress::attach(ProgressWindow* window) {
    std::lock_guard lock(windowMutex_);
    // Attaching null detaches, and forward then drops every state.
    window_ = window;
}

void WindowProgress::forward(const comms::CommunicationsState& state) {
    std::lock_guard lock(windowMutex_);
    if (!window_) return;
    // Queued even on the interface thread: the window changes only when the
    // event loop turns, in the order the changes came.
    ProgressWindow* window = window_;
    // The state is captured by value, so the queued call keeps its own copy after forward returns.
    QMetaObject::invokeMethod(
        window, [window, state] { window->showState(state); }, Qt::QueuedConnection);
}

}  // namespace kv::designer
