// Opening command libraries the way every program of the suite must.
//
// A library open in another registered program (the library editor, the
// system designer's macro editor) is never written behind its back: every
// open for writing first asks the process registry, and only then opens the
// file read-write through the engine. The reasons functions look at the file
// and the system to say why an open, a creation or a write could not work;
// the engine's own error codes say little.
//
// Nothing here prompts: the engine's recovery question goes to whatever
// prompt handler the program installed (irstore.h). Every function may be
// called from any thread; the libraries returned are used by one thread at a
// time.
#pragma once

#include "base/Message.h"
#include "ircode/Library.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kv::desktop {
class ProcessRegistry;
}

namespace kv::libaccess {

struct WriteAccess {
    // Writes a protected library or one not holding IR commands.
    bool admin = false;
    // Extra space given to each record written, when set.
    std::optional<std::uint16_t> extraSpace;
};

// Throws MessageError 21310 when another registered program has `path` open.
// `registry` is the caller's own registration; without one the question is
// asked as an unregistered program.
void requireLibraryFree(const std::string& path, desktop::ProcessRegistry* registry = nullptr);

// Asks (requireLibraryFree), then opens `path` read-write: an IR command
// library that is not protected unless `access.admin`. Throws MessageError
// 21310, or ircode::LibraryOpenError when the engine refuses.
std::unique_ptr<ircode::Library> openForWriting(const std::string& path, const WriteAccess& access,
                                                desktop::ProcessRegistry* registry = nullptr);
// Opens `path` read-only (nobody is asked: readers share the file). Throws
// ircode::LibraryOpenError.
std::unique_ptr<ircode::Library> openForReading(const std::string& path);

// Why the file cannot be used, as a message of this module's table
// (libaccess/Messages.h) naming it and the reason; nothing when no reason
// shows:
//   "cannot open X: No such file or directory", "... Is a directory",
//   "... Permission denied", "X is open in another program (process N)"
std::optional<Message> openProblem(const std::string& path, bool forWriting);
// Why a library cannot be created at `path` (the file is written beside its
// name and renamed into place, so the folder must be writable).
std::optional<Message> createProblem(const std::string& path);
// Why a change to the open library at `path` cannot be written (a change is
// made safe by a file written beside the library first).
std::optional<Message> writeProblem(const std::string& path);
// The same as one line of text (the cause of a failure); empty when no
// reason shows.
std::string whyCannotOpen(const std::string& path, bool forWriting);
std::string whyCannotCreate(const std::string& path);
std::string whyCannotWrite(const std::string& path);
// The process holding a file lock on `path`, or 0 when none shows.
long lockHolder(const std::string& path);

}  // namespace kv::libaccess
