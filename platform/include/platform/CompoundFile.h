// Compound-file storage: a file of named streams (and storages) in the
// structured-storage layout that system files use.
//
// Contract
// - `CompoundFile::open` reads the structure of the file (header, allocation
//   tables, directory) and keeps the file open under an advisory lock:
//   exclusive and read-write by default, shared for a read-only open. The
//   lock is never waited for: a file that another open (in this process or
//   another) holds fails at once with `StorageError::Kind::Locked`.
// - Stream contents stay in the file until they are read, and a read takes
//   only what it asks for. A stream comes into memory when it is changed
//   (written, shortened, replaced); one that is emptied or replaced whole is
//   never read. Damage inside a stream's content therefore shows when that
//   stream is read (NotCompoundFile), not at open.
// - Unchanged streams are read from the inode that was opened and locked (or
//   written by the last commit), never by name. The file must not change
//   under the lock: a read or commit that finds the inode's size or
//   modification time changed since then (a program outside the suite wrote
//   into it) fails with Io (60337) instead of mixing old and new bytes. A
//   file that was replaced by name meanwhile does not matter.
// - Streams are edited in memory through `CompoundStream` handles. Nothing
//   reaches the disk until `commit`, which writes a complete new file beside
//   the old one, piece by piece (unchanged streams are copied from the old
//   file through one buffer, never held whole), syncs it, renames it over
//   the old name and syncs the directory. A crash at any moment therefore
//   leaves either the old file or the new one under the name, never a
//   mixture; at worst a stray temporary file ".NAME.tmp-XXXXXX" remains,
//   which the next read-write open or create of NAME removes. A writer holds
//   a lock on its temporary file while it fills it, so a temporary file in
//   use is never taken for a leftover. After a commit the streams are read
//   from the new file and the changed ones leave memory.
// - Sub-storages found in a file are kept and written back unchanged; the
//   stream operations below address the streams of the root storage.
// - Opening and committing report their progress to a `kv::Progress` and
//   stop when it is cancelled (`kv::Cancelled`): an open before it removes
//   any leftover, a commit before it renames its new file over the old name.
//   A cancelled commit removes its temporary file; the file on disk, the lock
//   and the streams in memory are as before the call.
// - Stream names compare without regard to ASCII case, as the format does.
//   A name holds 1 to 31 characters and none of '/', '\\', ':', '!'.
//
// Threads: a CompoundFile and its stream handles belong to one thread at a
// time; separate files may be used from separate threads. Only the
// `Progress` given to open or commit is touched from another thread (to
// cancel).
//
// The library behind the file format stays out of this header.
#pragma once

#include "base/MessageError.h"
#include "base/Progress.h"
#include "platform/Messages.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kv::platform {

// A failure of the storage: one of the messages of platform/Messages.h, and
// the kind of failure for callers that decide by it.
class StorageError : public MessageError {
public:
    enum class Kind {
        NotFound,         // the file does not exist
        AccessDenied,     // the file or its folder may not be read or written
        Locked,           // another open holds the file
        NotCompoundFile,  // the file is not a compound file, or is damaged
        Io,               // reading, writing or syncing failed
        NoSuchStream,     // no stream of that name
        StreamExists,     // an element of that name already exists
        InvalidName,      // the name cannot be stored
        ReadOnly,         // a change on a file opened read-only
        StreamRemoved,    // the handle's stream was deleted
    };
    StorageError(Kind kind, Message m) : MessageError(platformMessages(), std::move(m)), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

namespace detail {
struct StreamData;
struct Tree;
}  // namespace detail

// A handle on one stream of an open compound file, with its own position.
// Handles share the stream's bytes: what one writes, all see. A handle whose
// stream was deleted throws `StreamRemoved` on every access.
class CompoundStream {
public:
    CompoundStream() = default;

    const std::string& name() const;
    std::uint64_t size() const;
    std::uint64_t position() const { return pos_; }
    // Any position is allowed; reading past the end gives no bytes and
    // writing past the end fills the gap with zeros.
    void seek(std::uint64_t pos) { pos_ = pos; }

    // Copies up to out.size() bytes from the position; returns the count.
    // Reading a stream that is still in the file may throw NotCompoundFile
    // (its content is damaged) or Io (see the contract above).
    std::size_t read(std::span<std::uint8_t> out);
    void write(std::span<const std::uint8_t> data);
    // Shortens or zero-extends the stream; the position is not moved.
    void truncate(std::uint64_t newSize);

    // The stream's whole content (a copy) and a replacement of it.
    std::vector<std::uint8_t> readAll() const;
    void replace(std::span<const std::uint8_t> data);

    explicit operator bool() const { return data_ != nullptr; }

private:
    friend class CompoundFile;
    explicit CompoundStream(std::shared_ptr<detail::StreamData> d) : data_(std::move(d)) {}
    detail::StreamData& live() const;
    std::shared_ptr<detail::StreamData> data_;
    std::uint64_t pos_ = 0;
};

class CompoundFile {
public:
    enum class Access { ReadWrite, ReadOnly };
    enum class IfExists { Fail, Replace };

    // Opens an existing compound file. Throws StorageError (NotFound,
    // AccessDenied, Locked, NotCompoundFile, Io), or kv::Cancelled.
    static CompoundFile open(const std::string& path, Access access = Access::ReadWrite,
                             Progress& progress = Progress::none());
    // Starts a new, empty compound file under `path` (an existing file there
    // is replaced at the first commit; one that another open holds is
    // refused with Locked). Nothing is written before `commit`.
    static CompoundFile create(const std::string& path);

    CompoundFile(CompoundFile&&) noexcept;
    CompoundFile& operator=(CompoundFile&&) noexcept;
    ~CompoundFile();  // releases the lock; uncommitted changes are dropped

    const std::string& path() const;
    bool readOnly() const;
    // True when the streams differ from what the file on disk holds.
    bool modified() const;

    // Names of the root storage's streams, in the format's order: shorter
    // names first, names of one length by their upper-case characters.
    std::vector<std::string> streamNames() const;
    bool hasStream(std::string_view name) const;

    CompoundStream openStream(std::string_view name);
    // With IfExists::Replace an existing stream is emptied and returned.
    CompoundStream createStream(std::string_view name, IfExists ifExists = IfExists::Fail);
    void removeStream(std::string_view name);
    void renameStream(std::string_view from, std::string_view to);

    // Writes the file as described above. No-op when nothing changed (unless
    // the file has never been written). Throws StorageError (Io,
    // AccessDenied, ReadOnly; NotCompoundFile when an unchanged stream it
    // copies cannot be read) or kv::Cancelled; the file on disk and the lock
    // are then as before the call and the streams are kept.
    void commit(Progress& progress = Progress::none());

    // Drops every uncommitted change: the streams become what the file on
    // disk holds (nothing, for a created file never committed). Handles taken
    // before throw StreamRemoved from then on. Throws StorageError when the
    // file cannot be read again.
    void revert();

    // Releases the file; uncommitted changes are dropped.
    void close();

private:
    explicit CompoundFile(std::unique_ptr<detail::Tree> t);
    detail::Tree& tree() const;
    std::unique_ptr<detail::Tree> t_;
};

}  // namespace kv::platform
