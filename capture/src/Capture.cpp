#include "capture/Capture.h"

#include "capture/NotificationQueue.h"

#include <atomic>
#include <new>

namespace kv::capture {

using namespace platform;

namespace {

std::atomic<std::size_t> liveObjects{0};

// The object has two faces: the inner unknown, which owns the reference
// count and answers QueryInterface, and the interfaces a client uses, whose
// IUnknown methods go to the controlling unknown (the aggregating object's,
// or the inner one when not aggregated).
class Capture final : public ICapture, public ICaptureNotifications {
public:
    Capture(UnitOpener opener, IUnknown* outer)
        : opener_(std::move(opener)), inner_(this), controlling_(outer ? outer : &inner_) {
        ++liveObjects;
    }

    IUnknown* inner() { return &inner_; }

    // --- IUnknown of the client's interfaces: delegated.
    HRESULT QueryInterface(const IID& iid, void** out) override { return controlling_->QueryInterface(iid, out); }
    std::uint32_t AddRef() override { return controlling_->AddRef(); }
    std::uint32_t Release() override { return controlling_->Release(); }

    // --- ICapture
    HRESULT Open(ICaptureEvents* events) override {
        if (!events) return E_POINTER;
        if (unit_.manager) return E_UNEXPECTED;
        try {
            auto queue = std::make_shared<NotificationQueue>(events);
            OpenedUnit unit = opener_(*queue);
            if (!unit.manager) return CAPTURE_E_OPENFAILED;
            queue_ = std::move(queue);
            unit_ = std::move(unit);
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            // The unit could not be opened (CaptureOpenError, or what its
            // transport threw); the queue went with the attempt and released
            // the client.
            return CAPTURE_E_OPENFAILED;
        }
    }

    HRESULT IsOpen(char* open) override {
        if (!open) return E_POINTER;
        *open = unit_.manager ? 1 : 0;
        return S_OK;
    }

    HRESULT GetCaps(int* caps) override {
        if (!caps) return E_POINTER;
        *caps = unit_.connection == kConnectionUsb ? kCapsBasic | kCapsAlignment : kCapsBasic;
        return S_OK;
    }

    HRESULT GetVersion(unsigned long* version) override {
        if (!version) return E_POINTER;
        *version = unit_.manager ? unit_.manager->protocolVersion() : 0;
        return S_OK;
    }

    HRESULT TestCode(KVOCode*) override { return E_NOTIMPL; }

    HRESULT Close() override {
        closeUnit();
        return S_OK;
    }

    HRESULT SetCarrierFrequency(double frequencyKHz) override {
        if (unit_.manager) unit_.manager->setCarrierFrequency(frequencyKHz);
        return S_OK;
    }

    HRESULT SetMode(CaptureModes newMode) override {
        return unit_.manager && unit_.manager->setMode(newMode) ? S_OK : E_NOTIMPL;
    }

    HRESULT GetMode(CaptureModes*) override { return E_NOTIMPL; }

    // --- ICaptureNotifications
    HRESULT GetNotificationFd(int* fd) override {
        if (!fd) return E_POINTER;
        *fd = queue_ ? queue_->fd() : -1;
        return S_OK;
    }

    HRESULT DispatchNotifications(unsigned* delivered) override {
        if (delivered) *delivered = 0;
        if (!queue_) return S_OK;
        if (!queue_->onOwnerThread()) return RPC_E_WRONG_THREAD;
        // A callback may close the component or drop the client's last
        // reference to it: both the queue and the object stay alive until
        // the calls are over.
        ComPtr<IUnknown> self = ComPtr<IUnknown>::adopt(&inner_);
        inner_.AddRef();
        std::shared_ptr<NotificationQueue> queue = queue_;
        std::size_t n = 0;
        try {
            n = queue->dispatch();
        } catch (...) {
            return E_UNEXPECTED;
        }
        if (delivered) *delivered = static_cast<unsigned>(n);
        return S_OK;
    }

private:
    ~Capture() {
        closeUnit();
        --liveObjects;
    }

    void closeUnit() {
        unit_.connection = kConnectionNone;
        // The manager first: its capture thread ends and stops calling the
        // sink. Then what it used, then the queue with the client's reference.
        unit_.manager.reset();
        unit_.resources.reset();
        if (queue_) {
            queue_->disconnect();
            queue_.reset();
        }
    }

    class Inner final : public IUnknown {
    public:
        explicit Inner(Capture* owner) : owner_(owner) {}
        HRESULT QueryInterface(const IID& iid, void** out) override {
            if (!out) return E_POINTER;
            *out = nullptr;
            if (iid == IID_IUnknown) {
                AddRef();
                *out = static_cast<IUnknown*>(this);
            } else if (iid == IID_ICapture) {
                owner_->AddRef();
                *out = static_cast<ICapture*>(owner_);
            } else if (iid == IID_ICaptureNotifications) {
                owner_->AddRef();
                *out = static_cast<ICaptureNotifications*>(owner_);
            } else {
                return E_NOINTERFACE;
            }
            return S_OK;
        }
        std::uint32_t AddRef() override { return ++refs_; }
        std::uint32_t Release() override {
            std::uint32_t left = --refs_;
            if (left == 0) delete owner_;
            return left;
        }

    private:
        Capture* owner_;
        std::atomic<std::uint32_t> refs_{0};
    };

    UnitOpener opener_;
    Inner inner_;
    IUnknown* controlling_;
    std::shared_ptr<NotificationQueue> queue_;
    OpenedUnit unit_;
};

constexpr TypeInfoEntry kTypeEntries[] = {
    {TypeInfoKind::CoClass, "Capture", CLSID_Capture, "KVO IR Capture Class 1.1"},
    {TypeInfoKind::Interface, "ICapture", IID_ICapture, "ICapture Interface"},
    {TypeInfoKind::Interface, "ICaptureEvents", IID_ICaptureEvents, "ICaptureEvents Interface"},
    {TypeInfoKind::Record, "KVOCode", GUID_KVOCode, ""},
    {TypeInfoKind::Enumeration, "CaptureModes", GUID_CaptureModes, "Mode settings for IR capture device"},
};

constexpr TypeLibrary kTypeLibrary{
    "CAPTURONLib", "IR Capture Engine 1.1 Type Library", LIBID_CAPTURONLib, 1, 0, 0x409, kTypeEntries,
};

}  // namespace

HRESULT createCapture(UnitOpener opener, IUnknown* outer, const IID& iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    auto* object = new (std::nothrow) Capture(std::move(opener), outer);
    if (!object) return E_OUTOFMEMORY;
    IUnknown* inner = object->inner();
    inner->AddRef();
    HRESULT hr = inner->QueryInterface(iid, out);
    inner->Release();  // the object goes when the query failed
    return hr;
}

std::size_t liveCaptureObjects() { return liveObjects.load(); }

const TypeLibrary& captureTypeLibrary() { return kTypeLibrary; }

}  // namespace kv::capture
