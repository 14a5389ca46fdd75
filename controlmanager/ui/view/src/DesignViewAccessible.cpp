/*
 * Gives screen readers a model of the design view. A factory is installed once and gives each
 * CMZA1DesignView a DesignViewAccessible pane. The pane's children are KeyAccessible buttons, one
 * per entry of view()->keys(), each made on first request and registered with QAccessible. Each
 * key interface holds only a QPointer to the view and the key number, and reads its name, screen
 * rectangle and state from the view when asked, so it reports itself invalid once the view is
 * gone. The pane maps child indices to keys by their order in keys(), and deletes the interfaces
 * it registered when it is destroyed.
 */
#include "DesignViewAccessible.h"

#include "designer/KeypadHitTest.h"

#include <algorithm>

namespace kv::designer {
namespace {

QAccessibleInterface* designViewFactory(const QString&, QObject* object) {
    // Any other object gets nullptr, so Qt goes on to its other factories.
    if (auto* view = qobject_cast<CMZA1DesignView*>(object)) return new DesignViewAccessible(view);
    return nullptr;
}

}  // namespace

void installDesignViewAccessibility() {
    // A function-local static is initialised exactly once, so later calls skip the install.
    static const bool installed = [] {
        QAccessible::installFactory(designViewFactory);
        return true;
    }();
    (void)installed;
}

// ---- a key ----

QWindow* KeyAccessible::window() const {
    return view_ ? view_->window()->windowHandle() : nullptr;
}

QAccessibleInterface* KeyAccessible::parent() const {
    return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
}

QString KeyAccessible::text(QAccessible::Text t) const {
    // Only the Name text is answered; every other kind, or a dead view, gives an empty string.
    if (!view_ || t != QAccessible::Name) return {};
    // "Key N", then the key's text and the global mark, as lists show them.
    const QString label = buttonLabel(view_->document(), view_->effectiveButton(key_), view_->group()).trimmed();
    // For example, key 5 labelled "VOL+" gives "Key 5 VOL+", and an empty label gives just "Key
    // 5".
    return label.isEmpty() ? QStringLiteral("Key %1").arg(key_) : QStringLiteral("Key %1 %2").arg(key_).arg(label);
}

QRect KeyAccessible::rect() const {
    if (!view_) return {};
    // keyRect is in view coordinates, so only the top-left is mapped to the screen; the size stays
    // the same.
    const QRect r = view_->keyRect(key_);
    return QRect(view_->mapToGlobal(r.topLeft()), r.size());
}

QAccessible::State KeyAccessible::state() const {
    QAccessible::State s;
    if (!view_) {
        s.invalid = true;
        return s;
    }
    s.selectable = true;
    s.multiSelectable = true;
    // The selection holds buttons, not keys, so the key is first mapped through effectiveButton
    // for the current page.
    s.selected = view_->selection().count(view_->effectiveButton(key_)) != 0;
    s.hotTracked = view_->hoverKey() == key_;
    s.invisible = !view_->isVisible();
    return s;
}

// ---- the view ----

DesignViewAccessible::DesignViewAccessible(CMZA1DesignView* view)
    : QAccessibleWidget(view, QAccessible::Pane, QStringLiteral("Keypad")) {}

DesignViewAccessible::~DesignViewAccessible() {
    // Only interfaces this pane registered are deleted, each looked up by its id.
    for (const auto& [key, id] : keys_) QAccessible::deleteAccessibleInterface(id);
}

int DesignViewAccessible::childCount() const { return int(view()->keys().size()); }

QAccessibleInterface* DesignViewAccessible::child(int index) const {
    const std::vector<int>& keys = view()->keys();
    // An out-of-range index gives nullptr; childAt relies on this when a key is not in keys().
    if (index < 0 || index >= int(keys.size())) return nullptr;
    const int key = keys[std::size_t(index)];
    auto it = keys_.find(key);
    if (it == keys_.end())
        it = keys_.emplace(key, QAccessible::registerAccessibleInterface(new KeyAccessible(view(), key))).first;
    return QAccessible::accessibleInterface(it->second);
}

int DesignViewAccessible::indexOfChild(const QAccessibleInterface* child) const {
    const auto* key = dynamic_cast<const KeyAccessible*>(child);
    // Only key interfaces can be children; anything else is reported as not found.
    if (!key) return -1;
    const std::vector<int>& keys = view()->keys();
    const auto it = std::find(keys.begin(), keys.end(), key->key());
    return it == keys.end() ? -1 : int(it - keys.begin());
}

QAccessibleInterface* DesignViewAccessible::childAt(int x, int y) const {
    // keyAt takes view coordinates and returns 0 where no key is.
    const int key = view()->keyAt(view()->mapFromGlobal(QPoint(x, y)));
    if (!key) return nullptr;
    const std::vector<int>& keys = view()->keys();
    // A key missing from keys() yields index keys.size(), which child() turns into nullptr.
    return child(int(std::find(keys.begin(), keys.end(), key) - keys.begin()));
}

}  // namespace kv::designer
