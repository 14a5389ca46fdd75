// The capture managers: what drives one capture unit (the USB unit or the
// serial unit) while the capture component is open, and what they tell the
// component's client.
//
// A manager owns its capture thread from construction to destruction. The
// capture thread never calls the client: it hands every event to the
// `NotificationSink` it was given, which queues it for the thread that opened
// the component (capture/NotificationQueue.h) and calls the client there.
// Ownership of what is handed over:
//   codeLearned   a KVOCode made with platform::taskNew; it passes to the
//                 client, which frees it with platform::taskDelete
//   others        plain values
//
// Destroying a manager stops its capture thread: the stop is signalled, the
// thread is waited for at most 10 000 ms (a USB unit is put in idle first);
// a thread that does not end by then is left detached to end on its own
// (a thread cannot be killed safely here), but it no longer touches the sink.
//
// Threads: the constructor, setMode, setCarrierFrequency and the destructor
// run on the opening thread; the sink is called from the capture thread.
#pragma once

#include "capture/KVOCode.h"

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace kv::capture {

enum CaptureModes : int {
    CMODE_ALIGN = 1,
    CMODE_LEARN = 2,
    CMODE_DONTCARE = 3,
    CMODE_IDLE = 4,
};

// The codes the capture thread posts, as the notification protocol numbers
// them.
enum class NoticeCode : int {
    TransferProgress = 1,
    LearnError = 2,
    CodeLearned = 3,
    AlignStateChange = 4,
    CaptureAbort = 5,
};

class NotificationSink {
public:
    virtual ~NotificationSink() = default;
    virtual void transferProgress(int percent) = 0;
    virtual void learnError() = 0;
    // `record` comes from platform::taskNew; ownership passes on.
    virtual void codeLearned(KVOCode* record) = 0;
    // Frequency in kHz and the four flag bytes (each counts as one bit when
    // nonzero: flags = b0 | b1 << 1 | b2 << 2 | b3 << 3).
    virtual void alignStateChange(double frequencyKHz, std::array<std::uint8_t, 4> flags) = 0;
    virtual void captureAbort() = 0;
};

// A unit that cannot be opened: the component's Open answers 0x80040201.
class CaptureOpenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CaptureManager {
public:
    virtual ~CaptureManager() = default;
    // True when the unit was told (the USB unit for align, learn and idle).
    virtual bool setMode(CaptureModes mode) = 0;
    virtual CaptureModes currentMode() const = 0;
    virtual void setCarrierFrequency(double frequencyKHz) = 0;
    virtual std::uint32_t protocolVersion() const = 0;
};

}  // namespace kv::capture
