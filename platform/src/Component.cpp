#include "platform/Component.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

namespace kv::platform {

std::string Guid::toString() const {
    char buf[39];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(data1),
                  unsigned(data2), unsigned(data3), data4[0], data4[1], data4[2], data4[3], data4[4], data4[5],
                  data4[6], data4[7]);
    return buf;
}

const TypeLibraryInfo::Entry* TypeLibraryInfo::find(std::string_view entryName) const {
    for (const auto& e : entries)
        if (e.name == entryName) return &e;
    return nullptr;
}

// --- Registration -----------------------------------------------------------

std::string ClassesRoot::fullPath(std::string_view key) {
    std::string path(kClassesRoot);
    if (!key.empty()) {
        path += '\\';
        path += key;
    }
    return path;
}

bool ClassesRoot::setString(std::string_view key, std::string_view valueName, std::string_view text) {
    return store_.write(fullPath(key), valueName, desktop::SettingValue(std::string(text)));
}

bool ClassesRoot::createKey(std::string_view key) { return store_.createKey(fullPath(key)); }

bool ClassesRoot::deleteKey(std::string_view key) {
    // Never the whole classes tree.
    if (key.empty()) return false;
    return store_.deleteKey(fullPath(key));
}

std::optional<std::string> ClassesRoot::readString(std::string_view key, std::string_view valueName) const {
    auto v = store_.read(fullPath(key), valueName);
    if (!v) return std::nullopt;
    if (auto* s = std::get_if<std::string>(&*v)) return *s;
    return std::nullopt;
}

bool ClassesRoot::keyExists(std::string_view key) const { return store_.keyExists(fullPath(key)); }

std::string classKey(const CLSID& clsid) { return "CLSID\\" + clsid.toString(); }

// --- Loaded servers -----------------------------------------------------------

namespace {

struct Server {
    void* handle = nullptr;
    DllGetClassObjectFn getClassObject = nullptr;
    DllCanUnloadNowFn canUnloadNow = nullptr;
};

// Servers by the name the registration gives them. A server is loaded once
// per name and unloaded only by freeUnusedLibraries. Calls into a server that
// must not meet its unloading (the class object asked for, the type library
// copied) are made under the table's lock; it is recursive so that a server
// may use the runtime from inside those calls.
struct ServerTable {
    std::recursive_mutex mutex;
    std::map<std::string, Server, std::less<>> servers;
};

ServerTable& table() {
    static ServerTable t;
    return t;
}

std::filesystem::path programFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

// dlopen over the search order of the header. RTLD_LAZY as for the program's
// own libraries: a server may leave functions to be bound at their first call.
void* openLibrary(const std::string& name) {
    constexpr int flags = RTLD_LAZY | RTLD_LOCAL;
    if (name.empty()) return nullptr;
    if (name.find('/') != std::string::npos) return dlopen(name.c_str(), flags);
    auto folder = programFolder();
    if (!folder.empty()) {
        for (const auto& dir : {folder, folder.parent_path() / "lib"}) {
            std::error_code ec;
            auto candidate = dir / name;
            if (std::filesystem::is_regular_file(candidate, ec))
                if (void* h = dlopen(candidate.c_str(), flags)) return h;
        }
    }
    return dlopen(name.c_str(), flags);
}

template <class Fn>
Fn entry(void* handle, const char* symbol) {
    return reinterpret_cast<Fn>(dlsym(handle, symbol));
}

// The loaded server of `name`, loading it when needed; the caller holds the
// table's lock.
HRESULT loadServer(const std::string& name, Server& out) {
    auto& t = table();
    if (auto it = t.servers.find(name); it != t.servers.end()) {
        out = it->second;
        return S_OK;
    }
    void* h = openLibrary(name);
    if (!h) return CO_E_DLLNOTFOUND;
    Server s{h, entry<DllGetClassObjectFn>(h, "DllGetClassObject"), entry<DllCanUnloadNowFn>(h, "DllCanUnloadNow")};
    if (!s.getClassObject || !s.canUnloadNow) {
        dlclose(h);
        return CO_E_ERRORINDLL;
    }
    t.servers.emplace(name, s);
    out = s;
    return S_OK;
}

std::optional<std::string> serverOf(desktop::SettingsStore& store, const CLSID& clsid) {
    auto name = ClassesRoot(store).readString(classKey(clsid) + "\\InprocServer32");
    if (!name || name->empty()) return std::nullopt;
    return name;
}

// Self-registration runs on a library loaded for the call only; the server
// table is not involved, so a registration never keeps a server loaded.
HRESULT runSelfRegistration(const std::string& library, const char* symbol) {
    void* h = openLibrary(library);
    if (!h) return CO_E_DLLNOTFOUND;
    HRESULT hr = CO_E_ERRORINDLL;
    if (auto fn = entry<DllRegisterServerFn>(h, symbol)) hr = fn();
    dlclose(h);
    return hr;
}

}  // namespace

