// A capture component for the learning tests: answers as the real class
// does for a USB unit (or a serial one, by caps), with the real notification
// queue behind it, so that what a test posts as "the unit" reaches the code
// under test through the queue's descriptor and the event loop. Shared by
// the controller's, the page's and the window's tests.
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
    HRESULT openResult = platform::S_OK;
    unsigned long version = 1;
    std::vector<capture::CaptureModes> modes;
    int opens = 0;
    int closes = 0;
    std::atomic<std::uint32_t> refs{0};

    capture::NotificationQueue& unit() { return *queue_; }
    bool open() const { return queue_ != nullptr; }

    // A factory that hands out this object, as the runtime would.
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
        if (platform::failed(openResult)) return openResult;
        queue_ = std::make_unique<capture::NotificationQueue>(events);
        ++opens;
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
        *v = queue_ ? version : 0;
        return platform::S_OK;
    }
    HRESULT TestCode(capture::KVOCode*) override { return platform::E_NOTIMPL; }
    HRESULT Close() override {
        if (queue_) {
            queue_->disconnect();
            retired_.push_back(std::move(queue_));
            ++closes;
        }
        return platform::S_OK;
    }
    HRESULT SetCarrierFrequency(double) override { return platform::S_OK; }
    HRESULT SetMode(capture::CaptureModes m) override {
        if (!queue_) return platform::E_NOTIMPL;
        modes.push_back(m);
        return platform::S_OK;
    }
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

// A learned record with three durations and four sequence entries.
inline capture::KVOCode* learnedCode(std::int32_t period = 26315, std::int16_t categories = 3) {
    capture::KVOCode* c = platform::taskNew<capture::KVOCode>();
    c->period = period;
    c->num_of_cat = categories;
    c->repeat_length = 4;
    c->duty_cycle = 50;
    c->setFunction(capture::kLearnedCodeName);
    const std::uint8_t bytes[] = {0x30, 0xF8, 0x00, 0x60, 0xF0, 0x00, 0x90, 0xE8, 0x00, 0x01, 0x02, 0x01, 0x03};
    std::copy(std::begin(bytes), std::end(bytes), c->var_data.begin());
    return c;
}

}  // namespace kv::codewell::test
