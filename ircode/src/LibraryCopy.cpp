#include "ircode/LibraryCopy.h"

#include "ircode/Messages.h"
#include "irstore/irstore.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

namespace kv::ircode {

LibraryCopyError::LibraryCopyError(Step step, Message m, RemoteKey key, int openCode, int systemError)
    : MessageError(ircodeMessages(), std::move(m)), step_(step), key_(std::move(key)), openCode_(openCode),
      systemError_(systemError) {}

namespace {

namespace fs = std::filesystem;
using Step = LibraryCopyError::Step;

std::string keyText(const RemoteKey& k) { return k.manufacturer + " / " + k.type + " / " + k.model; }

// ".NAME.copy-PID-N" beside the target: never the name of another copy
// running in this process or another.
std::string workPathFor(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    const fs::path t(target);
    return (t.parent_path() /
            ("." + t.filename().string() + ".copy-" + std::to_string(::getpid()) + "-" + std::to_string(counter++)))
        .string();
}

void checkArguments(const Library& source, const std::string& target, const LibraryCopyOptions& options) {
    for (const auto& k : options.remotes)
        if (!source.exists(k))
            throw LibraryCopyError(Step::NoSuchRemote, Message(kMsgCopyNoSuchRemote, {keyText(k), source.path()}), k);
    // Creating the target replaces its file: never the source itself.
    std::error_code ec;
    if (fs::equivalent(source.path(), target, ec)) throw LibraryCopyError(Step::TargetIsSource, Message(kMsgCreateFailed));
    if (!options.replace && fs::exists(fs::symlink_status(target, ec)))
        throw LibraryCopyError(Step::TargetExists, Message(kMsgCopyTargetExists, {target}));
}

// The work library, created empty and open for writing.
std::unique_ptr<Library> createWork(const std::string& work, const LibraryCopyOptions& options) {
    if (!Library::create(work, 0)) throw LibraryCopyError(Step::Create, Message(kMsgCreateFailed));
    std::unique_ptr<Library> lib;
    try {
        lib = std::make_unique<Library>(work, kOpenReadWrite, true);
    } catch (const LibraryOpenError& e) {
        throw LibraryCopyError(Step::Open, Message(kMsgCreateFailed), {}, e.code());
    }
    if (options.extraSpace) lib->setExtraSpace(*options.extraSpace);
    return lib;
}

// Copies `keys` from the source; returns how many were written.
int copyRemotes(const Library& source, Library& work, const std::vector<RemoteKey>& keys, Progress& progress) {
    int copied = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        progress.throwIfCancelled();
        const RemoteKey& k = keys[i];
        if (!work.exists(k)) {
            auto r = source.fetch(k);
            if (!r)
                throw LibraryCopyError(Step::ReadRemote, Message(kMsgCopyCannotRead, {keyText(k), source.path()}), k);
            if (!work.write(*r))
                throw LibraryCopyError(Step::WriteRemote, Message(kMsgCopyWriteRemote, {keyText(k)}), k);
            ++copied;
        }
        progress.step(i + 1, keys.size());
    }
    return copied;
}

// Closing writes the index; a library whose index was not written still
// carries its open marker.
void closeWork(std::unique_ptr<Library>& lib, const std::string& work, const std::string& target) {
    lib.reset();
    IRLibraryHeaderInfo h{};
    if (IRReadLibraryHeader(work.c_str(), &h) != 1 || h.openMarker != 0)
        throw LibraryCopyError(Step::WriteIndex, Message(kMsgCopyWriteIndex, {target}));
}

}  // namespace

int copyLibrary(const Library& source, const std::string& target, const LibraryCopyOptions& options,
                Progress& progress) {
    checkArguments(source, target, options);
    progress.throwIfCancelled();
    const std::string work = workPathFor(target);
    std::unique_ptr<Library> lib;
    std::error_code ec;
    int copied = 0;
    try {
        lib = createWork(work, options);
        {
            Progress::Phase remotes(progress, 0, 90);
            copied = copyRemotes(source, *lib, options.remotes.empty() ? source.remotes() : options.remotes, progress);
        }
        closeWork(lib, work, target);
        fs::remove(work + "-journal", ec);
        // The last point at which the copy may stop: the rename makes it the
        // target.
        progress.throwIfCancelled();
        // A journal of the library being replaced belongs to the old file.
        fs::remove(target + "-journal", ec);
        if (::rename(work.c_str(), target.c_str()) != 0)
            throw LibraryCopyError(Step::Replace, Message(kMsgCreateFailed), {}, 0, errno);
    } catch (...) {
        lib.reset();
        fs::remove(work, ec);
        fs::remove(work + "-journal", ec);
        throw;
    }
    progress.setPercent(100);
    return copied;
}

}  // namespace kv::ircode
