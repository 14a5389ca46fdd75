// The pointer-watch hook in one process: an application-wide event filter on
// the QApplication that follows the pointer from widget to widget, and the
// bookkeeping of installations in the shared block (SharedBlock.h).
//
// A window handle names the process as well as the widget: the process id in
// the high 32 bits, a per-process widget id in the low 32 bits. The shared
// last window can therefore name a widget of another client, which is how a
// move from one program's window into another's still tells the window
// entered where the pointer came from.
#include "pwhook/Pointwatch.h"
#include "pwhook/PointwatchEvent.h"
#include "pwhook/PointwatchState.h"

#include "SharedBlock.h"

#include <QApplication>
#include <QEnterEvent>
#include <QEventPoint>
#include <QHash>
#include <QList>
#include <QMouseEvent>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <cerrno>
#include <csignal>
#include <memory>
#include <sys/types.h>
#include <unistd.h>

namespace kv::pwhook {

namespace {

using detail::atomic;
using detail::SharedBlock;
using detail::SharedMapping;

quint32 selfPid() { return quint32(::getpid()); }
quint32 pidOf(quint64 handle) { return quint32(handle >> 32); }

// Widget ids of this process. An entry lives as long as its widget: a widget
// made later at the same address gets a new id, so an old handle never names
// the wrong widget.
class Registry {
public:
    quint32 idOf(const QWidget* widget) {
        auto it = ids_.constFind(widget);
        if (it != ids_.constEnd()) return *it;
        do {
            ++next_;
        } while (next_ == 0 || widgets_.contains(next_));
        const quint32 id = next_;
        ids_.insert(widget, id);
        widgets_.insert(id, const_cast<QWidget*>(widget));
        QObject::connect(widget, &QObject::destroyed, [this, id](QObject* gone) {
            ids_.remove(gone);
            widgets_.remove(id);
        });
        return id;
    }

    // The live widget of this process that `handle` names, or nullptr.
    QWidget* find(quint64 handle) const {
        if (handle == 0 || pidOf(handle) != selfPid()) return nullptr;
        return widgets_.value(quint32(handle)).data();
    }

private:
    QHash<const QObject*, quint32> ids_;
    QHash<quint32, QPointer<QWidget>> widgets_;
    quint32 next_ = 0;
};

Registry& registry() {
    static Registry r;
    return r;
}

class Watcher;

// What this process holds.
struct Process {
    std::unique_ptr<SharedMapping> shared;  // mapped while installations are held
    int installations = 0;
    int slot = -1;                 // our slot in the shared block, -1 when the table was full
    QPointer<Watcher> watcher;
    unsigned int number = 0;       // the notification number in use
    QList<unsigned int> reserved;  // event types this process has reserved for notifications
};

Process& process() {
    static Process p;
    return p;
}

class Watcher : public QObject {
public:
    Watcher(SharedBlock& block, unsigned int number, QObject* parent)
        : QObject(parent), block_(block), type_(QEvent::Type(number)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only the events of the top-level windows are looked at: the platform
        // delivers every pointer move there, whether or not a widget tracks
        // the mouse, and each move only once. Presses, releases, double
        // clicks and wheel turns are not moves and never notify.
        if (!watched->isWindowType()) return false;
        auto* window = static_cast<QWindow*>(watched);
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::Enter:
            // An enter carries the position too: a window that opens under a
            // still pointer is entered without a move.
            if (const auto* pe = dynamic_cast<const QSinglePointEvent*>(event))
                pointerAt(window, pe->position(), pe->globalPosition());
            break;
        case QEvent::NonClientAreaMouseMove:
            // On the frame: the pointer is over the top-level widget itself.
            if (QWidget* top = topLevelOf(window)) moveTo(top);
            break;
        case QEvent::Leave:
            pointerLeftWindow(window);
            break;
        default:
            break;
        }
        return false;
    }

private:
    static QWidget* topLevelOf(const QWindow* window) {
        const auto tops = QApplication::topLevelWidgets();
        for (QWidget* top : tops) {
            if (top->windowHandle() == window) return top;
        }
        return nullptr;
    }

