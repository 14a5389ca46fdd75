// The design view as screen readers see it: a pane whose children are the
// keys the device has, each a button named "Key N" and its text, with its
// place on the screen and whether it is selected.
//
// Threads: the GUI thread.
#pragma once

#include "designer/view/DesignView.h"

#include <QAccessibleWidget>
#include <QPointer>

#include <map>

namespace kv::designer {

// Registers the factory that gives every CMZA1DesignView its interface;
// later calls do nothing.
void installDesignViewAccessibility();

class KeyAccessible : public QAccessibleInterface {
public:
    KeyAccessible(CMZA1DesignView* view, int key) : view_(view), key_(key) {}

    bool isValid() const override { return !view_.isNull(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override;

    int key() const { return key_; }

private:
    QPointer<CMZA1DesignView> view_;
    int key_;
};

class DesignViewAccessible : public QAccessibleWidget {
public:
    explicit DesignViewAccessible(CMZA1DesignView* view);
    ~DesignViewAccessible() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

private:
    CMZA1DesignView* view() const { return static_cast<CMZA1DesignView*>(widget()); }

    // Key interfaces made so far, by key; registered with QAccessible,
    // which hands them out by id, and taken back with the view's.
    mutable std::map<int, QAccessible::Id> keys_;
};

}  // namespace kv::designer
