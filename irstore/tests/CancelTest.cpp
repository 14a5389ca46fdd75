// Progress reports and cancellation of compaction and of the check.
#include <unistd.h>

#include <string>
#include <vector>

#include "EngineFixture.h"

namespace irtest {
namespace {

// Records every report and asks to stop at the `stopAt`-th one (1-based; 0
// never stops).
struct Reports {
    std::vector<int> percents;
    std::size_t stopAt = 0;

    static int callback(void* context, int percent) {
        auto* self = static_cast<Reports*>(context);
        self->percents.push_back(percent);
        return self->percents.size() == self->stopAt ? 1 : 0;
    }
};

void expectRising(const std::vector<int>& percents) {
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.front(), 0);
    for (std::size_t i = 1; i < percents.size(); ++i) EXPECT_GT(percents[i], percents[i - 1]) << "report " << i;
    EXPECT_LE(percents.back(), 100);
}

class CancelTest : public EngineTest {
protected:
    // A closed library with deleted slots between live ones, so that a
    // compaction has slots to drop and many percentages to pass.
    void SetUp() override {
        EngineTest::SetUp();
        IRLibrary* lib = openRw();
        for (int i = 0; i < 120; ++i)
            ASSERT_TRUE(write(lib, makeRemote("M", "T", "R" + std::to_string(i), {300}, std::uint32_t(i))));
        for (int i = 0; i < 120; i += 3)
            ASSERT_EQ(IRDeleteRemoteRecord(lib, "M", "T", ("R" + std::to_string(i)).c_str()), 1);
        IRCloseLibrary(lib);
        ASSERT_EQ(header().freeSlotCount, 40u);
    }
};

// Stopping at every report the compaction makes: each stop before the last
// report leaves the file byte for byte as it was, removes the scratch copy
// and keeps the handle usable; the run that is not stopped reaches 100.
TEST_F(CancelTest, CompactionStoppedAtEachReportLeavesTheLibraryAsItWas) {
    const Bytes before = readFile(path);
    const Bytes r1 = makeRemote("M", "T", "R1", {300}, 1);
    std::vector<int> full;
    for (std::size_t stop = 1;; ++stop) {
        SCOPED_TRACE("stopped at report " + std::to_string(stop));
        ASSERT_LT(stop, 200u);
        IRLibrary* lib = openRw();
        Reports reports;
        reports.stopAt = stop;
        const int result = IRCompactLibraryWithProgress(lib, &Reports::callback, &reports);
        expectRising(reports.percents);
        if (result == 1) {
            // Only the final report (100) comes after the library was
            // replaced; its answer is ignored.
            EXPECT_EQ(reports.percents.size(), stop);
            EXPECT_EQ(reports.percents.back(), 100);
            full = reports.percents;
            IRCloseLibrary(lib);
            break;
        }
        ASSERT_EQ(result, IR_CANCELLED);
        EXPECT_EQ(reports.percents.size(), stop);
        EXPECT_TRUE(readFile(path) == before) << "the cancelled compaction changed the library";
        EXPECT_EQ(::access((path + "-compact").c_str(), F_OK), -1);
        unsigned char* f = IRFetchRemoteRecord(lib, "M", "T", "R1");
        EXPECT_TRUE(sameRemote(f, r1));
        IRFreeRemoteRecord(f);
        IRCloseLibrary(lib);
        EXPECT_TRUE(readFile(path) == before) << "closing after the cancel changed the library";
        if (HasFailure()) return;
    }
    EXPECT_GE(full.size(), 20u);  // the walk over the slots reports as it goes
    EXPECT_EQ(header().freeSlotCount, 0u);
    EXPECT_EQ(faults(), std::vector<std::string>{});
    IRLibrary* lib = open(IR_OPEN_READ_ONLY);
    ASSERT_NE(lib, nullptr);
    unsigned char* f = IRFetchRemoteRecord(lib, "M", "T", "R1");
    EXPECT_TRUE(sameRemote(f, r1));
    IRFreeRemoteRecord(f);
    IRCloseLibrary(lib);
}

TEST_F(CancelTest, CompactionWithoutCallbackOrOnReadOnlyHandle) {
    IRLibrary* ro = open(IR_OPEN_READ_ONLY);
    Reports reports;
    EXPECT_EQ(IRCompactLibraryWithProgress(ro, &Reports::callback, &reports), 0);
    EXPECT_TRUE(reports.percents.empty());
    IRCloseLibrary(ro);
    IRLibrary* lib = openRw();
    EXPECT_EQ(IRCompactLibraryWithProgress(lib, nullptr, nullptr), 1);
    IRCloseLibrary(lib);
    EXPECT_EQ(header().freeSlotCount, 0u);
}

// The check reports as it goes, finds what the plain check finds when left
// alone, and when stopped returns IR_CANCELLED and reports no fault after.
TEST_F(CancelTest, CheckStoppedAtEachReport) {
    // Two faults, one early in the record area and one in the index.
    Bytes f = readFile(path);
    f[1570 + 16] ^= 0x20;  // first record's manufacturer: its check fails
    f.back() ^= 1;         // last index entry
    writeFile(path, f);
    const std::vector<std::string> all = faults();
    ASSERT_GE(all.size(), 2u);

    struct Seen {
        Reports reports;
        std::vector<std::size_t> faultAtReport;  // reports made before each fault
    };
    auto onFault = [](void* context, std::int64_t, const char*) {
        auto* seen = static_cast<Seen*>(context);
        seen->faultAtReport.push_back(seen->reports.percents.size());
    };
    for (std::size_t stop = 1;; ++stop) {
        SCOPED_TRACE("stopped at report " + std::to_string(stop));
        ASSERT_LT(stop, 200u);
        Seen seen;
        seen.reports.stopAt = stop;
        const long result =
            IRCheckLibraryFileWithProgress(path.c_str(), onFault, &seen, &Reports::callback, &seen.reports);
        expectRising(seen.reports.percents);
        for (std::size_t at : seen.faultAtReport) EXPECT_LT(at, stop) << "a fault reported after the stop";
        if (result != IR_CANCELLED) {
            EXPECT_EQ(result, long(all.size()));
            EXPECT_EQ(seen.reports.percents.back(), 100);
            EXPECT_EQ(seen.reports.percents.size(), stop);
            break;
        }
        EXPECT_EQ(seen.reports.percents.size(), stop);
    }
    EXPECT_EQ(readFile(path), f);
}

}  // namespace
}  // namespace irtest