    void pointerAt(QWindow* window, QPointF local, QPointF global) {
        QWidget* top = topLevelOf(window);
        if (!top) return;
        const QPoint pos = local.toPoint();
        QWidget* under = nullptr;
        if (top->rect().contains(pos)) {
            under = top->childAt(pos);
            if (!under) under = top;
        } else {
            // Moves while a button is held go to the window that took the
            // press, wherever the pointer is; find the widget really under it.
            under = QApplication::widgetAt(global.toPoint());
        }
        if (under) moveTo(under);
    }

    void moveTo(QWidget* widget) {
        const quint64 to = windowHandleOf(widget);
        const quint64 last = atomic(block_.lastWindow).load();
        if (to == last && current_ == to) return;
        // The widget we last told "entered" is told it was left (when it still
        // exists); the new one is told where the pointer came from. A widget
        // of another process cannot be posted to from here: that process
        // tells its own widget when the pointer leaves its windows
        // (pointerLeftWindow).
        if (current_ != 0 && current_ != to) post(current_, kPointerLeft, to);
        if (current_ != to) post(to, kPointerEntered, last == to ? 0 : last);
        atomic(block_.lastWindow).store(to);
        current_ = to;
    }

    // The pointer has left a top-level window of ours. Moves within the
    // process would already have notified, but one that leaves for another
    // program, or for no window at all, is only seen here. Handled once the
    // events already queued are through, so that a move into another of our
    // windows that follows the leave can tell the widget where the pointer
    // went instead.
    void pointerLeftWindow(QWindow* window) {
        QMetaObject::invokeMethod(
            this,
            [this, left = QPointer<QWindow>(window)] {
                QWidget* widget = registry().find(current_);
                if (!widget) {
                    current_ = 0;
                    return;
                }
                const QWidget* top = widget->window();
                if (left && top->windowHandle() != left) return;  // already elsewhere in this process
                const quint64 last = atomic(block_.lastWindow).load();
                // When another client has seen the pointer since, the shared
                // last window says where it went.
                post(current_, kPointerLeft, pidOf(last) == selfPid() ? 0 : last);
                current_ = 0;
            },
            Qt::QueuedConnection);
    }

    void post(quint64 handle, int which, quint64 other) {
        if (QWidget* target = registry().find(handle))
            QCoreApplication::postEvent(target, new PointwatchEvent(type_, which, other));
    }

    SharedBlock& block_;
    const QEvent::Type type_;
    quint64 current_ = 0;  // our widget last told "entered" and not yet "left"
};

bool validNumber(unsigned int n) { return n >= unsigned(QEvent::User) && n <= unsigned(QEvent::MaxUser); }

// The number every client uses: the one stored in the shared block, else one
// this process registers and stores. A number this process has already
// reserved is used again, so a process registers once however often it
// initialises. 0 when the stored number cannot be had in this process.
unsigned int takeNumber(SharedBlock& block, Process& p) {
    unsigned int stored = atomic(block.number).load();
    if (stored == 0) {
        unsigned int mine = p.reserved.isEmpty() ? 0 : p.reserved.front();
        if (mine == 0) {
            const int registered = QEvent::registerEventType();
            if (registered < 0) return 0;
            mine = unsigned(registered);
            p.reserved.append(mine);
        }
        if (atomic(block.number).compare_exchange_strong(stored, mine)) return mine;
        // Another process stored its number first: `stored` holds it now.
    }
    if (!validNumber(stored)) return 0;
    if (p.reserved.contains(stored)) return stored;
    if (QEvent::registerEventType(int(stored)) != int(stored)) return 0;  // taken by something else here
    p.reserved.append(stored);
    return stored;
}

// Gives back the installations of client processes that ended without taking
// them back (a crash, or a program that never uninstalls). A slot holding our
// own pid that is not our slot was left by an ended process whose pid we got.
void reclaimEnded(SharedBlock& block, int ownSlot) {
    const auto self = std::int32_t(selfPid());
    for (int i = 0; i < detail::kSlotCount; ++i) {
        auto& slot = block.clients[i];
        std::int32_t pid = atomic(slot.pid).load();
        if (pid <= 0) continue;
        const bool ended = pid == self ? i != ownSlot : (::kill(pid, 0) != 0 && errno == ESRCH);
        if (!ended) continue;
        if (!atomic(slot.pid).compare_exchange_strong(pid, -1)) continue;  // another process got there first
        const std::int32_t held = atomic(slot.count).exchange(0);
        if (held > 0) detail::releaseReferences(block, held);
        atomic(slot.pid).store(0);
    }
}

int claimSlot(SharedBlock& block) {
    const auto self = std::int32_t(selfPid());
    for (int i = 0; i < detail::kSlotCount; ++i) {
        std::int32_t free = 0;
        if (atomic(block.clients[i].pid).compare_exchange_strong(free, self)) {
            atomic(block.clients[i].count).store(0);
            return i;
        }
    }
    return -1;  // more clients than slots: still counted, just not reclaimable
}

bool ownsSlot(SharedBlock& block, int slot) {
    return slot >= 0 && atomic(block.clients[slot].pid).load() == std::int32_t(selfPid());
}

}  // namespace

