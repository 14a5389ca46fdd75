#include "ChildProcess.h"
#include "base/MessageError.h"
#include "desktop/Messages.h"
#include "desktop/ProcessRegistry.h"

#include "../src/FileLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <sys/mman.h>
#include <thread>

namespace kv::desktop {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::ScopedEnv;
using test::TempDir;

std::string uniquePrefix() {
    static int n = 0;
    return "kvtest." + std::to_string(getpid()) + "." + std::to_string(++n) + ".";
}

bool sharedMemoryExists(const RegistryConfig& cfg) {
    int fd = shm_open(cfg.sharedMemoryName().c_str(), O_RDONLY, 0);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// Every case gets its own shared names and runtime directory, so parallel
// runs never meet; whatever a case leaves in shared memory is removed.
class Registry : public ::testing::Test {
protected:
    TempDir dir;
    std::string prefix = uniquePrefix();
    ScopedEnv envPrefix{"KORVANE_SHM_PREFIX", prefix.c_str()};
    ScopedEnv envDir{"KORVANE_RUNTIME_DIR", dir.file("run").c_str()};
    RegistryConfig cfg = withPatience(2000ms);

    RegistryConfig withPatience(std::chrono::milliseconds p) {
        RegistryConfig c = RegistryConfig::fromEnvironment();
        c.patience = p;
        return c;
    }
    void TearDown() override { shm_unlink(cfg.sharedMemoryName().c_str()); }

    // A helper program registered with `services`, holding `library` open.
    std::unique_ptr<ChildProcess> program(std::uint32_t services, const std::string& library = "",
                                          int expectedSlot = -2) {
        auto p = std::make_unique<ChildProcess>(
            std::vector<std::string>{KV_DESKTOP_HELPER, "register", std::to_string(services), library});
        auto line = p->readLine();
        EXPECT_TRUE(line && line->rfind("slot ", 0) == 0) << (line ? *line : "(nothing)");
        if (expectedSlot != -2 && line) {
            EXPECT_EQ(*line, "slot " + std::to_string(expectedSlot));
        }
        return p;
    }
    std::vector<RegistrySlot> table() {
        auto t = ProcessRegistry::readTable(cfg);
        EXPECT_TRUE(t.has_value());
        return t.value_or(std::vector<RegistrySlot>(kRegistrySlots));
    }
    std::string library(const std::string& name) {
        auto p = std::filesystem::path(dir.file(name));
        std::ofstream(p) << "lib";
        return p.string();
    }
};

TEST_F(Registry, FirstProgramCreatesAZeroedTableAndLaterOnesTakeTheNextFreeSlot) {
    // A table left by programs that all died is full of junk; nobody has
    // it mapped, so the first program starts afresh.
    {
        int fd = shm_open(cfg.sharedMemoryName().c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, kRegistryTableSize), 0);
        std::vector<std::uint8_t> junk(kRegistryTableSize, 0xA5);
        ASSERT_EQ(write(fd, junk.data(), junk.size()), ssize_t(junk.size()));
        close(fd);
    }
    auto first = program(kLibraryEditorServices, "", 0);
    auto second = program(kDesignerServices, "", 1);
    std::vector<RegistrySlot> expected(kRegistrySlots);
    expected[0] = {std::uint32_t(first->pid()), 3};
    expected[1] = {std::uint32_t(second->pid()), 1};
    EXPECT_EQ(table(), expected);

    // A program leaving frees its slot, which the next one takes.
    EXPECT_EQ(first->wait(), 0);
    expected[0] = {};
    EXPECT_EQ(table(), expected);
    auto third = program(kDesignerServices, "", 0);

    // The last one out removes the table and its users file.
    EXPECT_EQ(second->wait(), 0);
    EXPECT_TRUE(sharedMemoryExists(cfg));
    EXPECT_EQ(third->wait(), 0);
    EXPECT_FALSE(sharedMemoryExists(cfg));
    EXPECT_FALSE(std::filesystem::exists(cfg.usersPath()));
}

TEST_F(Registry, ASixtyFifthRegistrationLeavesTheTableUnchanged) {
    std::vector<std::unique_ptr<ProcessRegistry>> mine;
    for (int i = 0; i < kRegistrySlots; ++i) {
        mine.push_back(std::make_unique<ProcessRegistry>(cfg));
        ASSERT_TRUE(mine.back()->RegisterProcess(std::uint32_t(1000000 + i), 1 + (i % 3)));
        EXPECT_EQ(mine.back()->slot(), i);
    }
    const auto full = table();
    {
        // The 65th still runs (and may ask) but holds no slot.
        auto extra = program(kDesignerServices, "", -1);
        extra->writeLine("isfree " + library("a.cml"));
        EXPECT_EQ(extra->readLine(), "free");
        EXPECT_EQ(table(), full);
        EXPECT_EQ(extra->wait(), 0);
    }
    EXPECT_EQ(table(), full);
    mine[5]->UnregisterProcess();
    auto late = program(kDesignerServices, "", 5);
    EXPECT_EQ(late->wait(), 0);
}

TEST_F(Registry, RegistrationNeedsServicesAWindowAndASingleCall) {
    ProcessRegistry r(cfg);
    EXPECT_FALSE(r.RegisterProcess(0));
    EXPECT_FALSE(r.RegisterProcess(0, 1));
    EXPECT_FALSE(r.registered());
    EXPECT_FALSE(sharedMemoryExists(cfg));
    ASSERT_TRUE(r.RegisterProcess(1));
    EXPECT_EQ(r.window(), std::uint32_t(getpid()));
    EXPECT_FALSE(r.RegisterProcess(1));
    // A second registrant claiming the same live window is refused.
    ProcessRegistry twin(cfg);
    EXPECT_FALSE(twin.RegisterProcess(std::uint32_t(getpid()), 1));
    r.UnregisterProcess();
    EXPECT_FALSE(sharedMemoryExists(cfg));
}

TEST_F(Registry, AQueryWithOnlyTheAskerRegisteredAnswersFree) {
    const std::string lib = library("mine.cml");
    ProcessRegistry nobody(cfg);
    EXPECT_TRUE(nobody.IsLibraryFree(lib));  // no table at all

    // The asker holds the library itself: it is not asked.
    ProcessRegistry self(cfg);
    self.setQueryHandler([](const RegistryQuery&) -> std::uint32_t { return 0; });
    ASSERT_TRUE(self.RegisterProcess(kLibraryEditorServices));
    EXPECT_TRUE(self.IsLibraryFree(lib));
    EXPECT_EQ(self.AnnounceSerialUse(), 1u);
}

TEST_F(Registry, AProgramHoldingTheLibraryAnswersInUse) {
    const std::string lib = library("held.cml");
    const std::string other = library("other.cml");
    std::filesystem::create_symlink(lib, dir.file("link.cml"));
    auto holder = program(kLibraryEditorServices, lib);
    ProcessRegistry asker(cfg);
    EXPECT_FALSE(asker.IsLibraryFree(lib));
    EXPECT_FALSE(asker.IsLibraryFree(dir.file("link.cml")));
    EXPECT_FALSE(asker.IsLibraryFree(dir.file("./held.cml")));
    EXPECT_TRUE(asker.IsLibraryFree(other));
    EXPECT_THROW(requireLibraryFree(lib, asker), MessageError);
    EXPECT_NO_THROW(requireLibraryFree(other, asker));
    try {
        requireLibraryFree(lib);  // as an unregistered program, from the environment
        ADD_FAILURE() << "no error";
    } catch (const MessageError& e) {
        EXPECT_EQ(e.id(), 21310);
        EXPECT_EQ(std::string(e.what()), "The command library\n\n" + lib +
                                             "\n\nis in use by another application.  Please switch to that "
                                             "application and close the library.");
    }
    // A registered asker gets the same answer; the holder's own question
    // about its library answers free (it does not ask itself).
    ASSERT_TRUE(asker.RegisterProcess(kDesignerServices));
    EXPECT_FALSE(asker.IsLibraryFree(lib));
    holder->writeLine("isfree " + lib);
    EXPECT_EQ(holder->readLine(), "free");
}

TEST_F(Registry, OnlyProgramsOfferingTheServiceAreAsked) {
    const std::string lib = library("held.cml");
    auto serialOnly = program(kServiceSerialNotice, lib);
    ProcessRegistry asker(cfg);
    EXPECT_TRUE(asker.IsLibraryFree(lib));

    auto editor = program(kLibraryEditorServices);
    auto designer = program(kDesignerServices);
    ASSERT_TRUE(asker.RegisterProcess(kDesignerServices));
    // A program earlier in the table answering 0 does not hide the notice
    // from the others.
    ProcessRegistry grumpy(cfg);
    grumpy.setQueryHandler([](const RegistryQuery&) -> std::uint32_t { return 0; });
    ASSERT_TRUE(grumpy.RegisterProcess(4242, kServiceSerialNotice));
    asker.AnnounceSerialUse();
    const std::string notice = "notice from " + std::to_string(getpid());
    EXPECT_EQ(serialOnly->readLine(), notice);
    EXPECT_EQ(editor->readLine(), notice);
    designer->closeStdin();
    EXPECT_EQ(designer->readLine(), std::nullopt);  // nothing before it ends
}

TEST_F(Registry, AKilledProgramsSlotIsSkippedAndStaysTaken) {
    const std::string lib = library("held.cml");
    auto keeper = program(kDesignerServices, "", 0);  // keeps the table alive
    auto holder = program(kLibraryEditorServices, lib, 1);
    const auto pid = holder->pid();
    holder->kill(SIGKILL);
    EXPECT_EQ(holder->wait(), 128 + SIGKILL);

    ProcessRegistry asker(cfg);
    EXPECT_TRUE(asker.IsLibraryFree(lib));
    EXPECT_EQ(table()[1], (RegistrySlot{std::uint32_t(pid), 3}));
    auto next = program(kDesignerServices, "", 2);
    EXPECT_EQ(table()[1], (RegistrySlot{std::uint32_t(pid), 3}));
    EXPECT_EQ(next->wait(), 0);

    // With every live program gone, the table goes too: the next program
    // starts with a zeroed one, as it would after a fresh log-on.
    EXPECT_EQ(keeper->wait(), 0);
    auto fresh = program(kDesignerServices, "", 0);
    std::vector<RegistrySlot> expected(kRegistrySlots);
    expected[0] = {std::uint32_t(fresh->pid()), 1};
    EXPECT_EQ(table(), expected);
}

TEST_F(Registry, ALockHeldPastThePatienceReportsInUseAndFailsRegistration) {
    const std::string lib = library("free.cml");
    ChildProcess locker({KV_DESKTOP_HELPER, "lock"});
    ASSERT_EQ(locker.readLine(), "locked");

    ProcessRegistry impatient(withPatience(300ms));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(impatient.IsLibraryFree(lib));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_EQ(impatient.AnnounceSerialUse(), 0u);
    EXPECT_FALSE(impatient.RegisterProcess(kDesignerServices));
    EXPECT_FALSE(impatient.registered());

    // The lock dies with its holder.
    locker.kill(SIGKILL);
    locker.wait();
    EXPECT_TRUE(impatient.IsLibraryFree(lib));
    EXPECT_TRUE(impatient.RegisterProcess(kDesignerServices));
}

TEST_F(Registry, ASilentOrFailingProgramCountsAsHoldingTheLibrary) {
    const std::string lib = library("x.cml");
    std::atomic<int> mode{0};
    std::atomic<bool> innerAnswer{true};
    std::atomic<long long> innerMs{-1};
    ProcessRegistry odd(cfg);
    odd.setQueryHandler([&](const RegistryQuery& q) -> std::uint32_t {
        switch (mode.load()) {
        case 0:
            std::this_thread::sleep_for(800ms);
            return 1;
        case 1:
            throw std::runtime_error("handler failed");
        default: {
            // Asking from inside an answer would wait for the asker's lock.
            auto t0 = std::chrono::steady_clock::now();
            innerAnswer = odd.IsLibraryFree(q.text());
            innerMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
            return 1;
        }
        }
    });
    ASSERT_TRUE(odd.RegisterProcess(777, kLibraryEditorServices));

    ProcessRegistry asker(withPatience(300ms));
    EXPECT_FALSE(asker.IsLibraryFree(lib));  // no answer within the patience
    std::this_thread::sleep_for(700ms);       // let the slow answer finish
    // The answers below come at once, but a loaded machine may take its
    // time to deliver them: this asker waits for them.
    ProcessRegistry patient(cfg);
    mode = 1;
    EXPECT_FALSE(patient.IsLibraryFree(lib));
    mode = 2;
    EXPECT_TRUE(patient.IsLibraryFree(lib));
    EXPECT_FALSE(innerAnswer);
    EXPECT_GE(innerMs, 0);
    EXPECT_LT(innerMs, 1000);  // waiting for the lock would take the 2000 ms patience
}

TEST_F(Registry, AProgramStuckInAnAnswerNeverHangsTheAskers) {
    // The stuck program's answering thread takes no more connections, so
    // its backlog fills up; asking past that point must still end within
    // the patience and report "in use".
    const std::string lib = library("x.cml");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ProcessRegistry stuck(cfg);
    stuck.setQueryHandler([released](const RegistryQuery&) -> std::uint32_t {
        released.wait();
        return 1;
    });
    ASSERT_TRUE(stuck.RegisterProcess(778, kLibraryEditorServices));

    ProcessRegistry asker(withPatience(100ms));
    auto asking = std::async(std::launch::async, [&] {
        int free = 0;
        for (int i = 0; i < 24; ++i) free += asker.IsLibraryFree(lib);
        return free;
    });
    bool finished = asking.wait_for(60s) == std::future_status::ready;
    release.set_value();  // lets a hung asker go, so the case ends either way
    EXPECT_TRUE(finished) << "an asker hung on a full backlog";
    EXPECT_EQ(asking.get(), 0);
}

TEST_F(Registry, AHandlerMayLookAtItsRegistryWhileItUnregisters) {
    // A query arrives as the program unregisters; its handler reads the
    // registration state while UnregisterProcess waits for the answer to end.
    const std::string lib = library("x.cml");
    std::promise<void> entered, proceed;
    std::shared_future<void> go = proceed.get_future().share();
    ProcessRegistry leaving(cfg);
    leaving.setQueryHandler([&, go](const RegistryQuery&) -> std::uint32_t {
        entered.set_value();
        go.wait();
        return leaving.registered() && leaving.slot() >= 0 ? 1 : 0;
    });
    ASSERT_TRUE(leaving.RegisterProcess(779, kLibraryEditorServices));

    ProcessRegistry asker(withPatience(300ms));
    auto asking = std::async(std::launch::async, [&] { return asker.IsLibraryFree(lib); });
    entered.get_future().wait();
    auto unregistering = std::async(std::launch::async, [&] { leaving.UnregisterProcess(); });
    // Give UnregisterProcess the time to start waiting, then let the answer go.
    std::this_thread::sleep_for(50ms);
    proceed.set_value();
    asking.get();
    EXPECT_EQ(unregistering.wait_for(60s), std::future_status::ready) << "UnregisterProcess deadlocked";
    EXPECT_FALSE(leaving.registered());
}

TEST_F(Registry, RegisteringWhileAnotherThreadAsksNeitherWaitsForTheOther) {
    // Both wait for the access lock, held elsewhere; once it is free, the
    // registration and the question each take it in turn, and neither
    // holds what the other waits for.
    const std::string lib = library("x.cml");
    FileLock elsewhere(cfg.lockPath().string());
    std::filesystem::create_directories(cfg.runtimeDir);
    ASSERT_TRUE(elsewhere.acquire(100ms));
    ProcessRegistry both(withPatience(3000ms));
    auto registering = std::async(std::launch::async, [&] { return both.RegisterProcess(780, kDesignerServices); });
    std::this_thread::sleep_for(50ms);
    auto asking = std::async(std::launch::async, [&] { return both.IsLibraryFree(lib); });
    std::this_thread::sleep_for(3ms);  // the asker now retries more often than the registration
    elsewhere.release();
    EXPECT_TRUE(registering.get());
    EXPECT_TRUE(asking.get());
}

// The asynchronous question returns before the holder has answered; the
// answer arrives on a worker, and a registry going away waits for it.
TEST_F(Registry, AnAsynchronousQuestionDoesNotWaitForTheAnswer) {
    const std::string held = library("held.cml");
    const std::string other = library("other.cml");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ProcessRegistry holder(cfg);
    holder.setQueryHandler([&](const RegistryQuery& q) -> std::uint32_t {
        if (!sameLibraryPath(q.text(), held)) return 1;
        released.wait();
        return 0;
    });
    ASSERT_TRUE(holder.RegisterProcess(4242, kLibraryEditorServices));

    ProcessRegistry asker(cfg);
    std::future<bool> answer = asker.IsLibraryFreeAsync(held);
    EXPECT_EQ(answer.wait_for(100ms), std::future_status::timeout);  // the holder has not answered yet
    release.set_value();
    EXPECT_FALSE(answer.get());

    std::promise<std::pair<bool, std::thread::id>> called;
    asker.IsLibraryFreeAsync(other, [&](bool free) { called.set_value({free, std::this_thread::get_id()}); });
    const auto [free, thread] = called.get_future().get();
    EXPECT_TRUE(free);
    EXPECT_NE(thread, std::this_thread::get_id());

    std::atomic<bool> answered{false};
    {
        ProcessRegistry shortLived(cfg);
        shortLived.IsLibraryFreeAsync(held, [&](bool isFree) {
            std::this_thread::sleep_for(50ms);
            answered = !isFree;
        });
    }
    EXPECT_TRUE(answered);
}

TEST(LibraryPaths, NameTheSameLibrary) {
    TempDir dir;
    auto make = [&](const char* name) {
        std::ofstream(dir.file(name)) << name;
        return dir.file(name);
    };
    const std::string a = make("a.cml"), upper = make("A.cml");
    std::filesystem::create_symlink(a, dir.file("l.cml"));
    const std::string gone = dir.file("Gone.cml");
    struct Case {
        std::string x, y;
        bool same;
    } cases[] = {
        {a, a, true},
        {a, dir.file("sub/../a.cml"), true},
        {a, dir.file("l.cml"), true},
        {a, upper, false},  // two files on disk, whatever their names
        {gone, dir.file("GONE.CML"), true},
        {gone, a, false},
    };
    std::filesystem::create_directory(dir.file("sub"));
    for (const auto& c : cases) EXPECT_EQ(sameLibraryPath(c.x, c.y), c.same) << c.x << " / " << c.y;
}

}  // namespace
}  // namespace kv::desktop
