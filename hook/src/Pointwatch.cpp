// Placeholder until the hook lands: refuses to install.
#include "pwhook/Pointwatch.h"
#include "pwhook/PointwatchEvent.h"

#include <QWidget>

extern "C" unsigned int Pointwatch_Initialize(void) { return 0; }
extern "C" void Pointwatch_UnInitialize(void) {}

namespace kv::pwhook {
quint64 windowHandleOf(const QWidget* widget) { return quint64(reinterpret_cast<quintptr>(widget)); }
}  // namespace kv::pwhook
