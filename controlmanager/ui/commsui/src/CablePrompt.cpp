/*
 * A modal prompt that runs a presence check on a worker thread, over and over, until the check
 * reports the unit, and then accepts itself. The timer starts when the window shows and calls
 * check() each tick. Each answer comes back through a queued call to checked(), which clears the
 * running flag and accepts on a yes.
 */
#include "designer/commsui/CablePrompt.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace kv::designer {

CablePrompt::CablePrompt(QWidget* parent, const QString& text, std::function<bool()> present,
                         std::chrono::milliseconds interval)
    : QDialog(parent), present_(std::move(present)), timer_(new QTimer(this)) {
    setWindowTitle(tr("Communications"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    text_ = new QLabel(text, this);
    text_->setWordWrap(true);
    text_->setMinimumWidth(300);
    layout->addWidget(text_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    cancel_ = buttons->button(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // An interval of zero becomes 1 ms, and one of 2000 ms becomes 500 ms.
    timer_->setInterval(std::clamp(interval, std::chrono::milliseconds(1), kLongestInterval));
    connect(timer_, &QTimer::timeout, this, &CablePrompt::check);
}

QString CablePrompt::text() const { return text_->text(); }

CablePrompt::~CablePrompt() {
    timer_->stop();
    // Joined so that a running check has finished before the members its thread reads are
    // destroyed.
    if (checker_.joinable()) checker_.join();
}

void CablePrompt::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    timer_->start();
    check();
}

void CablePrompt::check() {
    if (checking_) return;
    // The previous thread must be joined before the std::thread is reassigned, since assigning
    // over a joinable thread ends the program with std::terminate.
    if (checker_.joinable()) checker_.join();  // the previous check has answered
    checking_ = true;
    checker_ = std::thread([this] {
        bool there = false;
        try {
            there = present_();
        } catch (...) {
            there = false;  // nothing to enumerate is nothing plugged in
        }
        // Dropped by Qt when the window is gone by the time it would run.
        QMetaObject::invokeMethod(this, [this, there] { checked(there); }, Qt::QueuedConnection);
    });
}

void CablePrompt::checked(bool present) {
    checking_ = false;
    // An answer that arrives after the window was hidden or cancelled does not accept it.
    if (present && isVisible()) {
        timer_->stop();
        accept();
    }
}

}  // namespace kv::designer
