// The component runtime: reference-counted interfaces found by interface id,
// classes registered in the settings store, and in-process servers loaded on
// demand from shared libraries.
//
// Interfaces
//   An interface is an abstract class deriving from IUnknown whose methods
//   follow the three IUnknown slots in declaration order; its destructor is
//   protected and not virtual, so the table of methods holds exactly the
//   declared slots and an object is destroyed only by its last Release.
//   QueryInterface answers an interface id with an AddRef'ed pointer (S_OK) or
//   sets the result to null (E_NOINTERFACE; E_POINTER for a null result).
//
// Registration
//   Class registration lives in the same per-user store as the settings, in
//   its own tree: every key path below starts with kClassesRoot
//   ("Software\Classes"), so "CLSID\{...}\InprocServer32" is stored as
//   "Software\Classes\CLSID\{...}\InprocServer32". A key's unnamed value is the
//   value whose name is empty. The program settings stay under
//   "Software\Korvane" and never meet the classes tree.
//   A system-wide installation registers its classes once for every user of
//   the machine, in the machine's store (machineStorePath(), the same file
//   format, written by running the server's registration with
//   KORVANE_REGISTRY naming that file). Creation with the store at its
//   default place looks a class up in the user's store first and in the
//   machine's store only when the user's does not register it; the calls
//   that are handed a store read that store alone.
//
// Servers
//   An in-process server is a shared library exporting (extern "C")
//     DllGetClassObject(const Guid& clsid, const Guid& iid, void** out)
//     DllCanUnloadNow()            S_OK when no object or lock remains
//     DllRegisterServer()          writes its registration
//     DllUnregisterServer()        removes it
//   and optionally DllGetTypeLibrary() (the names, ids and help strings of its
//   type library as data). The class's InprocServer32 value names the
//   library: a bare file name is looked for in the running program's folder,
//   then in "../lib" beside it, then through the normal library search
//   (dlopen with the bare name); a name with a '/' is taken as a path. A
//   loaded library stays loaded until freeUnusedLibraries() finds that its
//   DllCanUnloadNow answers S_OK.
//
// Threads: the runtime's functions may be called from any thread (the table
// of loaded libraries is guarded). Objects follow their own class's rules.
#pragma once