HRESULT getClassObject(desktop::SettingsStore& store, const CLSID& clsid, const IID& iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto name = serverOf(store, clsid);
    if (!name) return REGDB_E_CLASSNOTREG;
    std::lock_guard lock(table().mutex);
    Server s;
    if (HRESULT hr = loadServer(*name, s); failed(hr)) return hr;
    return s.getClassObject(clsid, iid, out);
}

HRESULT createInstance(desktop::SettingsStore& store, const CLSID& clsid, IUnknown* outer, const IID& iid,
                       void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<IClassFactory> factory;
    if (HRESULT hr = getClassObject(store, clsid, IID_IClassFactory, factory.put()); failed(hr)) return hr;
    return factory->CreateInstance(outer, iid, out);
}

HRESULT createInstance(const CLSID& clsid, IUnknown* outer, const IID& iid, void** out) {
    desktop::SettingsStore store;
    HRESULT hr = createInstance(store, clsid, outer, iid, out);
    if (hr != REGDB_E_CLASSNOTREG) return hr;
    const auto machinePath = machineStorePath();
    if (machinePath.empty() || machinePath == store.path()) return hr;
    desktop::SettingsStore machine(machinePath);
    return createInstance(machine, clsid, outer, iid, out);
}

std::filesystem::path machineStorePath() {
    if (const char* env = std::getenv("KORVANE_MACHINE_REGISTRY")) return env;
#ifdef KV_MACHINE_REGISTRY
    return KV_MACHINE_REGISTRY;
#else
    return {};
#endif
}

std::size_t freeUnusedLibraries() {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    std::size_t unloaded = 0;
    for (auto it = t.servers.begin(); it != t.servers.end();) {
        if (it->second.canUnloadNow() == S_OK) {
            dlclose(it->second.handle);
            it = t.servers.erase(it);
            ++unloaded;
        } else {
            ++it;
        }
    }
    return unloaded;
}

bool isLibraryLoaded(std::string_view library) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    return t.servers.find(library) != t.servers.end();
}

HRESULT registerServer(const std::string& library) { return runSelfRegistration(library, "DllRegisterServer"); }

HRESULT unregisterServer(const std::string& library) {
    return runSelfRegistration(library, "DllUnregisterServer");
}

std::optional<TypeLibraryInfo> typeLibraryOf(desktop::SettingsStore& store, const CLSID& clsid) {
    auto name = serverOf(store, clsid);
    if (!name) return std::nullopt;
    std::lock_guard lock(table().mutex);
    Server s;
    if (failed(loadServer(*name, s))) return std::nullopt;
    auto fn = entry<DllGetTypeLibraryFn>(s.handle, "DllGetTypeLibrary");
    const TypeLibrary* lib = fn ? fn() : nullptr;
    if (!lib) return std::nullopt;
    // Copied while the server is surely loaded: it may be unloaded later.
    TypeLibraryInfo info{std::string(lib->name), std::string(lib->helpString), lib->libid, lib->majorVersion,
                         lib->minorVersion, lib->locale, {}};
    for (const auto& e : lib->entries)
        info.entries.push_back({e.kind, std::string(e.name), e.guid, std::string(e.helpString)});
    return info;
}

}  // namespace kv::platform
