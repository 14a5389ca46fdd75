/*
 * Checks the component runtime: GUID parsing and printing, the HRESULT success test, class
 * registration kept under Software\Classes of a SettingsStore, the error each failed
 * createInstance returns, and ComPtr's reference counting. The fixture gives each test a fresh
 * folder named by process id for the store and removes it afterwards.
 */
#include "platform/Component.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

namespace kv::platform {
namespace {

namespace fs = std::filesystem;

TEST(Guid, ParsesAndPrintsTheRegistryForm) {
    // guid is constexpr, so the static_asserts check the parse at compile time. The first three
    // groups become data1 to data3, and the last two groups fill the eight data4 bytes from left
    // to right.
    constexpr Guid g = guid("{5E4F8861-C15B-11D8-A407-0007E9B11A46}");
    static_assert(g.data1 == 0x5E4F8861 && g.data2 == 0xC15B && g.data3 == 0x11D8);
    static_assert(g.data4[0] == 0xA4 && g.data4[1] == 0x07 && g.data4[7] == 0x46);
    EXPECT_EQ(g.toString(), "{5E4F8861-C15B-11D8-A407-0007E9B11A46}");
    // parse gives an empty result on bad text, as the loop below checks. It accepts lowercase hex,
    // while toString prints uppercase.
    EXPECT_EQ(Guid::parse("{5e4f8861-c15b-11d8-a407-0007e9b11a46}"), g) << "either case is read";
    EXPECT_EQ(IID_IUnknown.toString(), "{00000000-0000-0000-C000-000000000046}");

    const char* malformed[] = {
        "",
        "5E4F8861-C15B-11D8-A407-0007E9B11A46",     // no braces
        "{5E4F8861-C15B-11D8-A407-0007E9B11A4}",    // short
        "{5E4F8861-C15B-11D8-A407-0007E9B11A467}",  // long
        "{5E4F8861-C15B-11D8-A4070-007E9B11A46}",   // dash out of place
        "{5E4F8861-C15B-11D8-A407-0007E9B11AG6}",   // not hex
        "{5E4F8861 C15B-11D8-A407-0007E9B11A46}",
        "(5E4F8861-C15B-11D8-A407-0007E9B11A46)",
    };
    for (const char* text : malformed) EXPECT_FALSE(Guid::parse(text)) << text;
    // Guids are ordered as well as compared for equality.
    EXPECT_LT(IID_IUnknown, IID_IClassFactory);
}

TEST(Results, SuccessAndFailure) {
    EXPECT_TRUE(succeeded(S_OK));
    // S_FALSE counts as success just as S_OK does.
    EXPECT_TRUE(succeeded(S_FALSE));
    EXPECT_TRUE(failed(E_NOINTERFACE));
    EXPECT_TRUE(failed(hresult(0x80040201)));
    EXPECT_EQ(std::uint32_t(REGDB_E_CLASSNOTREG), 0x80040154u);
}

class ComponentRuntime : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(dir_); }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_ = fs::temp_directory_path() / ("component-runtime-" + std::to_string(::getpid()));
    // store_ is built from dir_, so it must stay declared after dir_, since members initialize in
    // declaration order.
    desktop::SettingsStore store_{dir_ / "registry"};
};

