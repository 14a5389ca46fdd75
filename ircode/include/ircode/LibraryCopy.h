// Copying remotes of an open command library into a new library file, for
// the library editor's Export and for `cmltool copy`.
//
// Contract
// - The copy is built under a name of its own beside the target
//   (".NAME.copy-PID-N") and renamed over the target only when it is whole
//   and its index is written. Until that rename any failure or cancel removes
//   the work file: no half-made library is ever left under the target's
//   name, and an existing target (with `replace`) is kept as it was.
// - Every named remote must exist in the source before anything is made. A
//   remote named twice (names compare as the engine compares them) is copied
//   once. Without named remotes every remote of the source is copied, in the
//   engine's order.
// - The target is never the source itself, under whatever name.
// - The caller decides whether an existing target may be replaced, and asks
//   the other programs whether the target is free before calling: this layer
//   knows nothing of the process registry.
// - Progress: one step per remote, then the closing write of the index. The
//   copy checks for a cancel before each remote and once more just before
//   the rename; a cancel throws kv::Cancelled with every file as it was.
//
// Threads: the copy runs on the caller's thread and uses `source` from it;
// the Progress may be cancelled from any thread. The engine's prompt handler
// (installed by the program) may be called while the work file is opened.
#pragma once

#include "base/MessageError.h"
#include "base/Progress.h"
#include "ircode/Library.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::ircode {

struct LibraryCopyOptions {
    std::vector<RemoteKey> remotes;  // empty: every remote of the source
    bool replace = false;            // an existing target may be replaced
    std::optional<std::uint16_t> extraSpace;  // slack of the records written
};

// Why a copy failed: a message of this module's table (60404, 60430-60434,
// ircode/Messages.h); the fields let a front end say more (which remote,
// which file, the system's reason).
class LibraryCopyError : public MessageError {
public:
    enum class Step {
        NoSuchRemote,  // a named remote is not in the source
        TargetIsSource,
        TargetExists,  // the target exists and `replace` is false
        Create,        // the work file could not be created
        Open,          // the work file could not be opened (openCode says why)
        ReadRemote,    // a remote of the source could not be read
        WriteRemote,   // the engine refused to write a remote
        WriteIndex,    // closing did not write the index
        Replace,       // the rename over the target failed (systemError says why)
    };
    LibraryCopyError(Step step, Message m, RemoteKey key = {}, int openCode = 0, int systemError = 0);

    Step step() const { return step_; }
    // The remote concerned (NoSuchRemote, ReadRemote, WriteRemote).
    const RemoteKey& key() const { return key_; }
    int openCode() const { return openCode_; }
    int systemError() const { return systemError_; }

private:
    Step step_;
    RemoteKey key_;
    int openCode_;
    int systemError_;
};

// Copies remotes of `source` into a new library at `target`; returns how
// many were copied. Throws LibraryCopyError, RecordError (a remote that
// cannot be packed) or kv::Cancelled.
int copyLibrary(const Library& source, const std::string& target, const LibraryCopyOptions& options = {},
                Progress& progress = Progress::none());

}  // namespace kv::ircode
