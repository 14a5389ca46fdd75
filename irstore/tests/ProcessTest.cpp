// The engine across real processes: share modes between two processes, and
// crash safety - a child that changes a library is killed (or ends itself in
// the middle of a write) and the library must then recover to exactly the
// changes the child had seen complete.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "ChurnModel.h"
#include "EngineFixture.h"

namespace irtest {
namespace {

extern "C" char** environ;

struct Child {
    pid_t pid = -1;
    int toChild = -1;    // the child's standard input
    int fromChild = -1;  // the child's standard output

    static Child spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return {};
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> argv, envp;
        std::string program = KV_IRSTORE_CRASH_CHILD;
        argv.push_back(program.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        return {pid, in[1], out[0]};
    }
    std::string readLine() const {
        std::string s;
        char c;
        while (::read(fromChild, &c, 1) == 1 && c != '\n') s += c;
        return s;
    }
    // Closes the pipes and waits; the exit status, or -signal.
    int finish() {
        if (toChild >= 0) ::close(toChild);
        if (fromChild >= 0) ::close(fromChild);
        toChild = fromChild = -1;
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
};

TEST_F(EngineTest, ShareModesHoldBetweenProcesses) {
    struct Case {
        std::uint32_t childFlags, ourFlags;
        int expected;
    };
    const Case cases[] = {
        {IR_OPEN_READ_ONLY, IR_OPEN_READ_ONLY, IR_OPEN_OK},
        {IR_OPEN_READ_ONLY, IR_OPEN_READ_WRITE, IR_OPEN_CANNOT_OPEN},
        {IR_OPEN_READ_WRITE, IR_OPEN_READ_ONLY, IR_OPEN_CANNOT_OPEN},
        {IR_OPEN_READ_WRITE, IR_OPEN_READ_WRITE, IR_OPEN_CANNOT_OPEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.childFlags) + " then " + std::to_string(c.ourFlags));
        Child child = Child::spawn({"hold", path, std::to_string(c.childFlags)});
        ASSERT_EQ(child.readLine(), "0");  // the child has it open
        int error = -1;
        IRLibrary* lib = open(c.ourFlags, &error);
        EXPECT_EQ(error, c.expected);
        IRCloseLibrary(lib);
        EXPECT_EQ(child.finish(), 0);
    }
    // And the other way round: while we hold it read-only, a writer elsewhere
    // is refused, a reader is not.
    IRLibrary* ours = open(IR_OPEN_READ_ONLY);
    ASSERT_NE(ours, nullptr);
    for (auto [flags, expected] : {std::pair{"2", "1"}, std::pair{"1", "0"}}) {
        Child child = Child::spawn({"hold", path, flags});
        EXPECT_EQ(child.readLine(), expected);
        EXPECT_EQ(child.finish(), 0);
    }
    IRCloseLibrary(ours);
}

// What a library must hold, from the child's log: version of each remote (0 =
// absent), and the operation the child had announced but not completed,
// which may or may not have taken effect.
class CrashModel {
public:
    std::map<int, int> version;
    std::size_t completed = 0, interrupted = 0;

    // Applies the log lines written since the last call.
    void readLog(const std::string& logPath) {
        std::ifstream in(logPath);
        in.seekg(std::streamoff(logOffset_));
        std::string line;
        while (std::getline(in, line)) {
            if (in.eof()) break;  // a line cut short: the child died writing it
            logOffset_ += line.size() + 1;
            std::istringstream s(line);
            std::string tag;
            s >> tag;
            if (tag == "I") {
                std::string op;
                int id = -1, v = 0;
                s >> op >> id >> v;
                pending_ = op == "W" ? std::optional<std::pair<int, int>>{{id, v}}
                         : op == "D" ? std::optional<std::pair<int, int>>{{id, 0}}
                                     : std::nullopt;
                continue;
            }
            if (tag == "W" || tag == "D") {
                int id = -1, v = 0;
                s >> id >> v;
                version[id] = tag == "W" ? v : 0;
                ++completed;
            }
            pending_.reset();
        }
    }

