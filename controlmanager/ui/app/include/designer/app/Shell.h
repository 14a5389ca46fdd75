// The designer program's run: start-up, the event loop, shut-down.
//
//   mzaman [--no-splash] [SYSTEM.mza]
//   mzaman --screenshot FILE.png [--size WxH] [SYSTEM.mza [SLOT...]]
//
// A plain start shows the splash (at least 1500 ms), offers "Reset All
// Window Settings" when Shift and Ctrl are held, finds the application
// folder, installs the pointer-watch hook (refusing to start when it
// fails), shows the main window and opens the named system. When a designer
// already runs for this user, the start hands the file over to it and ends
// with 0.
//
// --screenshot opens the named system and devices, tiled (the first device
// when no slot is given), in a main window of 1280 x 800 (or --size), writes the window's
// picture as a PNG and ends: 0 when written, 1 with the reason on standard error. It
// shows no splash, asks nothing, and leaves the recent files alone.
//
// Threads: the interface thread (the QApplication's).
#pragma once

#include <QString>

class QApplication;
class QPixmap;

namespace kv::designer {

int runDesigner(QApplication& app);

// The splash window's picture.
QPixmap splashPicture();

}  // namespace kv::designer
