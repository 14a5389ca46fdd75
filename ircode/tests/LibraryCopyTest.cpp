/*
 * Tests copyLibrary against a temporary directory that holds a source library of six remotes: five
 * Acme TV models, each with one function, and one Zeta amp with none. SetUp builds the source file
 * that every test reads, so it must run first. files() snapshots every file in the directory by
 * name and bytes, which lets a test show that a refused or cancelled copy left the directory
 * untouched. models() lists a library's models in the order its remotes() returns them. The tests
 * cover a full copy, a selective copy, three refusals, and a replacing copy cancelled at each
 * progress report in turn.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>

#include "ircode/HexText.h"
#include "ircode/Library.h"
#include "ircode/LibraryCopy.h"
#include "ircode/Messages.h"
#include "testsupport/Cancel.h"

using namespace kv::ircode;
namespace fs = std::filesystem;

namespace {

// Hex text parsed by readHexText into the one function that each Acme remote gets; the functions
// differ only by name.
constexpr const char* kCode = "0000 006D 0000 0002 0156 00AB 0015 0040";

class LibraryCopyFixture : public ::testing::Test {
protected:
    fs::path dir;
    std::string source, target;

    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array;
        // a null result fails SetUp before any path is used.
        char tmpl[] = "/tmp/ircode-copy-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        source = (dir / "source.cml").string();
        // The target path is only built here, not created, so tests that need an existing target
        // create it themselves.
        target = (dir / "target.cml").string();
        ASSERT_TRUE(Library::create(source, 0));
        Library lib(source, kOpenReadWrite, false);
        for (const char* model : {"M1", "M2", "M3", "M4", "M5"}) {
            RemoteRecord r{"Acme", "TV", model, {}};
            auto f = readHexText(kCode);
            f.name = std::string("Power ") + model;
            r.functions.push_back(f);
            ASSERT_TRUE(lib.write(r));
        }
        // The sixth remote holds no functions, so every copy also carries a record with an empty
        // function list.
        ASSERT_TRUE(lib.write(RemoteRecord{"Zeta", "Amp", "Z", {}}));
    }
    void TearDown() override { fs::remove_all(dir); }

    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) {
            std::ifstream in(e.path(), std::ios::binary);
            // The whole file is read in binary, so any changed byte breaks equality, and any file
            // a failed copy leaves behind adds a key.
            out[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return out;
    }
    std::vector<std::string> models(const std::string& path) const {
        // The library is opened read-only, so listing it never alters the bytes that files()
        // compares.
        Library lib(path, kOpenReadOnly, false);
        std::vector<std::string> out;
        for (const auto& k : lib.remotes()) out.push_back(k.model);
        return out;
    }
};

}  // namespace

TEST_F(LibraryCopyFixture, CopiesEveryRemoteOrTheNamedOnesOnce) {
    Library src(source, kOpenReadOnly, false);
    kv::Progress progress;
    // Empty options copy every remote; six matches the six records SetUp wrote.
    EXPECT_EQ(copyLibrary(src, target, {}, progress), 6);
    EXPECT_EQ(progress.state().percent, 100);
    EXPECT_EQ(models(target), models(source));
    Library copy(target, kOpenReadOnly, false);
    // Comparing packed bytes checks the functions as well as the key.
    EXPECT_EQ(packRemote(*copy.fetch({"Acme", "TV", "M3"})), packRemote(*src.fetch({"Acme", "TV", "M3"})));

    LibraryCopyOptions named;
    // The lowercase key names the same remote as Acme/TV/M2, because keys match without regard to
    // case, so M2 is copied once and the count is 2.
    named.remotes = {{"Zeta", "Amp", "Z"}, {"acme", "tv", "m2"}, {"Acme", "TV", "M2"}};
    const std::string some = (dir / "some.cml").string();
    EXPECT_EQ(copyLibrary(src, some, named), 2);
    EXPECT_EQ(models(some), (std::vector<std::string>{"Z", "M2"}));
}

TEST_F(LibraryCopyFixture, RefusalsMakeAndChangeNothing) {
    ASSERT_TRUE(Library::create(target, 0));
    Library src(source, kOpenReadOnly, false);
    // The snapshot is taken after the target is created, so the comparison also proves that the
    // existing target stays unchanged.
    const auto before = files();
    using Step = LibraryCopyError::Step;
    struct Case {
        std::vector<RemoteKey> remotes;
        std::string target;
        bool replace;
        Step step;
        int id;
    };
    // Each case fails at a different step. The first names a missing M9 among good keys; the
    // second reaches the source through a "." component; the third hits an existing target without
    // replace.
    const Case cases[] = {
        {{{"Acme", "TV", "M1"}, {"Acme", "TV", "M9"}}, (dir / "new.cml").string(), false, Step::NoSuchRemote,
         kMsgCopyNoSuchRemote},
        {{}, (dir / "." / "source.cml").string(), true, Step::TargetIsSource, kMsgCreateFailed},
        {{}, target, false, Step::TargetExists, kMsgCopyTargetExists},
    };
    for (const auto& c : cases) {
        LibraryCopyOptions o;
        o.remotes = c.remotes;
        o.replace = c.replace;
        try {
            copyLibrary(src, c.target, o);
            // ADD_FAILURE does not abort, so the remaining cases still run.
            ADD_FAILURE() << c.target << " copied";
        } catch (const LibraryCopyError& e) {
            EXPECT_EQ(e.step(), c.step) << c.target;
            EXPECT_EQ(e.id(), c.id) << e.what();
            EXPECT_EQ(e.kind(), kv::MessageKind::Error);
        }
        // Checked whether or not the copy threw: new.cml must not exist, and the target and source
        // must be unchanged.
        EXPECT_EQ(files(), before) << c.target;
    }
}

TEST_F(LibraryCopyFixture, ACopyCancelledFromAnotherThreadLeavesEveryFileAsItWas) {
    // The target exists: the copy is to replace it.
    ASSERT_TRUE(Library::create(target, 0));
    {
        Library old(target, kOpenReadWrite, false);
        // Giving the target a remote of its own makes any partial replacement show up in the
        // snapshot.
        ASSERT_TRUE(old.write(RemoteRecord{"Old", "Old", "Old", {}}));
    }
    const auto before = files();
    Library src(source, kOpenReadOnly, false);
    LibraryCopyOptions o;
    o.replace = true;
    int cancelled = 0;
    for (int n = 1;; ++n) {
        // A true result counts as a cancelled run, after which the directory must match the
        // snapshot. The first false result ends the loop, leaving the copy run to completion.
        if (!kv::test::cancelledFromThisThreadAtReport(n, [&](kv::Progress& p) { copyLibrary(src, target, o, p); })) break;
        ++cancelled;
        ASSERT_EQ(files(), before) << "cancelled at report " << n;
    }
    // One report per remote: a cancel at each of them is honoured, the last
    // one's just before the rename.
    EXPECT_EQ(cancelled, 6);
    // The uncancelled run has replaced the old target with the source's remotes.
    EXPECT_EQ(models(target), models(source));
}
