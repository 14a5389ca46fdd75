// Placeholder until the hook lands: installs nothing, but hands out a
// notification number so clients can start.
#include "pwhook/Pointwatch.h"
#include "pwhook/PointwatchEvent.h"

#include <QEvent>
#include <QWidget>

namespace {
int refs = 0;
int number = 0;
}  // namespace

extern "C" unsigned int Pointwatch_Initialize(void) {
    if (number == 0) number = QEvent::registerEventType();
    ++refs;
    return unsigned(number);
}
extern "C" void Pointwatch_UnInitialize(void) {
    if (refs > 0) --refs;
}

namespace kv::pwhook {
quint64 windowHandleOf(const QWidget* widget) { return quint64(reinterpret_cast<quintptr>(widget)); }
}  // namespace kv::pwhook
