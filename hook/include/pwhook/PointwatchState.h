// A read-only look at the pointer-watch hook's state, for diagnostics and
// tests: the state shared by every client process and whether this process
// has the hook installed.
//
// Threads: the application's (GUI) thread.
#pragma once

#include <QtGlobal>
#include <string>

namespace kv::pwhook {

// The name of the shared-memory object in use: KORVANE_POINTWATCH_SHM when
// set and not empty, else "/kvo-pointwatch-<uid>".
std::string sharedMemoryName();

struct SharedState {
    bool present = false;     // the object exists and is one of ours
    int referenceCount = 0;   // installations of every process not yet taken back
    quint64 lastWindow = 0;   // handle of the window last under the pointer, 0 for none
    unsigned int number = 0;  // the notification number, 0 until registered
};

// A snapshot of the shared object (read without creating it).
SharedState sharedState();

// Whether this process has the hook installed (holds at least one installation).
bool installedHere();

}  // namespace kv::pwhook
