// A notification sink for the capture manager tests: records every call and
// lets a test wait for the calls it expects.
#pragma once

#include "capture/CaptureManager.h"
#include "platform/TaskAllocator.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kv::capture::test {

struct Notice {
    explicit Notice(NoticeCode c, int p = 0) : code(c), percent(p) {}
    NoticeCode code;
    int percent = 0;
    double frequency = 0;
    std::array<std::uint8_t, 4> flags{};
    std::shared_ptr<KVOCode> record;  // freed with the task allocator
};

class RecordingSink : public NotificationSink {
public:
    void transferProgress(int percent) override { add(Notice(NoticeCode::TransferProgress, percent)); }
    void learnError() override { add(Notice(NoticeCode::LearnError)); }
    void codeLearned(KVOCode* record) override {
        Notice n(NoticeCode::CodeLearned);
        n.record.reset(record, [](KVOCode* r) { platform::taskDelete(r); });
        add(std::move(n));
    }
    void alignStateChange(double frequency, std::array<std::uint8_t, 4> flags) override {
        Notice n(NoticeCode::AlignStateChange);
        n.frequency = frequency;
        n.flags = flags;
        add(std::move(n));
    }
    void captureAbort() override { add(Notice(NoticeCode::CaptureAbort)); }

    // Waits (at most `limit`) until some notice satisfies `match`; returns
    // it, or nothing. `match` is called under the sink's lock: it must not
    // call the sink.
    std::optional<Notice> waitFor(const std::function<bool(const Notice&)>& match,
                                  std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        std::optional<Notice> found;
        changed_.wait_for(lock, limit, [&] {
            for (const auto& n : notices_)
                if (match(n)) return found = n, true;
            return false;
        });
        return found;
    }
    std::optional<Notice> waitFor(NoticeCode code, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return waitFor([code](const Notice& n) { return n.code == code; }, limit);
    }

    // Waits (at most `limit`) until `code` has come `n` times.
    bool waitForCount(NoticeCode code, std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return countLocked(code) >= n; });
    }

    std::vector<Notice> notices() const {
        std::lock_guard lock(mutex_);
        return notices_;
    }
    std::size_t count(NoticeCode code) const {
        std::lock_guard lock(mutex_);
        return countLocked(code);
    }
    void clear() {
        std::lock_guard lock(mutex_);
        notices_.clear();
    }

private:
    std::size_t countLocked(NoticeCode code) const {
        std::size_t k = 0;
        for (const auto& n : notices_) k += n.code == code;
        return k;
    }
    void add(Notice n) {
        std::lock_guard lock(mutex_);
        notices_.push_back(std::move(n));
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Notice> notices_;
};

}  // namespace kv::capture::test
