#include "designer/commsui/EventLoopWaiter.h"

#include <QEventLoop>
#include <QMetaObject>

namespace kv::designer {

bool EventLoopWaiter::done() {
    std::lock_guard lock(mutex_);
    return done_;
}

void EventLoopWaiter::wait() {
    QEventLoop loop;
    loop_ = &loop;
    // A quit meant for an earlier operation may still be queued: the loop
    // runs again until this operation has finished.
    while (!done()) loop.exec();
    loop_ = nullptr;
    std::lock_guard lock(mutex_);
    done_ = false;
}

void EventLoopWaiter::finished() {
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (loop_) loop_->quit();
        },
        Qt::QueuedConnection);
}

}  // namespace kv::designer
