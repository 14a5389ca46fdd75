// The designer program's run: start-up, the event loop, shut-down.
//
//   mzaman [--no-splash] [SYSTEM.mza]
//   mzaman --screenshot FILE.png [--size WxH] [SYSTEM.mza [SLOT...]]
//   mzaman --copy-page PAGE SYSTEM.mza SLOT
//   mzaman --paste-page PAGE SYSTEM.mza SLOT [--yes]
//
// A plain start shows the splash (at least 1500 ms), offers "Reset All
// Window Settings" when Shift and Ctrl are held, finds the application
// folder, installs the pointer-watch hook (refusing to start when it
// fails), shows the main window and opens the named system. When a designer
// already runs for this user, the start hands the file over to it and ends
// with 0.
//
// --screenshot opens the named system and devices, tiled (the first device
// when no slot is given), in a main window of 1280 x 800 (or --size),
// writes the window's picture as a PNG and ends: 0 when written, 1 with the
// reason on standard error. It shows no splash, asks nothing, and leaves the recent files alone.
//
// --copy-page puts page PAGE (0-6) of the device in SLOT on the clipboard as
// Edit > Copy Keypad does; --paste-page pastes the clipboard onto that page
// as Edit > Paste does and saves the device into the system file. Questions
// are answered No (Cancel where offered), or Yes with --yes; failures are
// printed. They end with 0 when done, 1 otherwise. With KORVANE_CLIPBOARD_DIR
// set, the clipboard is that folder's (designer/app/ClipboardChannel.h), so
// that runs on a platform without a shared clipboard can pass a copy on.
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
