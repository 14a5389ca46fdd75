// Which failures to open a command library or a system file mean that another
// holder has the file, for the busy time-out of tools/BusyWait.h.
//
// Busy (worth waiting for):
//   - a library another registered program has open (21310, asked before a
//     library is opened for writing);
//   - a library the engine could not open while the file itself opens fine:
//     its lock is held elsewhere, or was when the open tried (the holder may
//     have let go since; nothing else makes the engine fail that way on a
//     file that opens);
//   - a system file whose open or replacement met another open of it: the
//     storage layer's Locked, which the system file's error carries nested
//     ("... is open in another program", "... keeps changing").
// Not busy (thrown at once): a missing, unreadable or damaged file, a file
// of the wrong kind, a protected library, anything else.
//
// Threads: any; the functions look at the file system and nothing else.
#pragma once

#include <exception>
#include <string>

namespace kv::tools {

// A failure of libaccess::openForWriting / openForReading (or of
// requireLibraryFree alone) on `path`.
bool libraryBusy(const std::exception& e, const std::string& path, bool forWriting);

// Whether `path` is a library file that opens but whose lock conflicts with
// reading (forWriting false) or with any use (true), or did a moment ago:
// for engine calls that only say "failed" (creation, check).
bool libraryLockBusy(const std::string& path, bool forWriting);

// A failure of model::SystemFile::open or SystemFile::create.
bool systemFileBusy(const std::exception& e);

}  // namespace kv::tools
