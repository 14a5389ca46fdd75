/*
 * Tests Library against files created in a fresh temporary directory. It covers writing, listing
 * and fetching remotes, records near the 16-bit size limit, open failures and their message texts,
 * a compaction cancelled from another thread, and the file check. The fixture's faults() runs the
 * irstore checker IRCheckLibraryFile on the library file and turns each fault it reports into a
 * test failure, so tests call it once their writing handles are closed. fillWithHoles builds a
 * closed library with deleted slots for the compaction and check tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

#include "ircode/Duration.h"
#include "ircode/HexText.h"
#include "ircode/Library.h"
#include "ircode/Messages.h"
#include "irstore/irstore.h"

#include "base/Progress.h"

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
        // Returns the checker's fault count; the context argument is nullptr and the lambda
        // ignores it.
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
    // A 20-character model, the longest name LibraryDocumentTest accepts, is used to check that a
    // full-length name round-trips.
    RemoteRecord tv{"Acme", "TV", std::string(20, 'T'), {}};
    tv.functions.push_back(hexFunction("Power", "0000 006D 0000 0002 0156 00AB 0015 0040"));
    // A default-constructed function with no code checks that an empty function is stored and
    // fetched unchanged.
    FunctionBlock placeholder;
    placeholder.name = "Spare";
    tv.functions.push_back(placeholder);
    {
        // kOpenRequireIrKind is accepted here, so a library created with flags 0 counts as the IR
        // kind.
        Library lib(path, kOpenReadWrite | kOpenRequireIrKind, false);
        ASSERT_TRUE(lib.write(tv));
        ASSERT_TRUE(lib.write(RemoteRecord{"Zeta", "Amp", "A1", {}}));
        ASSERT_TRUE(lib.write(RemoteRecord{"acme", "VCR", "V", {}}));  // joins "Acme"
        // Lookup ignores case in all three key fields.
        EXPECT_TRUE(lib.exists({"ACME", "tv", std::string(20, 't')}));
    }
    EXPECT_EQ(faults(), 0);
    Library lib(path, kOpenReadOnly, false);
    const auto keys = lib.remotes();
    // Although it was written last, the lowercase acme VCR lists second, under Acme and ahead of
    // Zeta.
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].model, std::string(20, 'T'));
    EXPECT_EQ(keys[1].type, "VCR");
    EXPECT_EQ(keys[2].manufacturer, "Zeta");
    // The manufacturer keeps the spelling it was first written with.
    EXPECT_EQ(lib.manufacturers(), (std::vector<std::string>{"Acme", "Zeta"}));
    // An unknown manufacturer yields an empty list rather than an error.
    EXPECT_TRUE(lib.types("Nobody").empty());

    const auto back = lib.fetch({"Acme", "TV", std::string(20, 'T')});
    ASSERT_TRUE(back.has_value());
    // Comparing packed bytes covers the whole record, including the placeholder function.
    EXPECT_EQ(packRemote(*back), packRemote(tv));
    EXPECT_FALSE(lib.fetch({"Acme", "TV", "none"}).has_value());
    // A write on a read-only handle returns false rather than throwing.
    EXPECT_FALSE(lib.write(tv));  // read-only handle
}

TEST_F(LibraryFixture, LargeRecordsGetOnlyTheSlackThatFitsSixteenBits) {
    RemoteRecord big{"Big", "Code", "X", {}};
    FunctionBlock f;
    f.name = "Huge";
    f.codeKind = kCodeKindTimed;
    f.codeFormat = kCodeFormatTimed;
    f.categoryCount = 1;
    // The code length is chosen so that the stored used length comes to exactly 65000, as asserted
    // below.
    f.code.assign(65000 - 79 - 48, 0x01);  // stored used length 65000
    const auto entry = encodeMicros(500);
    // The code starts with a 500-microsecond duration entry, and the rest is filler.
    std::copy(entry.begin(), entry.end(), f.code.begin());
    f.repeatLength = static_cast<std::uint16_t>(f.code.size() - 3);
    // The function is confirmed well formed before writing, so a failed write can only come from
    // its size.
    ASSERT_TRUE(f.isWellFormed());
    big.functions.push_back(f);
    ASSERT_EQ(storedUsedLength(big), 65000u);
    {
        Library lib(path, kOpenReadWrite, false);
        // 65000 bytes plus the usual 1024 bytes of slack would be 66024, past 65535, so this
        // record can take only the slack that fits sixteen bits.
        ASSERT_EQ(lib.extraSpace(), 1024);
        ASSERT_TRUE(lib.write(big));
        // The reduction applies to the big record only; the setting is back to 1024 afterwards.
        EXPECT_EQ(lib.extraSpace(), 1024);  // restored for later records
        ASSERT_TRUE(lib.write(RemoteRecord{"Small", "One", "Y", {}}));
        const auto back = lib.fetch({"Big", "Code", "X"});
        ASSERT_TRUE(back.has_value());
        // The fetched code must be byte for byte what was written.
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
        int id;
    };
    // Each case names the error code, the message id and the start of the text it expects.
    const Case cases[] = {
        {prot, kOpenReadWrite, kOpenErrorProtected, "This library is read only.", kMsgOpenReadOnly},
        {kind4, kOpenReadWrite | kOpenRequireIrKind, kOpenErrorWrongKind, "Can't open a non-IR Command Library",
         kMsgOpenNotIr},
        {(dir / "missing.cml").string(), kOpenReadOnly, kOpenErrorCannotOpen, "Error opening library.", kMsgOpenFailed},
    };
    for (const auto& c : cases) {
        try {
            Library lib(c.path, c.flags, false);
            ADD_FAILURE() << c.path << " opened";
        } catch (const LibraryOpenError& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.id(), c.id);
            // rfind(text, 0) == 0 means what() starts with the text; a cause may follow it.
            EXPECT_EQ(std::string(e.what()).rfind(c.text, 0), 0u) << e.what();
        }
    }
    // With the third argument true, the same protected file opens without an exception.
    EXPECT_NO_THROW(Library(prot, kOpenReadWrite, true));
}

namespace {

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A closed library of 60 remotes, every third one deleted again.
void fillWithHoles(const std::string& path) {
    Library lib(path, kOpenReadWrite, false);
    for (int i = 0; i < 60; ++i) {
        RemoteRecord r{"Acme", "TV", "M" + std::to_string(i), {}};
        r.functions.push_back(hexFunction("Power", "0000 006D 0000 0002 0156 00AB 0015 0040"));
        ASSERT_TRUE(lib.write(r));
    }
    // Removes M0, M3 and so on up to M57, 20 remotes in all, leaving 40.
    for (int i = 0; i < 60; i += 3) ASSERT_TRUE(lib.remove({"Acme", "TV", "M" + std::to_string(i)}));
    // The explicit close is asserted, so callers read a finished file.
    ASSERT_TRUE(lib.close());
}

}  // namespace

// Another thread cancels while the compaction runs (its first report waits
// for the cancel): the library file stays byte for byte as it was and opens.
TEST_F(LibraryFixture, CompactionCancelledFromAnotherThreadLeavesTheFileAsItWas) {
    fillWithHoles(path);
    const std::string before = fileBytes(path);

    // The two promises form a handshake: reported tells the canceller that the first report has
    // come, and cancelled releases that report once the cancel has been made.
    std::promise<void> reported, cancelled;
    bool first = true;
    // Only the first report blocks; later ones return at once. Blocking guarantees that the cancel
    // lands while the compaction is still running.
    kv::Progress progress([&](const kv::ProgressState&) {
        if (!first) return;
        first = false;
        reported.set_value();
        cancelled.get_future().wait();
    });
    std::thread canceller([&] {
        reported.get_future().wait();
        progress.cancel();
        cancelled.set_value();
    });
    Library lib(path, kOpenReadWrite, false);
    EXPECT_THROW(lib.compact(progress), kv::Cancelled);
    // Joined before the promises and the progress object go out of scope.
    canceller.join();
    // first being false proves that at least one report happened before the cancel.
    EXPECT_FALSE(first);
    EXPECT_EQ(fileBytes(path), before);
    // No working file named with the -compact suffix is left behind.
    EXPECT_FALSE(std::filesystem::exists(path + "-compact"));
    // Closing after the cancel still succeeds and does not alter the file.
    EXPECT_TRUE(lib.close());
    EXPECT_EQ(fileBytes(path), before);

    Library again(path, kOpenReadWrite, false);
    // 60 written minus the 20 removed.
    EXPECT_EQ(again.remotes().size(), 40u);
    kv::Progress watched;
    // An uncancelled compaction succeeds, reaches 100 percent and shrinks the file.
    EXPECT_TRUE(again.compact(watched));
    EXPECT_EQ(watched.state().percent, 100);
    EXPECT_LT(std::filesystem::file_size(path), before.size());
    EXPECT_TRUE(again.close());
    EXPECT_EQ(faults(), 0);
}

TEST_F(LibraryFixture, CheckReportsFaultsAndProgressAndCanBeCancelled) {
    fillWithHoles(path);
    std::string bytes = fileBytes(path);
    // Flipping one bit in this header must make the checker report a fault at 1570, the start of
    // the slot, not at the altered byte.
    bytes[1570 + 16] ^= 0x20;  // the first slot's header no longer passes its check
    // trunc rewrites the file with the altered bytes.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

    std::vector<std::int64_t> offsets;
    kv::Progress progress;
    // The sink receives each fault's offset, and check returns how many faults there were.
    const long n = Library::check(path, [&](std::int64_t off, const std::string&) { offsets.push_back(off); }, progress);
    EXPECT_GT(n, 0);
    EXPECT_EQ(offsets.size(), std::size_t(n));
    EXPECT_EQ(offsets.front(), 1570);
    EXPECT_EQ(progress.state().percent, 100);

    kv::Progress stopped;
    // Cancelled before the check starts, so the check throws at once.
    stopped.cancel();
    EXPECT_THROW(Library::check(path, {}, stopped), kv::Cancelled);
    // A missing file returns -1 instead of throwing; the sink and progress may be omitted.
    EXPECT_EQ(Library::check((dir / "missing.cml").string(), {}), -1);

    // A fault sink that throws stops the check and its exception arrives.
    EXPECT_THROW(Library::check(path, [](std::int64_t, const std::string&) { throw std::runtime_error("full"); }),
                 std::runtime_error);
}
