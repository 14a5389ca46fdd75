/*
 * Tests three things. First, how command numbers and bank choices turn into operation texts, and
 * how CommunicationsProgress keeps percent and retry counts while reporting changes through its
 * callback. Second, the message texts for link error codes. Third, runOnWorker, which runs a
 * function on another thread and hands back its result, its exception or a cancellation.
 */
#include "comms/LinkProgress.h"
#include "comms/Messages.h"
#include "comms/Worker.h"

#include "base/Progress.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kv::comms {
namespace {

TEST(CommunicationsProgress, CommandsSetTheOperationTextAndRetriesCountPerFunctionAndInTotal) {
    struct Case {
        std::uint8_t command;
        int bank;
        bool firmware;
        const char* text;
    } const cases[] = {
        {3, 0, false, "Receiving Bank 1..."},     {10, 0, false, "Receiving Bank 8..."},
        {14, 0, false, "Sending Bank 2..."},      {15, 4, false, "Sending Bank 4..."},
        {15, 2, true, "Sending New Firmware Bank 2..."},
        {16, 0, false, "Sending system info..."}, {0xC0 | 17, 0, false, "Checking version..."},
        {30, 0, false, "Receiving system info..."}, {36, 0, false, "Updating options..."},
        {37, 0, false, "Beginning Firmware Update..."}, {38, 0, false, "Displaying New Program..."},
    };
    // Command 3 names bank 1 and command 10 names bank 8. Command 14 always names bank 2, while
    // command 15 names the bank given. The firmware flag adds "New Firmware", and the 0xC0 speed
    // bits on 17 do not change its text.
    for (const Case& c : cases) EXPECT_EQ(operationText(c.command, c.bank, c.firmware), c.text) << int(c.command);
    EXPECT_EQ(operationText(2, 0, false), "");

    int calls = 0;
    CommunicationsProgress p([&](const CommunicationsState&) { ++calls; });
    p.bank(3, false);
    p.command(15);
    p.retry();
    p.retry();
    // A report of 140 percent is clamped to 100.
    p.percent(140);
    EXPECT_EQ(p.state().operation, "Sending Bank 3...");
    EXPECT_EQ(p.state().percent, 100);
    EXPECT_EQ(p.state().retriesThisFunction, 2);
    p.command(2);  // no text of its own: the text stays, the function's retries start again
    p.retry();
    EXPECT_EQ(p.state().operation, "Sending Bank 3...");
    EXPECT_EQ(p.state().retriesThisFunction, 1);
    // The total keeps all three retries, while the per-function count restarted at command 2.
    EXPECT_EQ(p.state().totalRetries, 3);
    EXPECT_EQ(calls, 6);
}

TEST(CommsMessages, EveryLinkErrorCodeHasItsText) {
    EXPECT_EQ(commsMessages().text(Message(linkErrorMessage(5))), "Invalid data echo recevied.");
    EXPECT_EQ(commsMessages().text(Message(linkErrorMessage(10))), "No compatible devices found.");
    EXPECT_EQ(commsMessages().text(Message(linkErrorMessage(11))), "An error occured during communications.");
    // The codes 0, 12 and -1 have no text of their own and fall back to the unknown-error message.
    for (int code : {0, 12, -1}) EXPECT_EQ(linkErrorMessage(code), kMsgUnknownError);
}

TEST(Worker, ResultsAndFailuresComeBackToTheCallingThread) {
    const auto caller = std::this_thread::get_id();
    EXPECT_NE(runOnWorker([&] { return std::this_thread::get_id(); }), caller);
    EXPECT_EQ(runOnWorker([] { return 7; }), 7);
    EXPECT_THROW(runOnWorker([]() -> int { throw std::runtime_error("lost"); }), std::runtime_error);
    LinkProgress p;
    // A cancel raised before the worker runs still surfaces as Cancelled on the calling thread.
    p.cancel();
    EXPECT_THROW(runOnWorker([&] { p.throwIfCancelled(); }), Cancelled);
}

}  // namespace
}  // namespace kv::comms
