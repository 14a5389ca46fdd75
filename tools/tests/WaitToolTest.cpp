// The tools' busy time-out (--wait SECONDS): scripts running several tools on
// one library or one system file at once, a file held by another program,
// and the failures that must never be waited for.
#include "../../desktop/tests/ChildProcess.h"
#include "ToolRunner.h"

#include "model/SystemFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>

namespace kv::tools::test {
namespace {

using desktop::test::ChildProcess;
using desktop::test::ScopedEnv;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kNec = "0000 006D 0000 0002 0156 00AB 0015 0040";

// Each case gets its own settings file and process registry (a held library
// is announced there).
class WaitTool : public ::testing::Test {
protected:
    TempDir dir;
    std::string prefix = "kvwaittest." + std::to_string(getpid()) + ".";
    ScopedEnv registry{"KORVANE_REGISTRY", dir.file("registry").c_str()};
    ScopedEnv shm{"KORVANE_SHM_PREFIX", prefix.c_str()};
    ScopedEnv runtime{"KORVANE_RUNTIME_DIR", dir.file("run").c_str()};
    void TearDown() override { shm_unlink(("/" + prefix + "KVOProcessHandles").c_str()); }

    void ok(const char* tool, const std::vector<std::string>& args, const std::string& input = {}) {
        auto r = run(tool, args, input);
        ASSERT_EQ(r.exitCode, 0) << args[0] << ": " << r.err;
    }
};

// `args` with "--wait SECONDS" in front, or as they are for an empty wait.
std::vector<std::string> waiting(const std::string& seconds, std::vector<std::string> args) {
    if (!seconds.empty()) args.insert(args.begin(), {"--wait", seconds});
    return args;
}

struct Outcome {
    RunResult result;
    Clock::duration took;
};

Outcome timed(const char* tool, const std::vector<std::string>& args, const std::string& input = {}) {
    const auto start = Clock::now();
    auto r = run(tool, args, input);
    return {std::move(r), Clock::now() - start};
}

// Runs writers 0..n-1 at once, each doing its `ops` in order; returns, per
// writer and op, what the tool said.
struct Op {
    std::vector<std::string> args;
    std::string input;
};
std::vector<std::vector<RunResult>> runWriters(const char* tool, const std::vector<std::vector<Op>>& writers) {
    std::vector<std::vector<RunResult>> results(writers.size());
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < writers.size(); ++w)
        threads.emplace_back([&, w] {
            for (const auto& op : writers[w]) results[w].push_back(run(tool, op.args, op.input));
        });
    for (auto& t : threads) t.join();
    return results;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

constexpr int kWriters = 8;
constexpr int kOpsPerWriter = 2;

// Without --wait some writes are refused at once (how many depends on the
// timing); every refusal is the holder's message and every write that was
// acknowledged is in the library. With --wait 30 none is refused.
TEST_F(WaitTool, EightWritersOfOneLibrary) {
    for (const std::string wait : {"", "30"}) {
        const std::string lib = dir.file("shared" + wait + ".cml");
        ok(KV_CMLTOOL, {"create", lib});
        std::vector<std::vector<Op>> writers(kWriters);
        for (int w = 0; w < kWriters; ++w)
            for (int k = 0; k < kOpsPerWriter; ++k)
                writers[std::size_t(w)].push_back(
                    {waiting(wait, {"put", lib, "Acme", "TV", "X" + std::to_string(w), "F" + std::to_string(k), kNec}),
                     {}});
        const auto start = Clock::now();
        const auto results = runWriters(KV_CMLTOOL, writers);
        const auto took = Clock::now() - start;

        int refused = 0;
        for (int w = 0; w < kWriters; ++w) {
            std::string expected;
            for (int k = 0; k < kOpsPerWriter; ++k) {
                const auto& r = results[std::size_t(w)][std::size_t(k)];
                if (r.exitCode == 0) {
                    expected += "F" + std::to_string(k) + "\t";
                    continue;
                }
                ++refused;
                EXPECT_EQ(r.exitCode, 1) << r.err;
                EXPECT_EQ(r.err.rfind("cmltool: [60401] Error opening library.", 0), 0u) << r.err;
            }
            const auto shown = cmltool({"show", lib, "Acme", "TV", "X" + std::to_string(w)});
            std::string names;
            std::istringstream lines(shown.out);
            for (std::string line; std::getline(lines, line);) names += line.substr(0, line.find('\t') + 1);
            if (expected.empty()) {
                EXPECT_EQ(shown.exitCode, 1) << "writer " << w;
            } else {
                EXPECT_EQ(names, expected) << "writer " << w << "\n" << shown.out << shown.err;
            }
        }
        if (!wait.empty()) {
            EXPECT_EQ(refused, 0);
        }
        const auto checked = cmltool({"check", lib});
        EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
        std::cout << "[ library ] " << kWriters << " writers x " << kOpsPerWriter << " puts, "
                  << (wait.empty() ? "no --wait" : "--wait " + wait) << ": " << refused << " of "
                  << kWriters * kOpsPerWriter << " refused, " << seconds(took) << " s\n";
    }
}

// The same for a system file: each writer renames devices of its own.
TEST_F(WaitTool, EightWritersOfOneSystemFile) {
    for (const std::string wait : {"", "30"}) {
        const std::string sys = dir.file("house" + wait + ".mza");
        {
            auto system = model::SystemFile::create(sys);
            for (int d = 0; d < kWriters * kOpsPerWriter; ++d)
                model::addNewDevice(system, model::kDeviceTypeMZA1, "Device " + std::to_string(d), dir.path());
        }
        auto renamed = [](int w, int k) { return "Writer " + std::to_string(w) + " " + std::to_string(k); };
        std::vector<std::vector<Op>> writers(kWriters);
        for (int w = 0; w < kWriters; ++w)
            for (int k = 0; k < kOpsPerWriter; ++k)
                writers[std::size_t(w)].push_back(
                    {waiting(wait, {"rename", sys, std::to_string(w * kOpsPerWriter + k), renamed(w, k)}), {}});
        const auto start = Clock::now();
        const auto results = runWriters(KV_MZATOOL, writers);
        const auto took = Clock::now() - start;

        int refused = 0;
        const auto system = model::SystemFile::open(sys, {}, model::SystemFile::Access::ReadOnly);
        for (int w = 0; w < kWriters; ++w)
            for (int k = 0; k < kOpsPerWriter; ++k) {
                const auto& r = results[std::size_t(w)][std::size_t(k)];
                const int slot = w * kOpsPerWriter + k;
                const std::string& name = system.record(slot).deviceName;
                if (r.exitCode == 0) {
                    EXPECT_EQ(name, renamed(w, k));
                    continue;
                }
                ++refused;
                EXPECT_EQ(name, "Device " + std::to_string(slot));
                EXPECT_EQ(r.exitCode, 1) << r.err;
                const std::string held = "mzatool: [21000] Unable to read file: " + sys;
                EXPECT_TRUE(r.err == held + " is open in another program\n" ||
                            r.err == held + " keeps changing; it is open in another program\n")
                    << r.err;
            }
        if (!wait.empty()) {
            EXPECT_EQ(refused, 0);
        }
        std::cout << "[ system  ] " << kWriters << " writers x " << kOpsPerWriter << " renames, "
                  << (wait.empty() ? "no --wait" : "--wait " + wait) << ": " << refused << " of "
                  << kWriters * kOpsPerWriter << " refused, " << seconds(took) << " s\n";
    }
}

// A file another program holds: without --wait the tool fails at once with
// the holder's message; with --wait 5 it fails the same way after trying for
// five seconds; once the holder lets go it gets through.
TEST_F(WaitTool, AHeldFileIsWaitedForAndThenRefusedWithTheHoldersMessage) {
    const std::string lib = dir.file("held.cml");
    ok(KV_CMLTOOL, {"create", lib});
    const std::string sys = dir.file("held.mza");
    ok(KV_MZATOOL, {"new", sys});
    ok(KV_MZATOOL, {"add", sys, "--type", "MZA1", "--name", "Lounge"});

    ChildProcess holder({KV_CMLTOOL, "hold", lib});
    const auto ready = holder.readLine();
    ASSERT_TRUE(ready.has_value());
    ASSERT_EQ(*ready, "holding " + lib);
    std::optional<model::SystemFile> heldSystem = model::SystemFile::open(sys);

    const std::string inUse = "cmltool: [21310] The command library " + lib +
                              " is in use by another application.  Please switch to that application and close "
                              "the library.\n";
    const std::string libOpen = "cmltool: [60401] Error opening library. (" + lib + " is open in another program (process " +
                                std::to_string(holder.pid()) + "))\n";
    const std::string sysOpen = "mzatool: [21000] Unable to read file: " + sys + " is open in another program\n";
    struct Case {
        const char* tool;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {KV_CMLTOOL, {"put", lib, "Acme", "TV", "X1", "Power", kNec}, inUse},
        {KV_CMLTOOL, {"create", lib, "--force"}, inUse},
        {KV_CMLTOOL, {"list", lib}, libOpen},
        {KV_MZATOOL, {"rename", sys, "0", "Den"}, sysOpen},
        {KV_MZATOOL, {"list", sys}, sysOpen},
    };
    for (const auto& c : cases) {
        const auto atOnce = timed(c.tool, c.args);
        EXPECT_EQ(atOnce.result.exitCode, 1) << c.args[0];
        EXPECT_EQ(atOnce.result.err, c.err);
        EXPECT_LT(atOnce.took, 5s) << c.args[0];
    }
    // The waiting runs side by side: each waits its five seconds at the same time.
    std::vector<std::thread> threads;
    for (const auto& c : cases)
        threads.emplace_back([&c] {
            const auto waited = timed(c.tool, waiting("5", c.args));
            EXPECT_EQ(waited.result.exitCode, 1) << c.args[0];
            EXPECT_EQ(waited.result.err, c.err);
            EXPECT_GE(waited.took, 5s) << c.args[0];
            EXPECT_LT(waited.took, 40s) << c.args[0];
        });
    for (auto& t : threads) t.join();

    // Let go while a writer waits: it gets through.
    // Released a moment after the writers start: they find the files held
    // (or, on a very slow machine, already free); either way they get through.
    std::thread release([&] {
        std::this_thread::sleep_for(300ms);
        holder.kill(SIGINT);
        heldSystem.reset();
    });
    auto put = run(KV_CMLTOOL, waiting("30", {"put", lib, "Acme", "TV", "X1", "Power", kNec}));
    auto rename = run(KV_MZATOOL, waiting("30", {"rename", sys, "0", "Den"}));
    release.join();
    EXPECT_EQ(put.exitCode, 0) << put.err;
    EXPECT_EQ(rename.exitCode, 0) << rename.err;
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_EQ(cmltool({"list", lib}).out, "Acme\tTV\tX1\n");
    EXPECT_NE(mzatool({"list", sys}).out.find("\tDen\t"), std::string::npos);
}

// What no waiting mends fails at once, --wait or not, with its own message.
TEST_F(WaitTool, MissingAndDamagedFilesAreNeverWaitedFor) {
    const std::string junk = dir.file("junk.bin");
    std::ofstream(junk, std::ios::binary) << std::string(600, 'x');
    struct Case {
        const char* tool;
        std::vector<std::string> args;
    } cases[] = {
        {KV_CMLTOOL, {"put", dir.file("missing.cml"), "Acme", "TV", "X1", "Power", kNec}},
        {KV_CMLTOOL, {"list", dir.file("missing.cml")}},
        {KV_CMLTOOL, {"check", dir.file("missing.cml")}},
        {KV_CMLTOOL, {"list", junk}},
        {KV_MZATOOL, {"rename", dir.file("missing.mza"), "0", "Den"}},
        {KV_MZATOOL, {"list", dir.file("missing.mza")}},
        {KV_MZATOOL, {"list", junk}},
    };
    for (const auto& c : cases) {
        const auto plain = run(c.tool, c.args);
        const auto waited = timed(c.tool, waiting("10", c.args));
        EXPECT_NE(plain.exitCode, 0) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(waited.result.exitCode, plain.exitCode) << c.args[0];
        EXPECT_EQ(waited.result.err, plain.err);
        EXPECT_LT(waited.took, 10s) << c.args[0] << " " << c.args[1] << ": " << plain.err;
    }
}

TEST_F(WaitTool, TheOptionComesBeforeTheCommandAndTakesWholeSeconds) {
    const std::string lib = dir.file("demo.cml");
    ok(KV_CMLTOOL, {"--wait", "0", "create", lib});
    ok(KV_CMLTOOL, {"--wait=3", "put", lib, "Acme", "TV", "X1", "Power", kNec});
    EXPECT_EQ(cmltool({"--wait", "1", "list", lib}).out, "Acme\tTV\tX1\n");
    for (auto* tool : {KV_MZATOOL, KV_CMLTOOL}) {
        for (const std::vector<std::string>& bad :
             {std::vector<std::string>{"--wait"}, {"--wait", "x", "list", lib}, {"--wait", "-1", "list", lib},
              {"--wait=", "list", lib}, {"--wait", "1.5", "list", lib}, {"--wait", "86401", "list", lib}}) {
            auto r = run(tool, bad);
            EXPECT_EQ(r.exitCode, 2) << tool << " " << (bad.size() > 1 ? bad[1] : "");
            EXPECT_NE(r.err.find("--wait"), std::string::npos) << r.err;
        }
        EXPECT_NE(run(tool, {"--help"}).out.find("--wait SECONDS"), std::string::npos);
    }
    // After the command's words it is the command's own option, if it has one.
    auto r = cmltool({"list", lib, "--wait", "1"});
    EXPECT_EQ(r.exitCode, 2) << r.err;
}

}  // namespace
}  // namespace kv::tools::test
