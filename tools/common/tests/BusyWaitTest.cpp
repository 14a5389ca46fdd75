/*
 * Tests retryWhileBusy, busyBackoff and parseBusyTimeout with a Busy exception that isBusy
 * recognizes. A busy refusal is retried until the call succeeds or the deadline passes, and any
 * other exception goes out at once. Pauses between tries grow, and the timeout text is checked.
 */
#include "tools/Args.h"
#include "tools/BusyWait.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kv::tools {
namespace {

using namespace std::chrono_literals;

struct Busy : std::runtime_error {
    Busy() : std::runtime_error("held elsewhere") {}
};
bool isBusy(const std::exception& e) { return dynamic_cast<const Busy*>(&e) != nullptr; }

TEST(BusyWait, RetriesWhileBusyUntilTheCallSucceeds) {
    int calls = 0;
    const int got = retryWhileBusy(
        BusyClock::now() + 20s,
        [&] {
            // The first three calls refuse, so success comes on the fourth.
            if (++calls < 4) throw Busy();
            return 42;
        },
        isBusy);
    EXPECT_EQ(got, 42);
    EXPECT_EQ(calls, 4);
}

// A failure isBusy does not recognize must neither be retried nor wait for the 20 s deadline.
TEST(BusyWait, AnyOtherFailureIsThrownAtOnce) {
    int calls = 0;
    const auto start = BusyClock::now();
    EXPECT_THROW(retryWhileBusy(
                     start + 20s, [&]() -> int { ++calls; throw std::runtime_error("no such file"); }, isBusy),
                 std::runtime_error);
    EXPECT_EQ(calls, 1);
    EXPECT_LT(BusyClock::now() - start, 5s);
}

TEST(BusyWait, GivesUpAtTheDeadlineWithTheLastRefusal) {
    int calls = 0;
    const auto start = BusyClock::now();
    // At the 300 ms deadline, the last Busy itself is rethrown.
    EXPECT_THROW(retryWhileBusy(start + 300ms, [&]() -> int { ++calls; throw Busy(); }, isBusy), Busy);
    const auto took = BusyClock::now() - start;
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 10s);
    EXPECT_GT(calls, 3);  // short pauses first, not one long sleep

    // A deadline already passed (no --wait) tries once.
    calls = 0;
    EXPECT_THROW(retryWhileBusy(BusyClock::now(), [&]() -> int { ++calls; throw Busy(); }, isBusy), Busy);
    EXPECT_EQ(calls, 1);
}

TEST(BusyWait, PausesGrowFromAFewMillisecondsToAboutATenthOfASecond) {
    // Fifty rounds are run since the pauses vary. The first lies in 2-3 ms, and attempts 6, 7, 40
    // and 1000 lie in 100-150 ms.
    for (int round = 0; round < 50; ++round) {
        const auto first = busyBackoff(0);
        EXPECT_GE(first, 2ms);
        EXPECT_LE(first, 3ms);
        for (unsigned attempt : {6u, 7u, 40u, 1000u}) {
            const auto late = busyBackoff(attempt);
            EXPECT_GE(late, 100ms);
            EXPECT_LE(late, 150ms);
        }
    }
}

TEST(BusyWait, TheTimeoutIsWholeSecondsUpToADay) {
    EXPECT_EQ(parseBusyTimeout("0"), 0ms);
    EXPECT_EQ(parseBusyTimeout("30"), 30s);
    EXPECT_EQ(parseBusyTimeout("86400"), 86400s);
    // Refused: empty, non-digit, negative, fractional, above 86400, and with a unit.
    for (const char* bad : {"", "x", "-1", "1.5", "86401", "5s"}) EXPECT_THROW(parseBusyTimeout(bad), UsageError) << bad;
}

}  // namespace
}  // namespace kv::tools
