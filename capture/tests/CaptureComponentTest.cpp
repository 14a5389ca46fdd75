// The capture server as a client meets it: registered in the settings store,
// loaded by the component runtime from the built libcapturon.so, created by
// its class id.
#include "capture/Capture.h"

#include "desktop/SettingsStore.h"
#include "platform/Component.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace kv::capture {
namespace {

using namespace platform;
namespace fs = std::filesystem;

class CaptureServer : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("capture-server-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        storePath_ = dir_ / "registry";
        // The server's entry points use the store at its default place.
        ::setenv("KORVANE_REGISTRY", storePath_.c_str(), 1);
    }
    void TearDown() override {
        freeUnusedLibraries();
        ::unsetenv("KORVANE_REGISTRY");
        ::unsetenv("KORVANE_MACHINE_REGISTRY");
        fs::remove_all(dir_);
    }

    // key path -> value name -> string, for everything under the classes root.
    std::map<std::string, std::map<std::string, std::string>> classesTree() {
        std::ifstream in(storePath_);
        std::stringstream text;
        text << in.rdbuf();
        std::map<std::string, std::map<std::string, std::string>> tree;
        for (const auto& key : desktop::parseSettings(text.str()).keys) {
            if (key.path.rfind("Software\\Classes\\", 0) != 0) continue;
            auto& values = tree[key.path.substr(17)];
            for (const auto& [name, v] : key.values) values[name] = std::get<std::string>(v);
        }
        return tree;
    }

    fs::path dir_;
    fs::path storePath_;
};

const std::string kClsid = "{5E4F8861-C15B-11D8-A407-0007E9B11A46}";
const std::string kLibid = "{5E4F8860-C15B-11D8-A407-0007E9B11A46}";

TEST_F(CaptureServer, RegistrationWritesAndRemovesExactlyItsKeys) {
    desktop::SettingsStore store(storePath_);
    // A stale value in the class key goes with the key; a program setting
    // and another class stay untouched.
    ClassesRoot root(store);
    ASSERT_TRUE(root.setString("CLSID\\" + kClsid, "Stale", "x"));
    ASSERT_TRUE(root.setDefault("CLSID\\{00000000-0000-0000-0000-000000000001}", "Other"));
    ASSERT_TRUE(store.write("Software\\Korvane\\Common Settings\\Comm", "Last Port", std::uint32_t(2)));

    ASSERT_EQ(registerServer(KV_CAPTURE_SERVER), S_OK);
    using Values = std::map<std::string, std::string>;
    const std::string cls = "CLSID\\" + kClsid;
    std::map<std::string, Values> expected = {
        {"KVO.Capture.1", {{"", "Capture Class"}}},
        {"KVO.Capture.1\\CLSID", {{"", kClsid}}},
        {"KVO.Capture", {{"", "Capture Class"}}},
        {"KVO.Capture\\CLSID", {{"", kClsid}}},
        {"KVO.Capture\\CurVer", {{"", "KVO.Capture.2"}}},
        {"CLSID\\{00000000-0000-0000-0000-000000000001}", {{"", "Other"}}},
        {cls, {{"", "Capture Class"}}},
        {cls + "\\ProgID", {{"", "KVO.Capture.2"}}},
        {cls + "\\VersionIndependentProgID", {{"", "KVO.Capture"}}},
        {cls + "\\Programmable", {}},
        {cls + "\\InprocServer32", {{"", "libcapturon.so"}, {"ThreadingModel", "Apartment"}}},
        {cls + "\\TypeLib", {{"", kLibid}}},
        {"TypeLib\\" + kLibid + "\\1.0", {{"", "IR Capture Engine 1.1 Type Library"}}},
        {"TypeLib\\" + kLibid + "\\1.0\\0\\linux", {{"", "libcapturon.so"}}},
    };
    auto tree = classesTree();
    tree.erase("CLSID");  // created if missing; it belongs to every class
    EXPECT_EQ(tree, expected);
    EXPECT_FALSE(root.keyExists("KVO.Capture.2")) << "the current version's own key is never written";

    ASSERT_EQ(unregisterServer(KV_CAPTURE_SERVER), S_OK);
    EXPECT_EQ(classesTree(), (std::map<std::string, Values>{
                                 {"CLSID", {}}, {"CLSID\\{00000000-0000-0000-0000-000000000001}", {{"", "Other"}}}}));
    EXPECT_EQ(store.read("Software\\Korvane\\Common Settings\\Comm", "Last Port"),
              desktop::SettingValue(std::uint32_t(2)));

    // The CLSID key stays even with no class left below it.
    ASSERT_TRUE(root.deleteKey("CLSID\\{00000000-0000-0000-0000-000000000001}"));
    ASSERT_EQ(registerServer(KV_CAPTURE_SERVER), S_OK);
    ASSERT_EQ(unregisterServer(KV_CAPTURE_SERVER), S_OK);
    EXPECT_TRUE(root.keyExists("CLSID"));
}