quint64 windowHandleOf(const QWidget* widget) {
    if (!widget) return 0;
    return (quint64(selfPid()) << 32) | registry().idOf(widget);
}

std::string sharedMemoryName() { return detail::sharedMemoryName(); }

SharedState sharedState() {
    SharedState s;
    const auto mapping = SharedMapping::open(false);
    if (!mapping) return s;
    SharedBlock& b = mapping->block();
    s.present = true;
    s.referenceCount = atomic(b.refCount).load();
    s.lastWindow = atomic(b.lastWindow).load();
    s.number = atomic(b.number).load();
    return s;
}

bool installedHere() { return process().installations > 0; }

}  // namespace kv::pwhook

using namespace kv::pwhook;

extern "C" unsigned int Pointwatch_Initialize(void) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread()) return 0;
    Process& p = process();

    std::unique_ptr<SharedMapping> opened;
    if (!p.shared) {
        opened = SharedMapping::open(true);
        if (!opened) return 0;
    }
    SharedBlock& block = p.shared ? p.shared->block() : opened->block();
    const unsigned int number = takeNumber(block, p);
    if (number == 0) return 0;

    if (opened) p.shared = std::move(opened);
    reclaimEnded(block, p.slot);
    if (p.installations == 0) {
        p.slot = claimSlot(block);
        p.number = number;
    }
    if (!p.watcher) {  // also when the application that owned the last one has gone
        p.watcher = new Watcher(block, p.number, app);
        app->installEventFilter(p.watcher);
    }
    ++p.installations;
    if (ownsSlot(block, p.slot)) atomic(block.clients[p.slot].count).fetch_add(1);
    atomic(block.refCount).fetch_add(1);
    return p.number;
}

extern "C" void Pointwatch_UnInitialize(void) {
    Process& p = process();
    if (p.installations == 0 || !p.shared) return;
    if (QCoreApplication* app = QCoreApplication::instance(); app && QThread::currentThread() != app->thread()) return;
    SharedBlock& block = p.shared->block();
    --p.installations;
    if (ownsSlot(block, p.slot)) atomic(block.clients[p.slot].count).fetch_sub(1);
    detail::releaseReferences(block, 1);
    if (p.installations > 0) return;

    // This process holds nothing any more: its filter goes, whatever other
    // processes still hold, so it never watches for installations nobody counts.
    if (p.watcher) {
        QCoreApplication::instance()->removeEventFilter(p.watcher);
        delete p.watcher.data();
    }
    if (ownsSlot(block, p.slot)) {
        atomic(block.clients[p.slot].count).store(0);
        atomic(block.clients[p.slot].pid).store(0);
    }
    p.slot = -1;
    p.shared.reset();
}
