// The entry points of the capture server library: its class object, the
// unloading rule, self-registration and the type library as data. Only this
// file is exported from libcapturon.so; everything it links stays private.

#include "capture/Capture.h"
#include "capture/SerialCaptureManager.h"
#include "capture/UsbCaptureManager.h"

#include "desktop/CommPorts.h"
#include "desktop/Settings.h"
#include "desktop/SettingsStore.h"
#include "platform/Component.h"
#include "platform/HidBackend.h"

#include <atomic>
#include <optional>
#include <string>

namespace {

using namespace kv;
using namespace kv::platform;
using kv::capture::CLSID_Capture;

// The component's own settings tree ("Software\Korvane\Nivex"), beside the
// common "Comm" settings it reads.
constexpr std::string_view kCaptureProgramKey = "Nivex";

// What a manager uses for as long as it lives.
struct UnitResources {
    desktop::SettingsStore store;
    desktop::Settings settings{store, std::string(kCaptureProgramKey)};
    std::unique_ptr<HidBackend> hid;
};

// A USB capture unit when one is present, else the serial unit on the
// configured port.
capture::OpenedUnit openUnit(capture::NotificationSink& sink) {
    auto res = std::make_shared<UnitResources>();
    res->hid = makeHidBackend(desktop::hidSimulatorSocket(res->settings));
    capture::OpenedUnit unit;
    if (capture::probeUsbCaptureUnit(*res->hid)) {
        unit.manager = capture::makeUsbCaptureManager(*res->hid, sink, res->settings);
        unit.connection = capture::kConnectionUsb;
    } else {
        unit.manager = capture::makeSerialCaptureManager(res->settings, sink);
        unit.connection = capture::kConnectionSerial;
    }
    unit.resources = std::move(res);
    return unit;
}

// Class-object references and LockServer calls keep the library loaded, as
// live objects do.
std::atomic<long> serverLocks{0};

class CaptureClassFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(const IID& iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
        AddRef();
        *out = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    std::uint32_t AddRef() override { return static_cast<std::uint32_t>(++serverLocks); }
    std::uint32_t Release() override { return static_cast<std::uint32_t>(--serverLocks); }

    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) override {
        return capture::createCapture(openUnit, outer, iid, out);
    }
    HRESULT LockServer(bool lock) override {
        if (lock)
            ++serverLocks;
        else
            --serverLocks;
        return S_OK;
    }
};

CaptureClassFactory factory;

// --- Registration ----------------------------------------------------------

constexpr std::string_view kClassName = "Capture Class";
constexpr std::string_view kProgIdKey = "KVO.Capture.1";
constexpr std::string_view kVersionIndependentProgId = "KVO.Capture";
constexpr std::string_view kCurrentProgId = "KVO.Capture.2";

std::string typeLibKey() { return "TypeLib\\" + capture::LIBID_CAPTURONLib.toString(); }

bool writeRegistration(ClassesRoot& root) {
    const std::string clsid = CLSID_Capture.toString();
    const std::string cls = classKey(CLSID_Capture);
    const std::string library(capture::kCaptureServerLibrary);
    const std::string lib = typeLibKey() + "\\1.0";
    // The version-dependent key is ".1" while the current version is named
    // ".2": clients create the class by its CLSID, and existing registrations
    // have always read so.
    return root.setDefault(kProgIdKey, kClassName) &&                                       //
           root.setDefault(std::string(kProgIdKey) + "\\CLSID", clsid) &&                   //
           root.setDefault(kVersionIndependentProgId, kClassName) &&                        //
           root.setDefault(std::string(kVersionIndependentProgId) + "\\CLSID", clsid) &&    //
           root.setDefault(std::string(kVersionIndependentProgId) + "\\CurVer", kCurrentProgId) &&
           root.createKey("CLSID") &&  // shared by every class: created, never removed
           root.deleteKey(cls) &&      // the class's own key is written anew
           root.setDefault(cls, kClassName) &&                                              //
           root.setDefault(cls + "\\ProgID", kCurrentProgId) &&                             //
           root.setDefault(cls + "\\VersionIndependentProgID", kVersionIndependentProgId) &&
           root.createKey(cls + "\\Programmable") &&                                        //
           root.setDefault(cls + "\\InprocServer32", library) &&                            //
           root.setString(cls + "\\InprocServer32", "ThreadingModel", "Apartment") &&       //
           root.setDefault(cls + "\\TypeLib", capture::LIBID_CAPTURONLib.toString()) &&     //
           root.setDefault(lib, capture::captureTypeLibrary().helpString) &&                //
           root.setDefault(lib + "\\0\\linux", library);
}

bool removeRegistration(ClassesRoot& root) {
    bool ok = root.deleteKey(kProgIdKey);
    ok = root.deleteKey(kVersionIndependentProgId) && ok;
    ok = root.deleteKey(classKey(CLSID_Capture)) && ok;
    ok = root.deleteKey(typeLibKey()) && ok;
    return ok;
}

}  // namespace

#define KV_EXPORT extern "C" __attribute__((visibility("default")))

KV_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (clsid != CLSID_Capture) return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(iid, out);
}

KV_EXPORT HRESULT DllCanUnloadNow() {
    return capture::liveCaptureObjects() == 0 && serverLocks.load() == 0 ? S_OK : S_FALSE;
}

KV_EXPORT HRESULT DllRegisterServer() {
    desktop::SettingsStore store;
    ClassesRoot root(store);
    return writeRegistration(root) ? S_OK : SELFREG_E_CLASS;
}

KV_EXPORT HRESULT DllUnregisterServer() {
    desktop::SettingsStore store;
    ClassesRoot root(store);
    return removeRegistration(root) ? S_OK : SELFREG_E_CLASS;
}

KV_EXPORT const TypeLibrary* DllGetTypeLibrary() { return &capture::captureTypeLibrary(); }
