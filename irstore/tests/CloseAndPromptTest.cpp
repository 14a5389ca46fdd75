// What closing says about the library it leaves, and prompt handlers that
// open and close libraries themselves while an open waits for their answer.
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "EngineFixture.h"

namespace irtest {
namespace {

TEST_F(EngineTest, CheckedCloseSaysWhetherTheLibraryWasClosedProperly) {
    EXPECT_EQ(IRCloseLibraryChecked(nullptr), IR_CLOSE_BAD_HANDLE);

    // Dropping one of two references to a shared read-only handle.
    IRLibrary* a = open(IR_OPEN_READ_ONLY);
    IRLibrary* b = open(IR_OPEN_READ_ONLY);
    ASSERT_EQ(a, b);
    EXPECT_EQ(IRCloseLibraryChecked(a), IR_CLOSE_OK);
    EXPECT_EQ(IRCloseLibraryChecked(b), IR_CLOSE_OK);
    EXPECT_EQ(IRCloseLibraryChecked(b), IR_CLOSE_BAD_HANDLE);  // already released

    // The index cannot be written: the file may not grow past its size.
    const Bytes remote = makeRemote("M", "T", "A", {400});
    IRLibrary* lib = openRw();
    ASSERT_TRUE(write(lib, remote));
    const auto size = rlim_t(readFile(path).size());
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* savedSignal = ::signal(SIGXFSZ, SIG_IGN);
    rlimit capped = saved;
    capped.rlim_cur = size;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &capped), 0);
    const int closed = IRCloseLibraryChecked(lib);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, savedSignal);
    EXPECT_EQ(closed, IR_CLOSE_NOT_CLOSED);
    EXPECT_EQ(header().openMarker, 1);

    // As the contract says: read-only opens refuse it, a read-write open
    // repairs it, and the remote written is kept.
    EXPECT_EQ(open(IR_OPEN_READ_ONLY), nullptr);
    lib = openRw();
    ASSERT_NE(lib, nullptr);
    unsigned char* f = IRFetchRemoteRecord(lib, "M", "T", "A");
    EXPECT_TRUE(sameRemote(f, remote));
    IRFreeRemoteRecord(f);
    EXPECT_EQ(IRCloseLibraryChecked(lib), IR_CLOSE_OK);
    EXPECT_EQ(faults(), std::vector<std::string>{});
}

// Runs `body` on its own thread; a body that has not finished in time is
// taken for a deadlock and ends the test program, which would otherwise hang.
void finishesInTime(const std::function<void()>& body) {
    std::packaged_task<void()> task(body);
    auto done = task.get_future();
    std::thread worker(std::move(task));
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        std::fprintf(stderr, "deadlock: the nested open or close never returned\n");
        std::abort();
    }
    worker.join();
    done.get();
}

// A library left not closed properly (open marker 1), beside another sound
// one; the prompt handler runs `nested` on its first question.
class NestedPromptTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        IRLibrary* lib = openRw();
        ASSERT_TRUE(write(lib, remote));
        IRCloseLibrary(lib);
        Bytes f = readFile(path);
        f[32] = 1;
        resealHeader(f);
        writeFile(path, f);
        other = dir.file("other.cml");
        ASSERT_EQ(IRCreateLibrary(1, other.c_str(), 0), 1);
        IRSetPromptHandler(&NestedPromptTest::onPrompt, this);
    }

    static int onPrompt(void* ctx, void*, IRPromptKind kind, IRPromptIcon, const char*, const char*) {
        auto* self = static_cast<NestedPromptTest*>(ctx);
        self->kinds.push_back(kind);
        if (self->depth++ == 0 && self->nested) self->nested();
        --self->depth;
        return 1;
    }

    // Opens, writes to and closes the other library.
    void useOther() {
        int error = -1;
        IRLibrary* lib = IROpenLibrary(1, nullptr, other.c_str(), IR_OPEN_READ_WRITE, 0, &error);
        ASSERT_NE(lib, nullptr) << error;
        EXPECT_TRUE(write(lib, makeRemote("N", "T", "X", {8})));
        EXPECT_EQ(IRCloseLibraryChecked(lib), IR_CLOSE_OK);
    }

    Bytes remote = makeRemote("M", "T", "A", {30});
    std::string other;
    std::function<void()> nested;
    std::vector<IRPromptKind> kinds;
    int depth = 0;
};

TEST_F(NestedPromptTest, RecoveryQuestionMayOpenAndCloseLibraries) {
    nested = [&] {
        useOther();
        // The library being recovered is held by the open that asks.
        for (std::uint32_t flags : {IR_OPEN_READ_ONLY, IR_OPEN_READ_WRITE}) {
            int error = -1;
            EXPECT_EQ(open(flags, &error), nullptr);
            EXPECT_EQ(error, IR_OPEN_CANNOT_OPEN);
        }
    };
    IRLibrary* lib = nullptr;
    finishesInTime([&] { lib = openRw(); });
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(kinds, std::vector<IRPromptKind>{IR_PROMPT_RECOVER});
    unsigned char* f = IRFetchRemoteRecord(lib, "M", "T", "A");
    EXPECT_TRUE(sameRemote(f, remote));
    IRFreeRemoteRecord(f);
    EXPECT_EQ(IRCloseLibraryChecked(lib), IR_CLOSE_OK);
    EXPECT_EQ(faults(), std::vector<std::string>{});
}

TEST_F(NestedPromptTest, ReadOnlyRefusalMayOpenTheSameLibraryAgain) {
    nested = [&] {
        // The same library read-only: refused in its turn, with its own
        // question, while the outer open still waits.
        int error = -1;
        EXPECT_EQ(open(IR_OPEN_READ_ONLY, &error), nullptr);
        EXPECT_EQ(error, IR_OPEN_NOT_SOUND);
        IRLibrary* lib = IROpenLibrary(1, nullptr, other.c_str(), IR_OPEN_READ_ONLY, 0, &error);
        ASSERT_NE(lib, nullptr);
        EXPECT_EQ(IRCloseLibraryChecked(lib), IR_CLOSE_OK);
    };
    int error = -1;
    finishesInTime([&] { EXPECT_EQ(open(IR_OPEN_READ_ONLY, &error), nullptr); });
    EXPECT_EQ(error, IR_OPEN_NOT_SOUND);
    EXPECT_EQ(kinds, (std::vector<IRPromptKind>{IR_PROMPT_NOT_CLOSED_READ_ONLY, IR_PROMPT_NOT_CLOSED_READ_ONLY}));
}

}  // namespace
}  // namespace irtest
