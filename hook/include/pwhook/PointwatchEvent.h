// The notification of the pointer-watch hook, posted (never sent) to a widget:
//   which() == 1: the pointer has entered this widget; other() is the widget
//                 it came from (0 for none);
//   which() == 2: the pointer has left this widget; other() is the widget it
//                 went to.
// other() is a window handle (windowHandleOf): compare it, never dereference it.
#pragma once

#include <QEvent>
#include <QtGlobal>

class QWidget;

namespace kv::pwhook {

inline constexpr int kPointerEntered = 1;
inline constexpr int kPointerLeft = 2;

class PointwatchEvent : public QEvent {
public:
    PointwatchEvent(QEvent::Type type, int which, quint64 other) : QEvent(type), which_(which), other_(other) {}
    int which() const { return which_; }
    quint64 other() const { return other_; }

private:
    int which_;
    quint64 other_;
};

// The handle by which notifications name `widget` (0 for none): not 0 and the
// same for as long as the widget lives, never given to another widget, and
// naming this process too, so handles from other clients never match ours.
// GUI thread only.
quint64 windowHandleOf(const QWidget* widget);

}  // namespace kv::pwhook