#include "desktop/SettingsStore.h"

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv::platform {

// --- Results ------------------------------------------------------------

using HRESULT = std::int32_t;

constexpr HRESULT hresult(std::uint32_t bits) { return static_cast<HRESULT>(bits); }
constexpr bool succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool failed(HRESULT hr) { return hr < 0; }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = hresult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = hresult(0x80004002);
inline constexpr HRESULT E_POINTER = hresult(0x80004003);
inline constexpr HRESULT E_FAIL = hresult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = hresult(0x8000FFFF);
inline constexpr HRESULT E_OUTOFMEMORY = hresult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = hresult(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = hresult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = hresult(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = hresult(0x80040154);
inline constexpr HRESULT SELFREG_E_TYPELIB = hresult(0x80040200);
inline constexpr HRESULT SELFREG_E_CLASS = hresult(0x80040201);
inline constexpr HRESULT CO_E_DLLNOTFOUND = hresult(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = hresult(0x800401F9);
inline constexpr HRESULT RPC_E_WRONG_THREAD = hresult(0x8001010E);

// --- Ids ------------------------------------------------------------------

// A 16-byte class, interface or library id. Its text form is the registry
// form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hex digits of either case
// when read, upper case when written).
struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    static constexpr std::optional<Guid> parse(std::string_view text);
    std::string toString() const;

    friend constexpr bool operator==(const Guid&, const Guid&) = default;
    friend constexpr auto operator<=>(const Guid&, const Guid&) = default;
};

// --- Guid parsing (constexpr, so that ids can be written as literals) -------

constexpr std::optional<Guid> Guid::parse(std::string_view text) {
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // The 32 digits, skipping the dashes at their fixed places.
    std::array<std::uint8_t, 16> bytes{};
    std::size_t pos = 1;
    for (std::size_t i = 0; i < 16; ++i) {
        if (pos == 9 || pos == 14 || pos == 19 || pos == 24) {
            if (text[pos] != '-') return std::nullopt;
            ++pos;
        }
        int hi = digit(text[pos]), lo = digit(text[pos + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(hi << 4 | lo);
        pos += 2;
    }
    Guid g;
    g.data1 = std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
    g.data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
    g.data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
    for (std::size_t i = 0; i < 8; ++i) g.data4[i] = bytes[8 + i];
    return g;
}

// A Guid from a literal known to be well formed (a malformed one does not
// compile when used in a constant expression).
consteval Guid guid(std::string_view text) { return Guid::parse(text).value(); }

using IID = Guid;
using CLSID = Guid;

inline constexpr IID IID_IUnknown = guid("{00000000-0000-0000-C000-000000000046}");
inline constexpr IID IID_IClassFactory = guid("{00000001-0000-0000-C000-000000000046}");

// --- Interfaces -------------------------------------------------------------

class IUnknown {
public:
    virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
public:
    // `outer` is the controlling unknown of an aggregating object, or null.
    virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) = 0;
    // Keeps the server loaded while `lock` calls outnumber the unlocking ones.
    virtual HRESULT LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

// An owning interface pointer: releases what it holds.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(const ComPtr& other) : p_(other.p_) {
        if (p_) p_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    ~ComPtr() { reset(); }
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    // Takes over a reference already counted for us (an out parameter).
    static ComPtr adopt(T* p) {
        ComPtr c;
        c.p_ = p;
        return c;
    }
    void reset() {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    // The out parameter of a call that hands over a counted reference.
    void** put() {
        reset();
        return reinterpret_cast<void**>(&p_);
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// --- Servers ----------------------------------------------------------------

using DllGetClassObjectFn = HRESULT (*)(const CLSID& clsid, const IID& iid, void** out);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();

// A type library as data: what an embedded type library tells a client.
enum class TypeInfoKind { CoClass, Interface, Record, Enumeration };
struct TypeInfoEntry {
    TypeInfoKind kind;
    std::string_view name;
    Guid guid;
    std::string_view helpString;
};
struct TypeLibrary {
    std::string_view name;
    std::string_view helpString;
    Guid libid;
    std::uint16_t majorVersion;
    std::uint16_t minorVersion;
    std::uint32_t locale;
    std::span<const TypeInfoEntry> entries;
};
using DllGetTypeLibraryFn = const TypeLibrary* (*)();

// An owned copy of a server's type library (the server may be unloaded).
struct TypeLibraryInfo {
    struct Entry {
        TypeInfoKind kind;
        std::string name;
        Guid guid;
        std::string helpString;
    };
    std::string name;
    std::string helpString;
    Guid libid;
    std::uint16_t majorVersion = 0;
    std::uint16_t minorVersion = 0;
    std::uint32_t locale = 0;
    std::vector<Entry> entries;

    const Entry* find(std::string_view entryName) const;
};

// --- Registration -----------------------------------------------------------

inline constexpr std::string_view kClassesRoot = "Software\\Classes";

// The classes tree of a settings store; every path is relative to
// kClassesRoot. Writes report whether the store took them.
class ClassesRoot {
public:
    explicit ClassesRoot(desktop::SettingsStore& store) : store_(store) {}

    static std::string fullPath(std::string_view key);

    bool setString(std::string_view key, std::string_view valueName, std::string_view text);
    bool setDefault(std::string_view key, std::string_view text) { return setString(key, "", text); }
    bool createKey(std::string_view key);
    bool deleteKey(std::string_view key);
    // A string value; nothing when missing or not a string.
    std::optional<std::string> readString(std::string_view key, std::string_view valueName = "") const;
    bool keyExists(std::string_view key) const;

private:
    desktop::SettingsStore& store_;
};

// "CLSID\{...}" of a class.
std::string classKey(const CLSID& clsid);

// --- Creation ---------------------------------------------------------------

// The class object of a registered class: REGDB_E_CLASSNOTREG when the class
// has no InprocServer32 name, CO_E_DLLNOTFOUND when the library cannot be
// loaded, CO_E_ERRORINDLL when it lacks the entry points, else what its
// DllGetClassObject answers.
HRESULT getClassObject(desktop::SettingsStore& store, const CLSID& clsid, const IID& iid, void** out);
// A new object of a registered class, through its class factory.
HRESULT createInstance(desktop::SettingsStore& store, const CLSID& clsid, IUnknown* outer, const IID& iid,
                       void** out);
// The same with the user's store at its default place, falling back to the
// machine's store for a class the user's store does not register.
HRESULT createInstance(const CLSID& clsid, IUnknown* outer, const IID& iid, void** out);

// The machine's classes store: $KORVANE_MACHINE_REGISTRY when set (empty
// turns the machine's store off), else the path fixed when the suite was
// built for its installation prefix.
std::filesystem::path machineStorePath();

// Unloads every loaded server whose DllCanUnloadNow answers S_OK; returns how
// many were unloaded.
std::size_t freeUnusedLibraries();
// Whether the runtime holds the server `library` (as named in the
// registration) loaded.
bool isLibraryLoaded(std::string_view library);

// Runs the self-registration of the server `library` (name or path):
// CO_E_DLLNOTFOUND / CO_E_ERRORINDLL as above, else what the entry answers.
HRESULT registerServer(const std::string& library);
HRESULT unregisterServer(const std::string& library);

// The type library a registered class's server carries, or nothing when the
// class is not registered, its library cannot be loaded or it has none.
std::optional<TypeLibraryInfo> typeLibraryOf(desktop::SettingsStore& store, const CLSID& clsid);

}  // namespace kv::platform