// Created by class id through the registration (the bare library name is
// found beside the program), used, released, and unloaded once the server
// says it can go.
TEST_F(CaptureServer, CreatedByClassIdAndUnloadedWhenUnused) {
    desktop::SettingsStore store(storePath_);
    ComPtr<ICapture> capture;
    EXPECT_EQ(createInstance(store, CLSID_Capture, nullptr, IID_ICapture, capture.put()), REGDB_E_CLASSNOTREG);
    ASSERT_EQ(registerServer(KV_CAPTURE_SERVER), S_OK);

    ASSERT_EQ(createInstance(store, CLSID_Capture, nullptr, IID_ICapture, capture.put()), S_OK);
    EXPECT_TRUE(isLibraryLoaded(kCaptureServerLibrary));
    char open = -1;
    int caps = 0;
    EXPECT_EQ(capture->IsOpen(&open), S_OK);
    EXPECT_EQ(open, 0);
    EXPECT_EQ(capture->GetCaps(&caps), S_OK);
    EXPECT_EQ(caps, 1);
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(capture->QueryInterface(IID_ICaptureEvents, unknown.put()), E_NOINTERFACE);

    // Aggregation asked for anything but IUnknown is refused by the server.
    struct NoOuter final : IUnknown {
        HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
        std::uint32_t AddRef() override { return 1; }
        std::uint32_t Release() override { return 1; }
    } outer;
    ComPtr<ICapture> aggregated;
    EXPECT_EQ(createInstance(store, CLSID_Capture, &outer, IID_ICapture, aggregated.put()), CLASS_E_NOAGGREGATION);

    // A held class object keeps the server, as a live object does.
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(store, CLSID_Capture, IID_IClassFactory, factory.put()), S_OK);
    capture.reset();
    EXPECT_EQ(freeUnusedLibraries(), 0u);
    factory.reset();
    EXPECT_EQ(freeUnusedLibraries(), 1u);
    EXPECT_FALSE(isLibraryLoaded(kCaptureServerLibrary));

    // Loaded again on the next creation.
    ASSERT_EQ(createInstance(store, CLSID_Capture, nullptr, IID_ICapture, capture.put()), S_OK);
    EXPECT_EQ(freeUnusedLibraries(), 0u);
    capture.reset();
    EXPECT_EQ(freeUnusedLibraries(), 1u);
}

// A system-wide installation registers the class once in the machine's
// store; a user without a registration of their own creates it from there,
// and a user's own registration (here a broken one) still comes first.
TEST_F(CaptureServer, MachineRegistrationServesUsersWithoutTheirOwn) {
    const fs::path machinePath = dir_ / "machine-registry";
    ::setenv("KORVANE_REGISTRY", machinePath.c_str(), 1);
    ASSERT_EQ(registerServer(KV_CAPTURE_SERVER), S_OK);
    ::setenv("KORVANE_REGISTRY", storePath_.c_str(), 1);

    struct Case {
        const char* machine;     // KORVANE_MACHINE_REGISTRY
        const char* userServer;  // the user's InprocServer32, or none
        HRESULT hr;
    } cases[] = {
        {"", nullptr, REGDB_E_CLASSNOTREG},  // no machine store
        {machinePath.c_str(), nullptr, S_OK},
        {machinePath.c_str(), "libkv-no-such-capture.so", CO_E_DLLNOTFOUND},
    };
    for (const auto& c : cases) {
        ::setenv("KORVANE_MACHINE_REGISTRY", c.machine, 1);
        desktop::SettingsStore user(storePath_);
        ClassesRoot root(user);
        if (c.userServer) {
            ASSERT_TRUE(root.setDefault(classKey(CLSID_Capture) + "\\InprocServer32", c.userServer));
        }
        ComPtr<ICapture> capture;
        EXPECT_EQ(createInstance(CLSID_Capture, nullptr, IID_ICapture, capture.put()), c.hr) << c.machine;
        EXPECT_EQ(bool(capture), c.hr == S_OK);
    }
    desktop::SettingsStore user(storePath_);
    EXPECT_FALSE(ClassesRoot(user).keyExists("KVO.Capture")) << "the user's store gained no registration";
}

TEST_F(CaptureServer, ClassObjectOfAnotherClassIsNotAvailable) {
    desktop::SettingsStore store(storePath_);
    ASSERT_EQ(registerServer(KV_CAPTURE_SERVER), S_OK);
    // Another class id pointed at our library.
    const CLSID other = guid("{5E4F8861-C15B-11D8-A407-0007E9B11A47}");
    ASSERT_TRUE(ClassesRoot(store).setDefault(classKey(other) + "\\InprocServer32", "libcapturon.so"));
    ComPtr<IUnknown> object;
    EXPECT_EQ(createInstance(store, other, nullptr, IID_IUnknown, object.put()), CLASS_E_CLASSNOTAVAILABLE);
}

TEST_F(CaptureServer, TypeLibraryAsData) {
    desktop::SettingsStore store(storePath_);
    ASSERT_EQ(registerServer(KV_CAPTURE_SERVER), S_OK);
    auto lib = typeLibraryOf(store, CLSID_Capture);
    freeUnusedLibraries();  // the copy outlives the server
    ASSERT_TRUE(lib);
    EXPECT_EQ(lib->name, "CAPTURONLib");
    EXPECT_EQ(lib->helpString, "IR Capture Engine 1.1 Type Library");
    EXPECT_EQ(lib->libid, LIBID_CAPTURONLib);
    EXPECT_EQ(lib->locale, 0x409u);
    struct Case {
        const char* name;
        Guid guid;
        const char* help;
    } cases[] = {
        {"Capture", CLSID_Capture, "KVO IR Capture Class 1.1"},
        {"ICapture", IID_ICapture, "ICapture Interface"},
        {"ICaptureEvents", IID_ICaptureEvents, "ICaptureEvents Interface"},
        {"CaptureModes", GUID_CaptureModes, "Mode settings for IR capture device"},
    };
    for (const auto& c : cases) {
        auto* e = lib->find(c.name);
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(e->guid, c.guid) << c.name;
        EXPECT_EQ(e->helpString, c.help) << c.name;
    }
}

}  // namespace
}  // namespace kv::capture
