// The tool palette's icons and the design view's cursors, painted in code so
// they stay sharp at any size and need no image files.
//
// Threads: the GUI thread (pixmaps and cursors need the application).
#pragma once

#include "designer/view/DesignView.h"

#include <QCursor>
#include <QIcon>

namespace kv::designer::art {

QIcon toolIcon(Tool tool);
// The cursor of `tool` over a key: the arrow for Select, our own for Label
// and Macro.
QCursor toolCursor(Tool tool);
// The cursor away from a key, whatever the tool.
QCursor awayCursor();

}  // namespace kv::designer::art
