// How the interface thread waits for a transport operation's worker without
// stalling: wait() turns a QEventLoop (so windows repaint, timers fire and a
// Cancel button is seen) until the worker calls finished(), which quits the
// loop through a queued call.
//
// One waiter serves every operation of a transfer in turn (the USB port hands
// the same waiter to each). finished() may come before wait() has started
// its loop; a quit that arrives late from an earlier operation never ends a
// later wait, since the loop only stops once its own operation has finished.
//
// Threads: wait() on the thread the waiter lives on (the interface thread);
// finished() once per operation from the worker.
#pragma once

#include "comms/Worker.h"

#include <QObject>

#include <mutex>

class QEventLoop;

namespace kv::designer {

class EventLoopWaiter : public QObject, public comms::Waiter {
    Q_OBJECT
public:
    explicit EventLoopWaiter(QObject* parent = nullptr) : QObject(parent) {}

    void wait() override;
    void finished() override;

private:
    bool done();

    std::mutex mutex_;
    bool done_ = false;
    QEventLoop* loop_ = nullptr;  // the loop of the running wait(), interface thread only
};

}  // namespace kv::designer
