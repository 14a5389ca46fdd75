// End-to-end tests of cmltool's Internet commands against the simulated
// library server: the index as JSON, importing a served remote, submitting
// it back (as the server stores it), and a failed download that leaves the
// library as it was and no temporary file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "JsonCheck.h"
#include "LibraryFixture.h"
#include "ToolRunner.h"
#include "testsupport/SimProcess.h"

namespace kv::tools::test {
namespace {

namespace fs = std::filesystem;

// Hex text of the one function, "Power", that SetUp stores in the served library libs/acme/x1.cml.
constexpr const char* kCode = "0000 006D 0000 0002 0156 00AB 0015 0040";

// Each test calls serve() before internet(): internet() reads sim->libraryPort(), and sim stays
// null until serve() has started the simulator.
class InternetTool : public LibraryFixture {
protected:
    // Root of the simulated server. SetUp fills it with motd.rtf, index.txt and libs/acme/x1.cml,
    // and the submit test reads what arrives under submissions/.
    TempDir server{"kvinetroot"};
    // Passed to the tool as TMPDIR so that a test can check, through tmpEmpty(), that no temporary
    // file is left. It is built from dir, which belongs to the LibraryFixture base and is
    // therefore constructed first.
    std::string tmp = dir.file("tmp");
    std::unique_ptr<kv::test::SimProcess> sim;

    // The base SetUp creates the empty library lib first. Then the server tree is laid out and its
    // library is built with cmltool itself, through ok().
    void SetUp() override {
        LibraryFixture::SetUp();
        fs::create_directories(tmp);
        fs::create_directories(server.file("libs/acme"));
        std::ofstream(server.file("motd.rtf")) << "{\\rtf1 Hello}";
        std::ofstream(server.file("index.txt")) << "Acme#TV#X1#acme/x1.cml#12#2004-06-01#X1#RC-5#Ann^Shop#Works\n"
                                                   "Acme#TV#Short#acme/short.cml#1#2004-06-01#A#B#C\n";
        const std::string served = server.file("libs/acme/x1.cml");
        ok({"create", served});
        ok({"put", served, "Acme", "TV", "X1", "Power", kCode});
    }

    // Each fault becomes a "--fail" argument followed by the fault text, so any number of faults
    // can be given at once.
    void serve(const std::vector<std::string>& faults = {}) {
        std::vector<std::string> args{"library-server", "--root", server.path()};
        for (const auto& f : faults) {
            args.push_back("--fail");
            args.push_back(f);
        }
        sim = std::make_unique<kv::test::SimProcess>(KV_SIM, args);
    }
    // Prefixes the "internet" command and appends a --config-url that points at library.ini on the
    // simulator's port. The environment gives the tool the test's own registry and temporary
    // folder.
    RunResult internet(std::vector<std::string> args) {
        args.insert(args.begin(), "internet");
        args.push_back("--config-url");
        args.push_back("http://127.0.0.1:" + std::to_string(sim->libraryPort()) + "/library.ini");
        return run(KV_CMLTOOL, args, {}, {"KORVANE_REGISTRY=" + dir.file("registry"), "TMPDIR=" + tmp});
    }
    bool tmpEmpty() const { return fs::is_empty(tmp); }
};

TEST_F(InternetTool, IndexAsJson) {
    serve();
    const auto r = internet({"index", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The whole output must parse as one JSON value before the individual fields are looked for.
    EXPECT_TRUE(JsonCheck::valid(r.out)) << r.out;
    EXPECT_NE(r.out.find("\"model\": \"X1\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"uploader\": \"Ann\\r\\nShop\""), std::string::npos) << r.out;
    // The entry's path "acme/x1.cml" is served under libs/ on the simulator's port.
    EXPECT_NE(r.out.find("\"url\": \"http://127.0.0.1:" + std::to_string(sim->libraryPort()) + "/libs/acme/x1.cml\""),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("{\"line\": 2, \"reason\": \"too few fields\", \"field\": 0}"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Short"), std::string::npos);
}

TEST_F(InternetTool, ImportsAServedRemoteAndSubmitsIt) {
    serve();
    // The names are given in lower case, yet the remote stored as Acme / TV / X1 is found.
    auto r = internet({"import", "acme", "tv", "x1", "--into", lib});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("imported 1 remotes"), std::string::npos) << r.out;
    auto shown = cmltool({"show", lib, "Acme", "TV", "X1"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.out.find("Power"), std::string::npos) << shown.out;

    // A second import would replace the remote: refused without --replace,
    // the library untouched.
    const std::string before = readFile(lib);
    // The same remote named in a different case still counts as the one already in the library.
    // The check uses rfind at position 0, so it asserts that the message starts with the code
    // prefix.
    r = internet({"import", "Acme", "TV", "X1", "--into", lib});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind("cmltool: [61540] ", 0), 0u) << r.err;
    EXPECT_EQ(readFile(lib), before);

    // The description is split at its first two '|' only: "X1" becomes the equipment model, "RC-5"
    // the remote model, and the rest, "works | well", is kept whole as the comments.
    r = internet({"submit", lib, "--remote", "Acme", "TV", "X1", "--description", "X1|RC-5|works | well"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string info = readFile(server.file("submissions/1/info.txt"));
    EXPECT_NE(info.find("Remote: Acme / TV / X1\nEquipment model: X1\nRemote model: RC-5\nComments: works | well\n"),
              std::string::npos)
        << info;
    EXPECT_EQ(readFile(server.file("submissions/1/user.bin")).size(), 836u + 720u);
    // Submitting reads the library but leaves it unchanged, and it leaves nothing in TMPDIR.
    EXPECT_EQ(readFile(lib), before);
    EXPECT_TRUE(tmpEmpty());
}

TEST_F(InternetTool, FailedDownloadLeavesTheLibraryAsItWas) {
    // The simulator answers 404 for the remote's file only, so the index and configuration are
    // still served.
    serve({"404:/libs/acme/x1.cml"});
    const std::string before = readFile(lib);
    const auto r = internet({"import", "Acme", "TV", "X1", "--into", lib});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "cmltool: [62553] The following error occured while accessing the Internet: HTTP 404 Not Found\n");
    EXPECT_EQ(readFile(lib), before);
    EXPECT_TRUE(tmpEmpty());
}

}  // namespace
}  // namespace kv::tools::test
