// The library editor's start-up and its command line:
//
//   codewell [--admin] [--no-splash] [LIB.cml]
//   codewell --screenshot FILE [--size WxH] [LIB.cml [MFR TYPE MODEL]]
//
// Start-up, in this order, a failing step ending it: the program's names;
// the splash ("%s v%s" of the long title and the version) that closes
// itself after a second; the settings and the recent files; the main
// window; the entry in the process registry; the folder of the program with
// the naming-aid, help and support files; the pointer-watch hook (the
// program does not start without it); then the library named on the
// command line, else the most recent one, is opened and the main window
// shown. A second start hands its library to the running program and ends.
//
// --admin switches library administration mode on for the run.
// --screenshot renders the main window (1280x800 unless --size says) with
// the library open, the remote named (else the library's first) selected
// and the "Waveform View" page showing, into a PNG, and exits; failures are
// printed, the exit code is then 1. It runs under any Qt platform.
//
// Threads: the interface thread.
#pragma once

#include <QPixmap>
#include <QString>

class QApplication;

namespace kv::codewell {

class CMainFrame;

int runCodewell(QApplication& qapp);

// Opens what the command line names: `file` when not empty, else the most
// recent library when there is one. The window opened, nullptr for none.
class LibraryWindow;
LibraryWindow* openAtStart(CMainFrame& frame, const QString& file);

// The splash picture with its text ("%s v%s", or "%s v?.??" without a
// version).
QString splashText();
QPixmap splashPicture();

}  // namespace kv::codewell