TEST_F(ComponentRuntime, RegistrationLivesInTheClassesTree) {
    ClassesRoot root(store_);
    // Paths given to ClassesRoot land under Software\Classes in the store, where the checks below
    // read them back.
    ASSERT_TRUE(root.setString("CLSID\\{X}\\InprocServer32", "ThreadingModel", "Apartment"));
    ASSERT_TRUE(root.createKey("CLSID\\{X}\\Programmable"));
    EXPECT_EQ(store_.read("Software\\Classes\\CLSID\\{X}\\InprocServer32", "ThreadingModel"),
              desktop::SettingValue(std::string("Apartment")));
    EXPECT_TRUE(store_.keyExists("Software\\Classes\\CLSID\\{X}\\Programmable"));
    // With no value name, readString reads the key's unnamed value, which was never set here.
    EXPECT_FALSE(root.readString("CLSID\\{X}\\InprocServer32")) << "no unnamed value written";
    ASSERT_TRUE(store_.write("Software\\Classes\\Number", "", std::uint32_t(1)));
    EXPECT_FALSE(root.readString("Number")) << "not a string";
    // An empty key would be the root of the classes tree, and deleting it is refused.
    EXPECT_FALSE(root.deleteKey("")) << "never the whole tree";
    EXPECT_EQ(classKey(IID_IUnknown), "CLSID\\{00000000-0000-0000-C000-000000000046}");
}

// Every way a class cannot be had, with the result that says which.
TEST_F(ComponentRuntime, CreationFailures) {
    const CLSID cls = guid("{11111111-2222-3333-4444-555555555555}");
    ClassesRoot root(store_);
    ComPtr<IUnknown> object;
    // The null output pointer is reported as E_POINTER even though the class is not registered, so
    // the pointer is checked before the registration.
    EXPECT_EQ(createInstance(store_, cls, nullptr, IID_IUnknown, object.put()), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(createInstance(store_, cls, nullptr, IID_IUnknown, nullptr), E_POINTER);

    // A class key that has only a default value and no InprocServer32 still counts as not
    // registered.
    ASSERT_TRUE(root.setDefault(classKey(cls), "Class without a server"));
    EXPECT_EQ(createInstance(store_, cls, nullptr, IID_IUnknown, object.put()), REGDB_E_CLASSNOTREG);

    struct Case {
        std::string library;
        HRESULT hr;
    } cases[] = {
        {"libkv-no-such-server.so", CO_E_DLLNOTFOUND},
        {(dir_ / "missing.so").string(), CO_E_DLLNOTFOUND},
        {(dir_ / "registry").string(), CO_E_DLLNOTFOUND},  // not a library
        {"libz.so.1", CO_E_ERRORINDLL},                     // a library, but no server
    };
    // Each library in turn becomes the class's server. A name that cannot be loaded gives
    // CO_E_DLLNOTFOUND, and a loadable library without a server gives CO_E_ERRORINDLL. Either way
    // no object comes out, the library is not left loaded, and registerServer reports the same
    // code.
    for (const auto& c : cases) {
        ASSERT_TRUE(root.setDefault(classKey(cls) + "\\InprocServer32", c.library));
        EXPECT_EQ(createInstance(store_, cls, nullptr, IID_IUnknown, object.put()), c.hr) << c.library;
        EXPECT_FALSE(object);
        EXPECT_FALSE(isLibraryLoaded(c.library));
        EXPECT_EQ(registerServer(c.library), c.hr) << c.library;
    }
    // No type library is recorded for the class.
    EXPECT_FALSE(typeLibraryOf(store_, cls));
}

TEST(ComPtr, CountsWhatItHolds) {
    struct Counted final : IUnknown {
        HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
        std::uint32_t AddRef() override { return ++refs; }
        std::uint32_t Release() override { return --refs; }
        std::uint32_t refs = 1;
    } object;
    {
        // adopt takes over the existing reference without AddRef, so refs stays 1 until the copy
        // raises it to 2. The move hands the reference over without counting and empties b, and a
        // = nullptr releases one. Leaving the block releases c, which brings refs to 0.
        auto a = ComPtr<IUnknown>::adopt(&object);
        ComPtr<IUnknown> b = a;
        EXPECT_EQ(object.refs, 2u);
        ComPtr<IUnknown> c = std::move(b);
        EXPECT_EQ(object.refs, 2u);
        EXPECT_FALSE(b);
        a = nullptr;
        EXPECT_EQ(object.refs, 1u);
    }
    EXPECT_EQ(object.refs, 0u);
}

}  // namespace
}  // namespace kv::platform
