// A client's callback object for the capture tests: counts its references,
// records every call with the thread it came on, and frees each learned
// record as a client must.
#pragma once

#include "capture/Capture.h"
#include "platform/TaskAllocator.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kv::capture::test {

class RecordingEvents final : public ICaptureEvents {
public:
    struct Call {
        std::string what;  // "learned", "progress", "error", "align", "abort"
        double number = 0;  // percent, frequency, or the record's period
        int flags = 0;
        std::thread::id thread;
    };

    HRESULT QueryInterface(const platform::IID& iid, void** out) override {
        if (!out) return platform::E_POINTER;
        *out = nullptr;
        if (iid != platform::IID_IUnknown && iid != IID_ICaptureEvents) return platform::E_NOINTERFACE;
        AddRef();
        *out = static_cast<ICaptureEvents*>(this);
        return platform::S_OK;
    }
    std::uint32_t AddRef() override { return ++refs; }
    std::uint32_t Release() override { return --refs; }

    HRESULT OnCodeLearned(KVOCode* code) override {
        record("learned", double(code->period));
        platform::taskDelete(code);
        return platform::S_OK;
    }
    HRESULT OnTransferProgress(short percent) override { return record("progress", double(percent)); }
    HRESULT OnLearnError() override { return record("error"); }
    HRESULT OnAlignStateChange(double frequency, short flags) override {
        return record("align", frequency, flags);
    }
    HRESULT OnCaptureAbort() override {
        HRESULT hr = record("abort");
        if (onAbort) onAbort();
        return hr;
    }

    std::vector<Call> taken() {
        std::lock_guard lock(mutex);
        return calls;
    }

    std::atomic<std::uint32_t> refs{0};
    std::function<void()> onAbort;  // what the client does when the unit goes

private:
    HRESULT record(std::string what, double number = 0, int flags = 0) {
        Call c{std::move(what), number, flags, std::this_thread::get_id()};
        std::lock_guard lock(mutex);
        calls.push_back(c);
        return platform::S_OK;
    }
    std::mutex mutex;
    std::vector<Call> calls;
};

// A learned record as a manager makes it.
inline KVOCode* newLearnedCode(std::int32_t period) {
    KVOCode* c = platform::taskNew<KVOCode>();
    c->period = period;
    c->setFunction(kLearnedCodeName);
    return c;
}

}  // namespace kv::capture::test
