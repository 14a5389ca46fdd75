// A capture component for the page and window tests: answers as the real
// class does for a USB unit (or a serial one, by caps), with the real
// notification queue behind it, so that what a test posts as "the unit"
// reaches the page through the queue's descriptor and the event loop.
#pragma once

#include "capture/Capture.h"
#include "capture/KVOCode.h"
#include "capture/NotificationQueue.h"
#include "codewell/LearningController.h"
#include "platform/TaskAllocator.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <vector>

namespace kv::codewell::test {

class FakeCapture final : public capture::ICapture, public capture::ICaptureNotifications {
public:
    using HRESULT = platform::HRESULT;

    int caps = capture::kCapsBasic | capture::kCapsAlignment;
    std::atomic<std::uint32_t> refs{0};

    capture::NotificationQueue& unit() { return *queue_; }
    bool open() const { return queue_ != nullptr; }

    // The factory the page is given: hands out this object.
    CaptureFactory factory() {
        return [this] {
            AddRef();
            return platform::ComPtr<capture::ICapture>::adopt(this);
        };
    }

    HRESULT QueryInterface(const platform::IID& iid, void** out) override {
        if (!out) return platform::E_POINTER;
        *out = nullptr;
        if (iid == platform::IID_IUnknown || iid == capture::IID_ICapture)
            *out = static_cast<capture::ICapture*>(this);
        else if (iid == capture::IID_ICaptureNotifications)
            *out = static_cast<capture::ICaptureNotifications*>(this);
        else
            return platform::E_NOINTERFACE;
        AddRef();
        return platform::S_OK;
    }
    std::uint32_t AddRef() override { return ++refs; }
    std::uint32_t Release() override { return --refs; }

    HRESULT Open(capture::ICaptureEvents* events) override {
        if (queue_) return platform::E_UNEXPECTED;
        queue_ = std::make_unique<capture::NotificationQueue>(events);
        return platform::S_OK;
    }
    HRESULT IsOpen(char* o) override {
        *o = queue_ ? 1 : 0;
        return platform::S_OK;
    }
    HRESULT GetCaps(int* c) override {
        *c = queue_ ? caps : capture::kCapsBasic;
        return platform::S_OK;
    }
    HRESULT GetVersion(unsigned long* v) override {
        *v = queue_ && (caps & capture::kCapsAlignment) ? 1 : 0;
        return platform::S_OK;
    }
    HRESULT TestCode(capture::KVOCode*) override { return platform::E_NOTIMPL; }
    HRESULT Close() override {
        if (queue_) {
            queue_->disconnect();
            retired_.push_back(std::move(queue_));
        }
        return platform::S_OK;
    }
    HRESULT SetCarrierFrequency(double) override { return platform::S_OK; }
    HRESULT SetMode(capture::CaptureModes) override { return queue_ ? platform::S_OK : platform::E_NOTIMPL; }
    HRESULT GetMode(capture::CaptureModes*) override { return platform::E_NOTIMPL; }
    HRESULT GetNotificationFd(int* fd) override {
        *fd = queue_ ? queue_->fd() : -1;
        return platform::S_OK;
    }
    HRESULT DispatchNotifications(unsigned* delivered) override {
        const std::size_t n = queue_ ? queue_->dispatch() : 0;
        if (delivered) *delivered = static_cast<unsigned>(n);
        return platform::S_OK;
    }

private:
    std::unique_ptr<capture::NotificationQueue> queue_;
    std::vector<std::unique_ptr<capture::NotificationQueue>> retired_;
};

// A learned record as the USB unit's analysis makes it: three durations and
// the sequence 1 2 1 3, sent once, at `period` ns.
inline capture::KVOCode* learnedCode(std::int32_t period = 26315) {
    capture::KVOCode* c = platform::taskNew<capture::KVOCode>();
    c->period = period;
    c->num_of_cat = 3;
    c->repeat_length = 4;
    c->duty_cycle = 50;
    c->setFunction(capture::kLearnedCodeName);
    const std::uint8_t bytes[] = {0x68, 0xFC, 0x00, 0xE0, 0xF7, 0x00, 0x80, 0x8A, 0x00, 0x01, 0x02, 0x01, 0x03};
    std::copy(std::begin(bytes), std::end(bytes), c->var_data.begin());
    return c;
}

}  // namespace kv::codewell::test