    // Recovers the library as a read-write open that answers OK does, then
    // checks that it is sound and holds exactly what the log says.
    void verify(const std::string& path) {
        int error = -1;
        IRLibrary* lib = IROpenLibrary(1, nullptr, path.c_str(), IR_OPEN_READ_WRITE, 0, &error);
        ASSERT_NE(lib, nullptr) << "recovery failed with " << error;
        IRCloseLibrary(lib);
        std::vector<std::string> faults;
        long n = IRCheckLibraryFile(path.c_str(), [](void* ctx, std::int64_t off, const char* text) {
            static_cast<std::vector<std::string>*>(ctx)->push_back(std::to_string(off) + ": " + text);
        }, &faults);
        ASSERT_EQ(n, 0) << ::testing::PrintToString(faults);

        lib = IROpenLibrary(1, nullptr, path.c_str(), IR_OPEN_READ_ONLY, 0, &error);
        ASSERT_NE(lib, nullptr) << error;
        std::size_t present = 0;
        for (int id = 0; id < 40; ++id) {
            unsigned char* f = IRFetchRemoteRecord(lib, churnManufacturer(id).c_str(), churnType(id).c_str(),
                                                   churnModel(id).c_str());
            auto holds = [&](int v) { return v == 0 ? f == nullptr : sameRemote(f, churnRemote(id, v)); };
            const int expected = version[id];
            if (pending_ && pending_->first == id && !holds(expected)) {
                EXPECT_TRUE(holds(pending_->second)) << "remote " << id << " is neither before nor after";
                version[id] = pending_->second;
                ++interrupted;
            } else {
                EXPECT_TRUE(holds(expected)) << "remote " << id << " should be at version " << expected;
            }
            present += f != nullptr;
            IRFreeRemoteRecord(f);
        }
        std::size_t listed = 0;
        unsigned char* makers = IRFindAllManufacturers(lib);
        for (unsigned m = 0; m < IRNameListCount(makers); ++m) {
            unsigned char* types = IRFindAllTypes(lib, IRNameListName(makers, m));
            for (unsigned t = 0; t < IRNameListCount(types); ++t) {
                unsigned char* models = IRFindAllModels(lib, IRNameListName(makers, m), IRNameListName(types, t));
                listed += IRNameListCount(models);
                IRFreeModels(models);
            }
            IRFreeTypes(types);
        }
        IRFreeManufacturers(makers);
        EXPECT_EQ(listed, present);
        IRCloseLibrary(lib);
        pending_.reset();
    }

private:
    std::size_t logOffset_ = 0;
    std::optional<std::pair<int, int>> pending_;
};

TEST_F(EngineTest, KilledWritersLeaveRecoverableLibraries) {
    const std::string log = dir.file("churn.log");
    CrashModel model;
    std::mt19937 rng(20261212);
    const int runs = 60;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Child child = Child::spawn({"churn", path, log, std::to_string(run + 1)});
        ASSERT_GT(child.pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 130));
        ::kill(child.pid, SIGKILL);
        int status = child.finish();
        ASSERT_EQ(status, -SIGKILL) << "the child ended by itself";
        model.readLog(log);
        model.verify(path);
        if (HasFatalFailure() || HasFailure()) return;
    }
    std::cout << "[ stats    ] " << runs << " kills, " << model.completed << " completed changes, "
              << model.interrupted << " interrupted changes that had taken effect\n";
    EXPECT_GT(model.completed, std::size_t(runs));
}

// Deterministic tears: the child runs a fixed script of every kind of change
// and ends itself in the middle of its n-th write, for every n.
TEST_F(EngineTest, TornWritesAtEveryPointRollBack) {
    const std::string base = dir.file("base.cml"), log = dir.file("script.log");
    {
        IRLibrary* lib = IROpenLibrary(1, nullptr, path.c_str(), IR_OPEN_READ_WRITE, 0, nullptr);
        ASSERT_NE(lib, nullptr);
        for (int id : {10, 11}) {
            Bytes r = churnRemote(id, 1);
            ASSERT_EQ(IRWriteRemoteRecordSized(lib, r.data(), r.size()), 1);
        }
        IRCloseLibrary(lib);
        writeFile(base, readFile(path));
    }
    int tears = 0;
    for (int n = 1; n < 400; ++n) {
        SCOPED_TRACE("tear at write " + std::to_string(n));
        writeFile(path, readFile(base));
        ::unlink(log.c_str());
        ::unlink((path + "-journal").c_str());
        Child child = Child::spawn({"script", path, log}, {"KV_IRSTORE_TEAR_AT=" + std::to_string(n)});
        int status = child.finish();
        ASSERT_TRUE(status == 0 || status == 77) << status;
        CrashModel model;
        model.version[10] = model.version[11] = 1;
        model.readLog(log);
        model.verify(path);
        if (HasFatalFailure() || HasFailure()) return;
        if (status == 0) break;
        ++tears;
    }
    std::cout << "[ stats    ] " << tears << " torn writes\n";
    EXPECT_GT(tears, 30);
}

