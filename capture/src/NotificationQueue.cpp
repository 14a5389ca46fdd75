/*
 * Carries notifications from the capture thread to the client's ICaptureEvents, calling the client
 * only on the thread that built the queue. Producers call the sink methods, which append a Notice
 * under the mutex and signal the eventfd when the queue goes from empty to non-empty; the owner
 * waits on that descriptor and calls dispatch, which takes the whole batch and makes the client
 * calls outside the lock. disconnect stops accepting, frees pending records and releases the
 * client, and the destructor runs it before closing the descriptor.
 */
#include "capture/NotificationQueue.h"

#include "platform/TaskAllocator.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace kv::capture {

NotificationQueue::NotificationQueue(ICaptureEvents* client) : owner_(std::this_thread::get_id()) {
    // The client is checked before the eventfd is made and AddRef comes last, so a constructor
    // that throws leaves no open descriptor and holds no reference.
    if (!client) throw std::invalid_argument("notification queue without a client");
    // Non-blocking, so the reads in dispatch and disconnect return at once when the counter is
    // already zero.
    fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    client_ = client;
    client_->AddRef();
}

NotificationQueue::~NotificationQueue() {
    disconnect();
    ::close(fd_);
}

void NotificationQueue::freeRecords(std::deque<Notice>& notices) noexcept {
    for (auto& n : notices) platform::taskDelete(std::exchange(n.record, nullptr));
    notices.clear();
}

void NotificationQueue::post(Notice notice) {
    std::lock_guard lock(mutex_);
    // After disconnect nobody would receive the notice, so its record is freed straight away.
    if (!accepting_) {
        platform::taskDelete(notice.record);
        return;
    }
    try {
        pending_.push_back(notice);
    } catch (...) {
        // The capture thread cannot report anything; the record at least
        // does not leak.
        platform::taskDelete(notice.record);
        return;
    }
    // The counter is nonzero exactly while something waits: raised by the
    // first notice, cleared by dispatch, both under the lock.
    if (pending_.size() == 1) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
    }
}

void NotificationQueue::transferProgress(int percent) { post({NoticeCode::TransferProgress, percent}); }
void NotificationQueue::learnError() { post({NoticeCode::LearnError}); }
void NotificationQueue::codeLearned(KVOCode* record) { post({NoticeCode::CodeLearned, 0, record}); }
void NotificationQueue::alignStateChange(double frequencyKHz, std::array<std::uint8_t, 4> flags) {
    post({NoticeCode::AlignStateChange, 0, nullptr, frequencyKHz, flags});
}
void NotificationQueue::captureAbort() { post({NoticeCode::CaptureAbort}); }

void NotificationQueue::deliver(const Notice& n) {
    switch (n.code) {
    case NoticeCode::TransferProgress:
        client_->OnTransferProgress(static_cast<short>(n.percent));
        break;
    case NoticeCode::LearnError:
        client_->OnLearnError();
        break;
    case NoticeCode::CodeLearned:
        client_->OnCodeLearned(n.record);
        break;
    case NoticeCode::AlignStateChange: {
        int flags = 0;
        // Each flag that is set becomes one bit: flags {1, 0, 1, 0} give 0b0101, that is 5.
        for (int i = 0; i < 4; ++i)
            if (n.flags[i]) flags |= 1 << i;
        client_->OnAlignStateChange(n.frequencyKHz, static_cast<short>(flags));
        break;
    }
    case NoticeCode::CaptureAbort:
        client_->OnCaptureAbort();
        break;
    }
}

std::size_t NotificationQueue::dispatch() {
    // Only the opening thread may call the client.
    if (!onOwnerThread()) throw std::logic_error("notifications dispatched off the opening thread");
    // What waits now is delivered; what comes during the calls waits for the
    // next dispatch, so a busy capture thread cannot keep us here.
    struct Batch {
        std::deque<Notice> notices;
        // Frees the records of notices left undelivered, when a callback disconnected the queue or
        // a call threw.
        ~Batch() { freeRecords(notices); }
    } batch;
    {
        std::lock_guard lock(mutex_);
        batch.notices.swap(pending_);
        std::uint64_t count;
        // Emptying the queue and zeroing the counter under the same lock means the next post again
        // finds one notice and raises the counter.
        [[maybe_unused]] auto n = ::read(fd_, &count, sizeof count);
    }
    std::size_t calls = 0;
    // client_ is checked on every turn because a callback may close the component, which
    // disconnects the queue and nulls it.
    while (!batch.notices.empty() && client_) {
        Notice n = batch.notices.front();
        batch.notices.pop_front();
        // From here the record is the client's, whatever the call does.
        deliver(n);
        ++calls;
    }
    return calls;
}

void NotificationQueue::disconnect() {
    // Calling disconnect again is harmless: the queue is then empty and client_ already null.
    std::deque<Notice> dropped;
    {
        std::lock_guard lock(mutex_);
        accepting_ = false;
        dropped.swap(pending_);
        std::uint64_t count;
        [[maybe_unused]] auto n = ::read(fd_, &count, sizeof count);
    }
    freeRecords(dropped);
    // The exchange makes the client's reference be released once only.
    if (ICaptureEvents* c = std::exchange(client_, nullptr)) c->Release();
}

}  // namespace kv::capture
