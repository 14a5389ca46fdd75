// The cable prompt: a modal "Communications" window saying "Please connect
// the USB cable between the computer and the ... and communications will
// begin automatically." with a Cancel button. It asks `present` at once and
// then every `interval` (at most 500 ms) whether the unit is there, and
// closes itself with Accepted as soon as it is; Cancel closes it with
// Rejected.
//
// Each check runs on a thread of its own (a look at the machine's USB
// devices may take a while), never two at once; its answer comes back to
// the window by a queued call. A check that throws counts as "not there":
// the prompt keeps waiting and the user may cancel. The window waits for a
// check still running when it is destroyed.
//
// Threads: the window on the interface thread; `present` on the checking
// thread, so it must be safe to call there.
#pragma once

#include <QDialog>

#include <chrono>
#include <functional>
#include <thread>

class QTimer;
class QLabel;
class QPushButton;

namespace kv::designer {

class CablePrompt : public QDialog {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kLongestInterval{500};

    CablePrompt(QWidget* parent, const QString& text, std::function<bool()> present,
                std::chrono::milliseconds interval = kLongestInterval);
    ~CablePrompt() override;

    QString text() const;
    QPushButton* cancelButton() const { return cancel_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void check();
    void checked(bool present);

    std::function<bool()> present_;
    QTimer* timer_;
    QLabel* text_;
    QPushButton* cancel_;
    std::thread checker_;
    bool checking_ = false;
};

}  // namespace kv::designer