// One record of the engine's trace (KV_IRSTORE_TRACE, File.cpp): a write,
// truncation, sync or injected sync failure of a file named by the last
// component of its path, or a line of the child's log.
struct TraceEvent {
    char kind = 0;  // W T S F, or L for a log line
    std::string name;
    std::uint64_t offset = 0;  // W: where; T: the new length
    Bytes data;                // W: the bytes written
    std::string line;          // L
};

std::vector<TraceEvent> readTrace(const std::string& path) {
    const Bytes raw = readFile(path);
    std::vector<TraceEvent> out;
    std::size_t pos = 0;
    while (pos < raw.size()) {
        auto eol = std::find(raw.begin() + std::ptrdiff_t(pos), raw.end(), std::uint8_t('\n'));
        if (eol == raw.end()) {
            ADD_FAILURE() << "trace cut short at " << pos;
            break;
        }
        std::string head(raw.begin() + std::ptrdiff_t(pos), eol);
        pos = std::size_t(eol - raw.begin()) + 1;
        TraceEvent e;
        e.kind = head.at(0);
        std::istringstream in(head.substr(2));
        if (e.kind == 'L') {
            e.line = head.substr(2);
        } else if (e.kind == 'W') {
            std::size_t n = 0;
            in >> e.name >> e.offset >> n;
            if (raw.size() - pos < n) {
                ADD_FAILURE() << "trace write cut short";
                break;
            }
            e.data.assign(raw.begin() + std::ptrdiff_t(pos), raw.begin() + std::ptrdiff_t(pos + n));
            pos += n;
        } else if (e.kind == 'T') {
            in >> e.name >> e.offset;
        } else {
            in >> e.name;
        }
        out.push_back(std::move(e));
    }
    return out;
}

// What file `name` holds after a power cut that follows the first `cut`
// events: `start` with every write and truncation up to its last sync before
// the cut; the later ones (still in the page cache) only if keepUnsynced.
// Nothing when no event touched it.
std::optional<Bytes> afterPowerCut(const std::vector<TraceEvent>& events, std::size_t cut, const std::string& name,
                                   Bytes start, bool keepUnsynced) {
    std::size_t lastSync = 0;
    for (std::size_t i = 0; i < cut; ++i)
        if (events[i].kind == 'S' && events[i].name == name) lastSync = i + 1;
    bool touched = false;
    for (std::size_t i = 0; i < (keepUnsynced ? cut : lastSync); ++i) {
        const TraceEvent& e = events[i];
        if (e.name != name) continue;
        if (e.kind == 'W') {
            if (start.size() < e.offset + e.data.size()) start.resize(e.offset + e.data.size());
            std::copy(e.data.begin(), e.data.end(), start.begin() + std::ptrdiff_t(e.offset));
            touched = true;
        } else if (e.kind == 'T') {
            start.resize(e.offset);
            touched = true;
        }
    }
    if (!touched && start.empty()) return std::nullopt;
    return start;
}

// The library the durability tests start from: remotes 10 and 11 at version 1.
Bytes durableBase(const std::string& path) {
    IRLibrary* lib = IROpenLibrary(1, nullptr, path.c_str(), IR_OPEN_READ_WRITE, 0, nullptr);
    EXPECT_NE(lib, nullptr);
    for (int id : {10, 11}) {
        Bytes r = churnRemote(id, 1);
        EXPECT_EQ(IRWriteRemoteRecordSized(lib, r.data(), r.size()), 1);
    }
    IRCloseLibrary(lib);
    return readFile(path);
}

// Replays the log lines of the first `cut` events into a CrashModel.
CrashModel modelAt(const std::vector<TraceEvent>& events, std::size_t cut, const std::string& logPath) {
    std::string log;
    for (std::size_t i = 0; i < cut; ++i)
        if (events[i].kind == 'L') log += events[i].line + "\n";
    std::ofstream(logPath, std::ios::trunc) << log;
    CrashModel model;
    model.version[10] = model.version[11] = 1;
    model.readLog(logPath);
    return model;
}

