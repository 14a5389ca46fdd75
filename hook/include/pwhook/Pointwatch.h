// The pointer-watch hook: while at least one client has it installed, every
// widget of a client process that the pointer leaves or enters is told so by
// a posted `PointwatchEvent` (pwhook/PointwatchEvent.h).
//
// Pointwatch_Initialize installs the hook in this process (an application-wide
// event filter; a QApplication must exist), counts one more installation in
// the reference count shared by every process, and returns the notification
// number (the event type of every notification, the same in every process),
// or 0 when the hook cannot be installed (nothing changed then).
// Pointwatch_UnInitialize takes one installation back; when the count of
// every process reaches 0 the shared last window is cleared. A process's
// filter goes as soon as it holds no installation, whatever other processes
// hold. A process can only take back its own installations: without one it
// does nothing. Installations of a client process that ended without taking
// them back are given back by the next Pointwatch_Initialize of any client.
//
// Within one process both widgets of a move are told. Across processes the
// widget entered is told where the pointer came from, and a process tells
// its own last widget that it was left when the pointer leaves its windows.
//
// The shared state lives in the POSIX shared-memory object
// "/kvo-pointwatch-<uid>"; the environment variable KORVANE_POINTWATCH_SHM,
// when set, names another one (tests and parallel runs keep apart with it).
// pwhook/PointwatchState.h reads that state back.
//
// Threads: the application's (GUI) thread.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

unsigned int Pointwatch_Initialize(void);
void Pointwatch_UnInitialize(void);

#ifdef __cplusplus
}
#endif
