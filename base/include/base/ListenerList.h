// The listeners of a document: callbacks that receive its change events.
//
// A document holds one `ListenerList<Event>`; whoever follows it (a view, a
// list, a tool) subscribes a callback and keeps the returned id to
// unsubscribe. `notify` calls every listener in subscription order.
//
// Notification is reentrant in the ways a window needs:
// - a listener may unsubscribe itself or any other listener while it is
//   being notified; a listener removed before its turn is not called;
// - a listener may subscribe another one; the new listener hears the next
//   event, not the one being delivered;
// - a listener may cause a further change, whose event is delivered at once
//   (nested), before the rest of the listeners hear the first one.
// A listener that throws ends the notification; the exception reaches the
// caller of `notify`.
//
// Threads: one thread, the owner's. Nothing here locks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kv {

using ListenerId = std::uint64_t;

template <class Event>
class ListenerList {
public:
    using Listener = std::function<void(const Event&)>;

    // Ids start at 1 and are never reused, so 0 can stand for "none".
    ListenerId subscribe(Listener listener) {
        const ListenerId id = nextId_++;
        entries_.push_back({id, std::make_shared<Listener>(std::move(listener))});
        return id;
    }

    // False when `id` is not (or no longer) subscribed.
    bool unsubscribe(ListenerId id) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->id == id) {
                entries_.erase(it);
                return true;
            }
        }
        return false;
    }

    std::size_t size() const { return entries_.size(); }

    void notify(const Event& event) const {
        // Delivered over a snapshot, each listener kept alive by its own
        // reference, so the list may change under the loop.
        const std::vector<Entry> snapshot = entries_;
        for (const Entry& entry : snapshot) {
            if (isSubscribed(entry.id)) (*entry.listener)(event);
        }
    }

private:
    struct Entry {
        ListenerId id;
        std::shared_ptr<Listener> listener;
    };

    bool isSubscribed(ListenerId id) const {
        for (const Entry& e : entries_) {
            if (e.id == id) return true;
        }
        return false;
    }

    std::vector<Entry> entries_;
    ListenerId nextId_ = 1;
};

}  // namespace kv
