#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ircode/Duration.h"
#include "ircode/HexText.h"
#include "ircode/Library.h"
#include "irstore/irstore.h"

using namespace kv::ircode;

namespace {

class LibraryFixture : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::string path;

    void SetUp() override {
        char tmpl[] = "/tmp/ircode-lib-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = (dir / "lib.cml").string();
        ASSERT_TRUE(Library::create(path, 0));
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    long faults() {
        return IRCheckLibraryFile(
            path.c_str(), [](void*, std::int64_t off, const char* text) { ADD_FAILURE() << off << ": " << text; },
            nullptr);
    }
};

FunctionBlock hexFunction(const std::string& name, const char* text) {
    auto f = readHexText(text);
    f.name = name;
    return f;
}

}  // namespace

TEST_F(LibraryFixture, WritesAndFetchesRemotesInEngineOrder) {
    RemoteRecord tv{"Acme", "TV", std::string(20, 'T'), {}};
    tv.functions.push_back(hexFunction("Power", "0000 006D 0000 0002 0156 00AB 0015 0040"));
    FunctionBlock placeholder;
    placeholder.name = "Spare";
    tv.functions.push_back(placeholder);
    {
        Library lib(path, kOpenReadWrite | kOpenRequireIrKind, false);
        ASSERT_TRUE(lib.write(tv));
        ASSERT_TRUE(lib.write(RemoteRecord{"Zeta", "Amp", "A1", {}}));
        ASSERT_TRUE(lib.write(RemoteRecord{"acme", "VCR", "V", {}}));  // joins "Acme"
        EXPECT_TRUE(lib.exists({"ACME", "tv", std::string(20, 't')}));
    }
    EXPECT_EQ(faults(), 0);
    Library lib(path, kOpenReadOnly, false);
    const auto keys = lib.remotes();
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].model, std::string(20, 'T'));
    EXPECT_EQ(keys[1].type, "VCR");
    EXPECT_EQ(keys[2].manufacturer, "Zeta");
    EXPECT_EQ(lib.manufacturers(), (std::vector<std::string>{"Acme", "Zeta"}));
    EXPECT_TRUE(lib.types("Nobody").empty());

    const auto back = lib.fetch({"Acme", "TV", std::string(20, 'T')});
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(packRemote(*back), packRemote(tv));
    EXPECT_FALSE(lib.fetch({"Acme", "TV", "none"}).has_value());
    EXPECT_FALSE(lib.write(tv));  // read-only handle
}

TEST_F(LibraryFixture, LargeRecordsGetOnlyTheSlackThatFitsSixteenBits) {
    RemoteRecord big{"Big", "Code", "X", {}};
    FunctionBlock f;
    f.name = "Huge";
    f.codeKind = kCodeKindTimed;
    f.codeFormat = kCodeFormatTimed;
    f.categoryCount = 1;
    f.code.assign(65000 - 79 - 48, 0x01);  // stored used length 65000
    const auto entry = encodeMicros(500);
    std::copy(entry.begin(), entry.end(), f.code.begin());
    f.repeatLength = static_cast<std::uint16_t>(f.code.size() - 3);
    ASSERT_TRUE(f.isWellFormed());
    big.functions.push_back(f);
    ASSERT_EQ(storedUsedLength(big), 65000u);
    {
        Library lib(path, kOpenReadWrite, false);
        ASSERT_EQ(lib.extraSpace(), 1024);
        ASSERT_TRUE(lib.write(big));
        EXPECT_EQ(lib.extraSpace(), 1024);  // restored for later records
        ASSERT_TRUE(lib.write(RemoteRecord{"Small", "One", "Y", {}}));
        const auto back = lib.fetch({"Big", "Code", "X"});
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->functions.at(0).code, f.code);
    }
    EXPECT_EQ(faults(), 0);

    // Beyond 16 bits the record cannot be stored at all.
    big.functions[0].code.resize(65536 - 79 - 48);
    Library lib(path, kOpenReadWrite, false);
    EXPECT_THROW(lib.write(big), RecordError);
}

TEST_F(LibraryFixture, OpenFailuresCarryTheEditorsTexts) {
    const std::string prot = (dir / "prot.cml").string();
    const std::string kind4 = (dir / "kind4.cml").string();
    ASSERT_TRUE(Library::create(prot, kCreateProtected));
    ASSERT_TRUE(Library::create(kind4, kCreateKind4));
    struct Case {
        std::string path;
        std::uint32_t flags;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {prot, kOpenReadWrite, kOpenErrorProtected, "This library is read only."},
        {kind4, kOpenReadWrite | kOpenRequireIrKind, kOpenErrorWrongKind, "Can't open a non-IR Command Library"},
        {(dir / "missing.cml").string(), kOpenReadOnly, kOpenErrorCannotOpen, "Error opening library."},
    };
    for (const auto& c : cases) {
        try {
            Library lib(c.path, c.flags, false);
            ADD_FAILURE() << c.path << " opened";
        } catch (const LibraryOpenError& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(std::string(e.what()).rfind(c.text, 0), 0u) << e.what();
        }
    }
    EXPECT_NO_THROW(Library(prot, kOpenReadWrite, true));
}
