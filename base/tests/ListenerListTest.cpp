/*
 * Checks that a ListenerList stays consistent when listeners unsubscribe themselves or others,
 * subscribe new ones, or notify again while a notification is running.
 */
#include "base/ListenerList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv {
namespace {

TEST(ListenerList, ListenersMayLeaveOrJoinWhileBeingNotified) {
    ListenerList<int> list;
    std::vector<std::string> calls;
    ListenerId self = 0, later = 0;
    self = list.subscribe([&](int e) {
        calls.push_back("self " + std::to_string(e));
        list.unsubscribe(self);  // destroys the callable that is running
    });
    list.subscribe([&](int e) {
        calls.push_back("remover " + std::to_string(e));
        list.unsubscribe(later);
        if (e == 1) list.subscribe([&](int n) { calls.push_back("joined " + std::to_string(n)); });
    });
    later = list.subscribe([&](int e) { calls.push_back("later " + std::to_string(e)); });

    list.notify(1);
    list.notify(2);

    // 'later' is removed by remover before its turn in the first round, and 'joined', added during
    // round one, first hears round two; remover and joined remain.
    EXPECT_EQ(calls, (std::vector<std::string>{"self 1", "remover 1", "remover 2", "joined 2"}));
    EXPECT_EQ(list.size(), 2u);
    EXPECT_FALSE(list.unsubscribe(self));
}

TEST(ListenerList, AChangeMadeByAListenerIsDeliveredAtOnce) {
    ListenerList<int> list;
    std::vector<std::string> calls;
    list.subscribe([&](int e) {
        calls.push_back("a" + std::to_string(e));
        if (e == 1) list.notify(2);
    });
    list.subscribe([&](int e) { calls.push_back("b" + std::to_string(e)); });

    list.notify(1);

    // The nested notify(2) reaches every listener before b gets 1, so delivery happens at once
    // rather than being queued.
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "a2", "b2", "b1"}));
}

}  // namespace
}  // namespace kv
