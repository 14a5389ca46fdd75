/*
 * Tests the library-access layer on real library files in a temporary folder. It covers function
 * lookup through a library source, which kinds of library open for writing with and without
 * administration, refusal to write a library another registered program holds, and the reasons
 * given when a file cannot be opened, created or written. Each test builds its own library through
 * libraryWithPower, holding one remote with one function.
 */
#include "libaccess/FunctionSource.h"
#include "libaccess/LibraryAccess.h"

#include "desktop/Messages.h"
#include "desktop/ProcessRegistry.h"
#include "ircode/HexText.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/mman.h>
#include <unistd.h>

namespace kv::libaccess {
namespace {

using namespace std::chrono_literals;

const char* const kPowerHex = "0000 006D 0000 0002 0156 00AB 0015 0040";

// The file name carries the creation flags, so each flag set gets its own library (flags 0 gives
// "lib0.cml"). EXPECT is used rather than ASSERT because gtest's ASSERT needs a function returning
// void.
std::string libraryWithPower(const TempDir& dir, std::uint32_t creationFlags = 0) {
    const std::string path = dir.file("lib" + std::to_string(creationFlags) + ".cml");
    EXPECT_TRUE(ircode::Library::create(path, creationFlags));
    ircode::RemoteRecord tv{"Acme", "TV", "T100", {}};
    ircode::FunctionBlock power = ircode::readHexText(kPowerHex);
    power.name = "Power";
    power.sustain = 1;
    tv.functions.push_back(power);
    ircode::Library lib(path, ircode::kOpenReadWrite, true);
    EXPECT_TRUE(lib.write(tv));
    return path;
}

TEST(FunctionSource, FindsFunctionsWithoutRegardToCaseAndKeepsTheLibrarySpelling) {
    TempDir dir;
    const std::string path = libraryWithPower(dir);
    std::shared_ptr<const ircode::Library> lib = openForReading(path);
    const model::LibraryCodeSource source = librarySource(lib);
    lib.reset();  // the source keeps the library open

    // The four parts are manufacturer, type, model and function, each given in a different case
    // from the stored record.
    const auto f = source({"ACME", "tv", "t100", "POWER"});
    ASSERT_TRUE(f.has_value());
    const ircode::FunctionBlock expected = ircode::readHexText(kPowerHex);
    EXPECT_EQ(f->code, expected.code);
    EXPECT_EQ(f->categoryCount, expected.categoryCount);
    EXPECT_EQ(f->repeatLength, expected.repeatLength);
    EXPECT_EQ(f->codeFormat, expected.codeFormat);
    EXPECT_EQ(f->sustain, 1);
    EXPECT_EQ(f->names.manufacturer, "Acme");
    EXPECT_EQ(f->names.model, "T100");
    EXPECT_EQ(f->names.function, "Power");

    // A missing function or a missing model yields an empty result, not an exception.
    EXPECT_FALSE(source({"Acme", "TV", "T100", "Mute"}).has_value());
    EXPECT_FALSE(source({"Acme", "TV", "T200", "Power"}).has_value());
    // What the macro model makes of it: a code object that passes its checks.
    EXPECT_NO_THROW(model::codeObjectFromLibrary({"Acme", "TV", "T100", "Power"}, *f, 1));
}

TEST(LibraryAccess, WritingOpensOnlyTheKindsTheAccessAllows) {
    TempDir dir;
    struct Case {
        std::uint32_t creationFlags;
        bool admin;
        // The expected LibraryOpenError code; the kind-4 and protected libraries refuse an
        // ordinary writer but open for administration.
        int openError;  // 0: opens
    } cases[] = {
        {0, false, 0},
        {ircode::kCreateKind4, false, ircode::kOpenErrorWrongKind},
        {ircode::kCreateKind4, true, 0},
        {ircode::kCreateProtected, false, ircode::kOpenErrorProtected},
        {ircode::kCreateProtected, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.creationFlags) + (c.admin ? " admin" : ""));
        const std::string path = libraryWithPower(dir, c.creationFlags);
        int error = 0;
        try {
            // The access's second member is carried into the opened library, as the extraSpace
            // check of 77 shows.
            auto lib = openForWriting(path, {c.admin, std::uint16_t(77)});
            EXPECT_EQ(lib->extraSpace(), 77);
            EXPECT_TRUE(lib->write(ircode::RemoteRecord{"Zeta", "Amp", "A1", {}}));
        } catch (const ircode::LibraryOpenError& e) {
            // The code is kept rather than rethrown, so a wrong refusal fails the comparison below
            // instead of aborting the loop.
            error = e.code();
        }
        EXPECT_EQ(error, c.openError);
    }
}

// A program registered as holding a library is asked before the file is
// opened for writing; readers are not asked.
TEST(LibraryAccess, WritingALibraryAnotherProgramHoldsIsRefusedBeforeTheFileIsOpened) {
    TempDir dir;
    const std::string path = libraryWithPower(dir);
    const std::string other = dir.file("other.cml");
    ASSERT_TRUE(ircode::Library::create(other, 0));

    desktop::RegistryConfig cfg;
    // The process id in the prefix keeps these registry names apart from those of other test runs.
    cfg.prefix = "kvlibaccess." + std::to_string(::getpid()) + ".";
    cfg.runtimeDir = dir.file("run");
    cfg.patience = 2000ms;
    std::filesystem::create_directory(cfg.runtimeDir);
    std::filesystem::permissions(cfg.runtimeDir, std::filesystem::perms::owner_all);
    {
        desktop::ProcessRegistry holder(cfg);
        holder.setQueryHandler(desktop::libraryHolderHandler([&] { return std::vector<std::string>{path}; }));
        // Registering with the library-editor services is what lets the asker's query reach the
        // handler, which names only `path`.
        ASSERT_TRUE(holder.RegisterProcess(std::uint32_t(2000000 + ::getpid() % 1000), desktop::kLibraryEditorServices));
        desktop::ProcessRegistry asker(cfg);

        try {
            openForWriting(path, {}, &asker);
            ADD_FAILURE() << "opened a library another program holds";
        } catch (const MessageError& e) {
            EXPECT_EQ(e.id(), desktop::kMsgLibraryInUse);
        }
        // An empty reason means the file can still be opened for writing, so the refusal came
        // before any handle was taken.
        EXPECT_EQ(whyCannotOpen(path, true), "");  // no handle was left behind
        EXPECT_NO_THROW(openForReading(path));
        // The same asker opens a library the holder does not name.
        EXPECT_NO_THROW(openForWriting(other, {}, &asker));
    }
    ::shm_unlink(cfg.sharedMemoryName().c_str());
}

TEST(LibraryAccess, ReasonsNameTheFileAndTheCause) {
    TempDir dir;
    const std::string missing = dir.file("missing.cml");
    // The reason is the format "cannot open %s: %s" filled with the path and the system's error
    // text.
    EXPECT_EQ(whyCannotOpen(missing, false), "cannot open " + missing + ": No such file or directory");
    EXPECT_EQ(whyCannotOpen(dir.path(), false), "cannot open " + dir.path() + ": Is a directory");
    EXPECT_EQ(whyCannotCreate(missing), "");
    // Only the prefix is checked (rfind at position 0 returns 0 on a match); the cause after it is
    // left to the system.
    EXPECT_EQ(whyCannotCreate(dir.file("no/such/folder.cml")).rfind("cannot create ", 0), 0u);

    const std::string path = libraryWithPower(dir);
    EXPECT_EQ(whyCannotOpen(path, true), "");
    EXPECT_EQ(whyCannotWrite(path), "");
}

}  // namespace
}  // namespace kv::libaccess
