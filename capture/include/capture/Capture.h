// The capture component: the class `Capture` that a client creates through
// the component runtime (platform/Component.h) from the server library
// libcapturon.so, opens with its own callback object, switches between
// alignment and learning, and from which it receives every learned code.
//
// Capture object
//   Created closed (connection kConnectionNone). Open(events) opens the USB
//   capture unit when one is present, else the serial unit on the configured
//   port, and keeps a counted reference to `events` until Close. Open answers
//   S_OK, CAPTURE_E_OPENFAILED when the unit cannot be opened (nothing stays
//   open), E_POINTER for no callback object, E_UNEXPECTED when already open.
//   While closed: IsOpen 0, GetCaps 1, GetVersion 0, SetMode E_NOTIMPL,
//   SetCarrierFrequency does nothing. TestCode and GetMode are E_NOTIMPL.
//   The last Release of an open object closes it first, so no capture thread
//   outlives the object that owns it.
//
// Delivery
//   The capture thread never calls the client. Its notices wait in a queue
//   (capture/NotificationQueue.h) whose descriptor becomes readable while
//   one waits; the client watches it (QSocketNotifier, poll) and calls
//   DispatchNotifications on the thread that called Open, which makes the
//   ICaptureEvents calls there. ICaptureNotifications is how the client gets
//   at the queue: this platform has no window messages to carry the notices.
//
// QueryInterface answers IUnknown, ICapture and ICaptureNotifications. The
// class may be aggregated: an aggregating creation must ask for IUnknown
// (else CLASS_E_NOAGGREGATION) and then gets the inner, non-delegating one.
//
// Threads: an object belongs to the thread that opened it (callbacks run
// there, Dispatch is refused elsewhere with RPC_E_WRONG_THREAD). AddRef and
// Release may be called from any thread.
#pragma once

#include "capture/CaptureManager.h"
#include "capture/KVOCode.h"
#include "platform/Component.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace kv::capture {

using platform::HRESULT;

inline constexpr platform::Guid LIBID_CAPTURONLib = platform::guid("{5E4F8860-C15B-11D8-A407-0007E9B11A46}");
inline constexpr platform::CLSID CLSID_Capture = platform::guid("{5E4F8861-C15B-11D8-A407-0007E9B11A46}");
inline constexpr platform::IID IID_ICapture = platform::guid("{5E4F885F-C15B-11D8-A407-0007E9B11A46}");
inline constexpr platform::IID IID_ICaptureEvents = platform::guid("{5E4F885E-C15B-11D8-A407-0007E9B11A46}");
inline constexpr platform::Guid GUID_KVOCode = platform::guid("{5E4F885A-C15B-11D8-A407-0007E9B11A46}");
inline constexpr platform::Guid GUID_CaptureModes = platform::guid("{5E4F885C-C15B-11D8-A407-0007E9B11A46}");
inline constexpr platform::IID IID_ICaptureNotifications =
    platform::guid("{A3C1E6F2-5B7D-4E09-9C2A-7F41D8B0E356}");

// The server library named by the class's registration.
inline constexpr std::string_view kCaptureServerLibrary = "libcapturon.so";

// Open could not open the chosen unit.
inline constexpr HRESULT CAPTURE_E_OPENFAILED = platform::hresult(0x80040201);

// `connection` of the object; GetCaps reports kCapsAlignment for USB units.
enum CaptureConnection : int { kConnectionSerial = 0, kConnectionUsb = 1, kConnectionNone = 2 };
inline constexpr int kCapsBasic = 1;
inline constexpr int kCapsAlignment = 4;

// Implemented by the client. The component ignores every result.
class ICaptureEvents : public platform::IUnknown {
public:
    // `learnedCode` was made with platform::taskNew; the client owns it and
    // frees it with platform::taskDelete.
    virtual HRESULT OnCodeLearned(KVOCode* learnedCode) = 0;
    virtual HRESULT OnTransferProgress(short xferPercent) = 0;
    virtual HRESULT OnLearnError() = 0;
    // flags bit 0: a carrier is seen.
    virtual HRESULT OnAlignStateChange(double frequencyKHz, short flags) = 0;
    virtual HRESULT OnCaptureAbort() = 0;

protected:
    ~ICaptureEvents() = default;
};

class ICapture : public platform::IUnknown {
public:
    virtual HRESULT Open(ICaptureEvents* events) = 0;
    virtual HRESULT IsOpen(char* open) = 0;
    virtual HRESULT GetCaps(int* caps) = 0;
    virtual HRESULT GetVersion(unsigned long* version) = 0;
    virtual HRESULT TestCode(KVOCode* testCode) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT SetCarrierFrequency(double frequencyKHz) = 0;
    virtual HRESULT SetMode(CaptureModes newMode) = 0;
    virtual HRESULT GetMode(CaptureModes* currentMode) = 0;

protected:
    ~ICapture() = default;
};

class ICaptureNotifications : public platform::IUnknown {
public:
    // The descriptor readable while notices wait (-1 while closed). It stays
    // owned by the component and changes with each Open.
    virtual HRESULT GetNotificationFd(int* fd) = 0;
    // Makes the waiting ICaptureEvents calls on this thread; `delivered`
    // (may be null) tells how many. RPC_E_WRONG_THREAD off the opening
    // thread; S_OK with 0 while closed.
    virtual HRESULT DispatchNotifications(unsigned* delivered) = 0;

protected:
    ~ICaptureNotifications() = default;
};

// --- Inside the server -------------------------------------------------------

// What opening a unit gives: its manager, the connection kind, and whatever
// the manager uses that must outlive it (released after the manager).
struct OpenedUnit {
    std::unique_ptr<CaptureManager> manager;
    CaptureConnection connection = kConnectionNone;
    std::shared_ptr<void> resources;
};
// Opens a unit whose notices go to `sink`; throws CaptureOpenError (or any
// other exception) when none can be opened.
using UnitOpener = std::function<OpenedUnit(NotificationSink& sink)>;

// A new Capture object that opens its units with `opener`, answered as
// QueryInterface would answer `iid` (aggregation rules above).
HRESULT createCapture(UnitOpener opener, platform::IUnknown* outer, const platform::IID& iid, void** out);
// Capture objects alive in this copy of the code (the server's unloading
// rule counts them).
std::size_t liveCaptureObjects();

// The component's type library as data.
const platform::TypeLibrary& captureTypeLibrary();

}  // namespace kv::capture