// A power cut (not only the end of the process) at any point of a run of
// changes: the library and its journal keep what was synced, and what was
// only written may or may not have reached the disk - both extremes are
// tried for each file. Recovery must then give every change that had
// returned, and the one under way either whole or not at all. This is what
// holds the order of the durable steps: the journal synced before the
// library is overwritten, the library synced before the commit, and the
// zeroed journal header synced before the change is reported done.
TEST_F(EngineTest, PowerCutsAtEveryPointKeepEveryAcknowledgedChange) {
    const Bytes base = durableBase(path);
    const std::string trace = dir.file("trace"), log = dir.file("log"), journal = path + "-journal";
    const std::string libName = "lib.cml", journalName = "lib.cml-journal";
    Child child = Child::spawn({"durable", path, trace}, {"KV_IRSTORE_TRACE=" + trace});
    ASSERT_EQ(child.finish(), 0);
    const auto events = readTrace(trace);
    // The trace saw both files change and every change return.
    std::size_t libraryWrites = 0, journalWrites = 0, acks = 0;
    for (const auto& e : events) {
        libraryWrites += e.kind == 'W' && e.name == libName;
        journalWrites += e.kind == 'W' && e.name == journalName;
        acks += e.kind == 'L' && (e.line[0] == 'W' || e.line[0] == 'D');
        ASSERT_NE(e.kind, 'F');
    }
    ASSERT_EQ(acks, 8u);
    ASSERT_GT(libraryWrites, acks);
    ASSERT_GT(journalWrites, acks);

    for (std::size_t cut = 0; cut <= events.size(); ++cut) {
        for (int variant = 0; variant < 4; ++variant) {
            const bool keepLibrary = variant & 1, keepJournal = variant & 2;
            SCOPED_TRACE("power cut after event " + std::to_string(cut) + ", unsynced writes of the library " +
                         (keepLibrary ? "kept" : "lost") + ", of the journal " + (keepJournal ? "kept" : "lost"));
            writeFile(path, *afterPowerCut(events, cut, libName, base, keepLibrary));
            if (auto j = afterPowerCut(events, cut, journalName, {}, keepJournal))
                writeFile(journal, *j);
            else
                ::unlink(journal.c_str());
            CrashModel model = modelAt(events, cut, log);
            model.verify(path);
            if (HasFailure()) return;
        }
    }
}

// A sync that fails, wherever it falls, fails the change under way (which
// then leaves the library as it was), and never damages what was done.
TEST_F(EngineTest, FailingSyncsAreReportedAndUndone) {
    const Bytes base = durableBase(path);
    const std::string trace = dir.file("trace"), log = dir.file("log");
    int failedChanges = 0, n = 1;
    for (;; ++n) {
        SCOPED_TRACE("sync " + std::to_string(n) + " fails");
        ASSERT_LT(n, 500);
        writeFile(path, base);
        ::unlink((path + "-journal").c_str());
        ::unlink(trace.c_str());
        Child child = Child::spawn({"durable", path, trace},
                                   {"KV_IRSTORE_TRACE=" + trace, "KV_IRSTORE_FAIL_SYNC_AT=" + std::to_string(n)});
        ASSERT_EQ(child.finish(), 0);
        const auto events = readTrace(trace);
        auto failed = std::find_if(events.begin(), events.end(), [](const TraceEvent& e) { return e.kind == 'F'; });
        if (failed == events.end()) break;  // the run has fewer syncs

        // The log line before the failure and the one after it.
        std::string before, after;
        for (auto it = events.begin(); it != failed; ++it)
            if (it->kind == 'L') before = it->line;
        for (auto it = failed; it != events.end() && after.empty(); ++it)
            if (it->kind == 'L') after = it->line;
        if (before.rfind("I ", 0) == 0) {
            EXPECT_EQ(after, "X") << "the change under way (" << before << ") did not report the failed sync";
            ++failedChanges;
        }
        CrashModel model = modelAt(events, events.size(), log);
        model.verify(path);
        if (HasFailure()) return;
    }
    // Every change of the run syncs three times (journal, library, commit).
    EXPECT_GE(failedChanges, 3 * 8);
}

}  // namespace
}  // namespace irtest
