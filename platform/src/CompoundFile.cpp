// Compound-file storage over libgsf.
//
// On-disk life of a file held by a CompoundFile:
//
//   open    open(2) the name, flock it without waiting (exclusive for
//           read-write, shared for read-only), check that the name still
//           leads to the locked inode (a commit of another holder may have
//           renamed a new file over it between our open and our lock; then we
//           start again), and parse the structure of the file: header,
//           allocation tables and directory. Stream contents stay on disk.
//   read    a stream nobody changed is read from the locked inode when asked
//           for, through a descriptor of its own on that inode (a "source").
//           A stream is brought into memory only when it is changed.
//   commit  write the new file piece by piece into ".NAME.tmp-XXXXXX" in the
//           same folder (created and locked first): changed streams from
//           memory, the others copied from the source through one buffer;
//           fsync it, rename it over NAME, fsync the folder, and only then
//           let go of the old inode. The lock thus moves to the new inode
//           before anyone can reach it by name, and the old inode stays
//           locked until nobody can. A cancel is looked for between the
//           pieces of the write and once more just before the rename; it
//           unlinks the temporary file. After the rename the streams are
//           read from the new file and their copies in memory are dropped.
//
// The source is read only while its size and modification time are those
// seen when it was parsed (the time as fine as the file system keeps it: a
// same-size write within one tick of the clock it stamps files with goes
// unseen). The programs of the suite never change a file in
// place, and the lock keeps them away while we hold it; a foreign program
// that writes into the inode anyway would make the stored bytes a mixture,
// so reads and commits that need the source then fail (Io) instead of
// copying it. A file replaced by rename does not matter: we read the inode we
// locked.
//
// libgsf parses and builds the compound-file structures; it never opens a
// file by name: its input reads our descriptor with pread(2), its output
// writes into the temporary file we created, and every sync and rename is
// ours and checked.
#include "platform/CompoundFile.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-impl.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-output.h>
#include <gsf/gsf-utils.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

namespace kv::platform {

namespace detail {

// A file the streams are read from: our own descriptor on the inode a
// CompoundFile held when it parsed it, and the parsed structure. It lives as
// long as a stream still reads from it, which may be past the next commit
// (the old inode then has no name any more, but its bytes are intact).
struct Source {
    std::string path;
    int fd = -1;
    GsfInput* input = nullptr;
    GsfInfile* ole = nullptr;
    off_t size = 0;
    timespec mtime{};

    Source() = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source() {
        if (ole) g_object_unref(ole);
        if (input) g_object_unref(input);
        if (fd >= 0) ::close(fd);
    }
    // Throws Io when the inode no longer has the size and modification time
    // it had when it was parsed.
    void checkUnchanged() const;
};

// One stream's content: in memory once it was changed (or created), else
// still in its source, read when asked for.
struct StreamData {
    std::string name;
    std::vector<std::uint8_t> bytes;  // the content while it is in memory
    std::shared_ptr<Source> source;   // while the content is in the file
    GsfInput* stored = nullptr;       // the stream's entry in `source`
    std::uint64_t storedSize = 0;
    bool removed = false;
    bool readOnly = false;
    std::shared_ptr<bool> modified;  // shared with the owning file

    StreamData() = default;
    StreamData(const StreamData&) = delete;
    StreamData& operator=(const StreamData&) = delete;
    ~StreamData() { release(); }

    bool onDisk() const { return stored != nullptr; }
    std::uint64_t size() const { return onDisk() ? storedSize : bytes.size(); }
    // Lets go of the source (the content is then what `bytes` holds).
    void release() {
        // The entry first: it reads through the source's descriptor.
        if (stored) g_object_unref(stored);
        stored = nullptr;
        source.reset();
    }
    void touch() { *modified = true; }
};

struct Node {
    std::string name;
    bool storage = false;
    std::shared_ptr<StreamData> stream;  // streams only
    std::vector<Node> children;          // storages only
    bool hasClassId = false;
    std::array<std::uint8_t, 16> classId{};
};

struct Tree {
    std::string path;
    bool readOnly = false;
    int fd = -1;                 // the locked file; -1 while a new file was never written
    bool writtenOnce = false;    // false for a created file until its first commit
    mode_t mode = 0;             // mode of the file we replace (0: new file, umask applies)
    Node root;
    std::shared_ptr<bool> modified = std::make_shared<bool>(false);

    ~Tree() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace detail

namespace {

using detail::Node;
using detail::Source;
using detail::StreamData;
using detail::Tree;
using Kind = StorageError::Kind;

// Every compound file starts with these eight bytes.
constexpr std::array<std::uint8_t, 8> kSignature = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// libgsf describes damage it finds on standard error; the callers get our
// own error instead, so its messages are dropped.
void dropLibraryMessages(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

void initGsf() {
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        for (const char* domain : {"libgsf", "libgsf:msole"})
            g_log_set_handler(domain, GLogLevelFlags(G_LOG_LEVEL_MASK & ~G_LOG_LEVEL_ERROR), dropLibraryMessages,
                              nullptr);
    });
}

std::string errnoText(int err) { return std::strerror(err); }

[[noreturn]] void fail(Kind kind, int id, std::vector<MessageArg> values = {}) {
    throw StorageError(kind, Message(id, std::move(values)));
}

// `id` naming `what`, with the system's reason for `err` as its cause.
[[noreturn]] void failErrno(Kind fallback, int id, const std::string& what, int err) {
    Kind kind = fallback;
    if (err == ENOENT) kind = fallback == Kind::Io ? Kind::Io : Kind::NotFound;
    if (err == EACCES || err == EPERM || err == EROFS) kind = Kind::AccessDenied;
    throw StorageError(kind, Message(id, {what}, errnoText(err)));
}

char foldAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return foldAscii(x) == foldAscii(y); });
}

void checkName(std::string_view name) {
    std::size_t chars = 0;
    for (unsigned char c : name) {
        if ((c & 0xC0) != 0x80) ++chars;  // count code points of UTF-8 text
        if (c == '/' || c == '\\' || c == ':' || c == '!' || c < 0x20)
            fail(Kind::InvalidName, kMsgNameCharacter, {char(c)});
    }
    if (chars == 0 || chars > 31)
        fail(Kind::InvalidName, kMsgNameLength, {name});
}

std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string tempPrefix(const std::string& path) { return "." + baseOf(path) + ".tmp-"; }

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Pieces in which streams are read and written, so that progress moves, a
// cancel is seen while a large file passes, and a commit holds one piece of
// a stream it copies, never the stream.
constexpr std::size_t kPiece = std::size_t(1) << 20;

// --- reading a file through our descriptor ---------------------------------
//
// The format library reads through an input object; ours reads a descriptor
// with pread(2), so the copies the library makes for each stream share the
// descriptor (never reopening the file by name) and each keeps its own
// position. The descriptor belongs to the Source and outlives every input.

struct FdInput {
    GsfInput base;
    int fd;
    guint8* buf;  // for reads the library asks to be held for it
    std::size_t bufSize;
};

struct FdInputClass {
    GsfInputClass base;
};

GObjectClass* fdInputParent = nullptr;

GsfInput* newFdInput(int fd, gsf_off_t size);

const guint8* fdInputRead(GsfInput* input, std::size_t n, guint8* buffer) {
    auto* self = reinterpret_cast<FdInput*>(input);
    if (!buffer) {
        if (self->bufSize < n) {
            g_free(self->buf);
            self->buf = static_cast<guint8*>(g_try_malloc(n));
            self->bufSize = self->buf ? n : 0;
            if (!self->buf) return nullptr;
        }
        buffer = self->buf;
    }
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::pread(self->fd, buffer + got, n - got, off_t(input->cur_offset) + off_t(got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return nullptr;
        got += std::size_t(r);
    }
    return buffer;
}

// Reads take the position the library keeps: a seek has nothing to do.
gboolean fdInputSeek(GsfInput*, gsf_off_t, GSeekType) { return FALSE; }

GsfInput* fdInputDup(GsfInput* input, GError**) {
    return newFdInput(reinterpret_cast<FdInput*>(input)->fd, gsf_input_size(input));
}

void fdInputFinalize(GObject* object) {
    g_free(reinterpret_cast<FdInput*>(object)->buf);
    fdInputParent->finalize(object);
}

void fdInputClassInit(gpointer klass, gpointer) {
    fdInputParent = static_cast<GObjectClass*>(g_type_class_peek_parent(klass));
    static_cast<GObjectClass*>(klass)->finalize = fdInputFinalize;
    auto* input = static_cast<GsfInputClass*>(klass);
    input->Dup = fdInputDup;
    input->Read = fdInputRead;
    input->Seek = fdInputSeek;
}

GType fdInputType() {
    static const GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(FdInputClass);
        info.class_init = fdInputClassInit;
        info.instance_size = sizeof(FdInput);
        return g_type_register_static(GSF_INPUT_TYPE, "KvFdInput", &info, GTypeFlags(0));
    }();
    return type;
}

GsfInput* newFdInput(int fd, gsf_off_t size) {
    auto* self = static_cast<FdInput*>(g_object_new(fdInputType(), nullptr));
    self->fd = fd;
    self->buf = nullptr;
    self->bufSize = 0;
    gsf_input_set_size(&self->base, size);
    return &self->base;
}

struct GObjectRef {
    gpointer p = nullptr;
    explicit GObjectRef(gpointer o) : p(o) {}
    ~GObjectRef() {
        if (p) g_object_unref(p);
    }
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
};

// Parses the file `heldFd` holds: its header, allocation tables and
// directory; no stream content is read beyond what the format keeps in its
// small-stream area.
std::shared_ptr<Source> openSource(int heldFd, const std::string& path) {
    struct stat held {};
    if (::fstat(heldFd, &held) != 0) failErrno(Kind::Io, kMsgCannotExamine, path, errno);
    if (!S_ISREG(held.st_mode)) fail(Kind::NotCompoundFile, kMsgNotAFile, {path});
    auto src = std::make_shared<Source>();
    src->path = path;
    // A descriptor of our own on the same inode: the held one is closed at
    // the next commit, while streams may still read from this file.
    src->fd = ::open(("/proc/self/fd/" + std::to_string(heldFd)).c_str(), O_RDONLY | O_CLOEXEC);
    if (src->fd < 0) failErrno(Kind::Io, kMsgCannotRead, path, errno);
    struct stat own {};
    if (::fstat(src->fd, &own) != 0) failErrno(Kind::Io, kMsgCannotExamine, path, errno);
    if (!sameFile(own, held)) fail(Kind::Io, kMsgCannotRead, {path});
    src->size = own.st_size;
    src->mtime = own.st_mtim;
    // Refuse a file of another kind before the parser sees it.
    std::array<std::uint8_t, kSignature.size()> head{};
    ssize_t got = ::pread(src->fd, head.data(), head.size(), 0);
    if (got < 0) failErrno(Kind::Io, kMsgCannotRead, path, errno);
    if (std::size_t(got) < head.size() || head != kSignature) fail(Kind::NotCompoundFile, kMsgNotCompoundFile, {path});

    src->input = newFdInput(src->fd, gsf_off_t(own.st_size));
    GError* err = nullptr;
    src->ole = gsf_infile_msole_new(src->input, &err);
    if (!src->ole) {
        std::string why = err && err->message ? err->message : "unknown format";
        if (err) g_error_free(err);
        fail(Kind::NotCompoundFile, kMsgNotCompoundFileWhy, {path, why});
    }
    return src;
}

// `budget` starts as the size of the file. The streams of a sound file
// occupy distinct sectors of it, so together they never hold more bytes than
// the file; each stream's size is taken off the budget, and one that claims
// more than is left is refused. That also refuses damaged directories whose
// entries share one sector chain, which would otherwise make every entry a
// full copy of it. Progress (of the root's entries) only when given.
void readStorage(GsfInfile* in, Node& into, const std::shared_ptr<Source>& src,
                 const std::shared_ptr<bool>& modified, std::uint64_t& budget, int depth, Progress* progress) {
    const std::string& path = src->path;
    if (depth > 64) fail(Kind::NotCompoundFile, kMsgNestedTooDeep, {path});
    if (GSF_IS_INFILE_MSOLE(in)) {
        into.hasClassId = gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(in), into.classId.data()) != FALSE;
    }
    int count = gsf_infile_num_children(in);
    for (int i = 0; i < count; ++i) {
        if (progress) progress->throwIfCancelled();
        const char* name = gsf_infile_name_by_index(in, i);
        GsfInput* child = gsf_infile_child_by_index(in, i);
        if (!child || !name) {
            if (child) g_object_unref(child);
            fail(Kind::NotCompoundFile, kMsgUnreadableEntry, {path});
        }
        GObjectRef childRef(child);
        Node node;
        node.name = name;
        if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
            node.storage = true;
            readStorage(GSF_INFILE(child), node, src, modified, budget, depth + 1, nullptr);
        } else {
            gsf_off_t size = gsf_input_size(child);
            if (size < 0 || std::uint64_t(size) > budget)
                fail(Kind::NotCompoundFile, kMsgDamagedStream, {path, node.name});
            budget -= std::uint64_t(size);
            auto data = std::make_shared<StreamData>();
            data->name = node.name;
            data->modified = modified;
            data->source = src;
            data->stored = child;
            g_object_ref(child);
            data->storedSize = std::uint64_t(size);
            node.stream = std::move(data);
        }
        // Names are unique within a storage (case aside); a damaged
        // directory listing one twice would make every name operation
        // ambiguous.
        for (const auto& other : into.children)
            if (sameName(other.name, node.name))
                fail(Kind::NotCompoundFile, kMsgDuplicateElement, {path, node.name});
        into.children.push_back(std::move(node));
        if (progress) progress->step(std::uint64_t(i) + 1, std::uint64_t(count));
    }
}

// Copies n bytes from `at` of a stream still in its source.
void readStored(StreamData& d, std::uint64_t at, std::uint8_t* out, std::size_t n) {
    d.source->checkUnchanged();
    if (gsf_input_seek(d.stored, gsf_off_t(at), G_SEEK_SET))
        fail(Kind::NotCompoundFile, kMsgUnreadableStream, {d.source->path, d.name});
    while (n > 0) {
        const std::size_t piece = std::min(n, kPiece);
        if (!gsf_input_read(d.stored, piece, out))
            fail(Kind::NotCompoundFile, kMsgUnreadableStream, {d.source->path, d.name});
        out += piece;
        n -= piece;
    }
}

// Brings a stream's content into memory before it is changed.
void bringIn(StreamData& d) {
    if (!d.onDisk()) return;
    std::vector<std::uint8_t> bytes(std::size_t(d.storedSize));
    readStored(d, 0, bytes.data(), bytes.size());
    d.release();
    d.bytes = std::move(bytes);
}

// --- writing the new file ----------------------------------------------------

struct WriteState {
    Progress& progress;
    std::uint64_t total = 0;
    std::uint64_t done = 0;
    std::vector<std::uint8_t> piece = std::vector<std::uint8_t>(kPiece);
};

std::uint64_t contentSize(const Node& n) {
    std::uint64_t sum = 0;
    for (const auto& c : n.children) sum += c.storage ? contentSize(c) : c.stream->size();
    return sum;
}

void writePiece(GsfOutput* o, const std::string& name, const std::uint8_t* data, std::size_t n, WriteState& w) {
    if (!gsf_output_write(o, n, data)) fail(Kind::Io, kMsgCannotWriteStream, {name});
    w.done += n;
    w.progress.step(w.done, w.total);
}

void writeStorage(GsfOutfile* out, const Node& from, WriteState& w) {
    for (const auto& child : from.children) {
        GsfOutput* o = gsf_outfile_new_child(out, child.name.c_str(), child.storage ? TRUE : FALSE);
        if (!o) fail(Kind::Io, kMsgCannotAddElement, {child.name});
        GObjectRef ref(o);
        if (child.storage) {
            if (child.hasClassId && GSF_IS_OUTFILE_MSOLE(o))
                gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(o), child.classId.data());
            writeStorage(GSF_OUTFILE(o), child, w);
        } else if (StreamData& d = *child.stream; d.onDisk()) {
            // Copied from the old file one piece at a time.
            for (std::uint64_t at = 0; at < d.storedSize;) {
                w.progress.throwIfCancelled();
                const std::size_t n = std::size_t(std::min<std::uint64_t>(kPiece, d.storedSize - at));
                readStored(d, at, w.piece.data(), n);
                writePiece(o, child.name, w.piece.data(), n, w);
                at += n;
            }
        } else {
            for (std::size_t at = 0; at < d.bytes.size();) {
                w.progress.throwIfCancelled();
                const std::size_t n = std::min(kPiece, d.bytes.size() - at);
                writePiece(o, child.name, d.bytes.data() + at, n, w);
                at += n;
            }
        }
        if (!gsf_output_close(o)) fail(Kind::Io, kMsgCannotCloseElement, {child.name});
    }
}

// Writes the complete file into `fd` (the locked temporary file) through the
// format library's writer, which puts stream contents out as they come and
// its tables and directory at the end.
void writeImage(int fd, const std::string& tmpPath, const Node& root, Progress& progress) {
    initGsf();
    int own = ::dup(fd);
    if (own < 0) failErrno(Kind::Io, kMsgCannotWrite, tmpPath, errno);
    FILE* file = ::fdopen(own, "wb");
    if (!file) {
        int err = errno;
        ::close(own);
        failErrno(Kind::Io, kMsgCannotWrite, tmpPath, err);
    }
    struct FileCloser {
        FILE* f;
        ~FileCloser() {
            if (f) std::fclose(f);
        }
    } closer{file};
    {
        GsfOutput* sink = gsf_output_stdio_new_FILE(tmpPath.c_str(), file, TRUE);
        if (!sink) fail(Kind::Io, kMsgCannotStartFile);
        GObjectRef sinkRef(sink);
        GsfOutfile* ole = gsf_outfile_msole_new(sink);
        if (!ole) fail(Kind::Io, kMsgCannotStartFile);
        GObjectRef oleRef(ole);
        if (root.hasClassId) gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole), root.classId.data());
        WriteState w{progress};
        w.total = contentSize(root);
        writeStorage(ole, root, w);
        // Closing the compound file closes the sink as well (the FILE stays ours).
        if (!gsf_output_close(GSF_OUTPUT(ole))) fail(Kind::Io, kMsgCannotFinishFile);
    }
    if (std::fflush(file) != 0 || std::ferror(file)) failErrno(Kind::Io, kMsgCannotWrite, tmpPath, errno);
    closer.f = nullptr;
    if (std::fclose(file) != 0) failErrno(Kind::Io, kMsgCannotWrite, tmpPath, errno);
}

// --- files on disk --------------------------------------------------------

void syncFolder(const std::string& folder) {
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) failErrno(Kind::Io, kMsgCannotOpenFolder, folder, errno);
    int rc = ::fsync(dfd);
    int err = errno;
    ::close(dfd);
    if (rc != 0 && err != EINVAL) failErrno(Kind::Io, kMsgCannotSyncFolder, folder, err);
}

// Creates ".NAME.tmp-XXXXXX" beside path and locks it; returns its fd and
// fills tmpPath. A writer holds the lock on its temporary file from the
// moment it has one until the file is renamed into place or removed, which
// is how removeStaleTemps tells a live writer's file from a leftover.
int createTemp(const std::string& path, std::string& tmpPath) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;
    std::mt19937 rng(rd());
    std::uniform_int_distribution<int> pick(0, 35);
    std::string folder = folderOf(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix;
        for (int i = 0; i < 6; ++i) suffix += alphabet[pick(rng)];
        tmpPath = folder + "/" + tempPrefix(path) + suffix;
        int fd = ::open(tmpPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno != EEXIST) failErrno(Kind::Io, kMsgCannotCreateIn, folder, errno);
            continue;
        }
        // Between the create and the lock another open may have taken the
        // unlocked file for a leftover and removed it (or hold it while it
        // does): keep the file only when it is locked and still ours by name.
        struct stat held {}, named {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && ::stat(tmpPath.c_str(), &named) == 0 &&
            sameFile(held, named))
            return fd;
        ::close(fd);
    }
    fail(Kind::Io, kMsgNoTemporaryFile, {folder});
}

// Removes temporary files that an interrupted commit left beside path: names
// of exactly ".NAME.tmp-XXXXXX" for this file whose lock nobody holds. A
// temporary file another writer is filling right now is locked by it
// (createTemp) and stays; a writer that died has dropped its lock with it.
void removeStaleTemps(const std::string& path) {
    std::string folder = folderOf(path);
    std::string prefix = tempPrefix(path);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const int dfd = ::dirfd(dir);
    while (dirent* e = ::readdir(dir)) {
        std::string_view n = e->d_name;
        if (n.size() != prefix.size() + 6 || n.substr(0, prefix.size()) != prefix) continue;
        int fd = ::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {}, named {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            ::fstatat(dfd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(held, named))
            ::unlinkat(dfd, e->d_name, 0);
        ::close(fd);  // releases the lock
    }
    ::closedir(dir);
}

// Opens and locks path; the returned fd is locked and is the inode the name
// leads to.
int openLocked(const std::string& path, bool readWrite) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        int fd = ::open(path.c_str(), (readWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        if (fd < 0) {
            if (errno == EISDIR) fail(Kind::NotCompoundFile, kMsgNotAFile, {path});
            failErrno(Kind::NotFound, kMsgCannotOpen, path, errno);
        }
        if (::flock(fd, (readWrite ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
            int err = errno;
            ::close(fd);
            if (err == EWOULDBLOCK) fail(Kind::Locked, kMsgOpenElsewhere, {path});
            failErrno(Kind::Io, kMsgCannotLock, path, err);
        }
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return fd;
        ::close(fd);  // replaced under us by a commit: take the new file
    }
    fail(Kind::Locked, kMsgKeepsChanging, {path});
}

// Parses the file that tree.fd holds into tree.root (which must be empty).
void loadTree(Tree& tree, Progress& progress) {
    auto src = openSource(tree.fd, tree.path);
    progress.setPercent(30);
    tree.root.storage = true;
    std::uint64_t budget = std::uint64_t(src->size);
    {
        Progress::Phase entries(progress, 30, 100);
        readStorage(src->ole, tree.root, src, tree.modified, budget, 0, &progress);
    }
    if (tree.readOnly) {
        std::vector<Node*> todo{&tree.root};
        while (!todo.empty()) {
            Node* n = todo.back();
            todo.pop_back();
            for (auto& c : n->children) {
                if (c.stream) c.stream->readOnly = true;
                todo.push_back(&c);
            }
        }
    }
}

// Marks every stream below `n` deleted, so that handles on them go stale.
void detachStreams(Node& n) {
    for (auto& c : n.children) {
        if (c.stream) {
            c.stream->removed = true;
            c.stream->release();
        }
        detachStreams(c);
    }
}

Node* findChild(Node& storage, std::string_view name) {
    for (auto& c : storage.children)
        if (sameName(c.name, name)) return &c;
    return nullptr;
}

// After a commit: every stream whose content the new file holds with the
// same size reads from the new file from now on, and its copy in memory goes.
void readFromNewFile(Node& held, Node& fresh) {
    for (auto& c : held.children) {
        Node* f = findChild(fresh, c.name);
        if (!f || f->storage != c.storage) continue;
        if (c.storage) {
            readFromNewFile(c, *f);
            continue;
        }
        StreamData& d = *c.stream;
        const StreamData& n = *f->stream;
        if (!n.onDisk() || n.storedSize != d.size()) continue;
        d.release();
        std::vector<std::uint8_t>().swap(d.bytes);
        d.source = n.source;
        d.stored = n.stored;
        g_object_ref(d.stored);
        d.storedSize = n.storedSize;
    }
}

}  // namespace

void detail::Source::checkUnchanged() const {
    struct stat now {};
    if (::fstat(fd, &now) != 0) failErrno(Kind::Io, kMsgCannotExamine, path, errno);
    if (now.st_size != size || now.st_mtim.tv_sec != mtime.tv_sec || now.st_mtim.tv_nsec != mtime.tv_nsec)
        fail(Kind::Io, kMsgChangedOutside, {path});
}

// --- CompoundStream ---------------------------------------------------------

StreamData& CompoundStream::live() const {
    if (!data_) fail(Kind::NoSuchStream, kMsgNoStreamHandle);
    if (data_->removed) fail(Kind::StreamRemoved, kMsgStreamDeleted, {data_->name});
    return *data_;
}

const std::string& CompoundStream::name() const {
    static const std::string none;
    return data_ ? data_->name : none;
}

std::uint64_t CompoundStream::size() const { return live().size(); }

std::size_t CompoundStream::read(std::span<std::uint8_t> out) {
    auto& d = live();
    const std::uint64_t size = d.size();
    if (pos_ >= size) return 0;
    std::size_t n = std::size_t(std::min<std::uint64_t>(out.size(), size - pos_));
    if (d.onDisk()) {
        readStored(d, pos_, out.data(), n);
    } else {
        std::copy_n(d.bytes.begin() + std::ptrdiff_t(pos_), n, out.begin());
    }
    pos_ += n;
    return n;
}

void CompoundStream::write(std::span<const std::uint8_t> data) {
    auto& d = live();
    if (d.readOnly) fail(Kind::ReadOnly, kMsgHandleReadOnly);
    if (data.empty()) return;
    std::uint64_t end = pos_ + data.size();
    if (end > d.bytes.max_size() || end < pos_) fail(Kind::Io, kMsgStreamTooLarge);
    bringIn(d);
    if (end > d.bytes.size()) d.bytes.resize(std::size_t(end));
    std::copy(data.begin(), data.end(), d.bytes.begin() + std::ptrdiff_t(pos_));
    pos_ = end;
    d.touch();
}

void CompoundStream::truncate(std::uint64_t newSize) {
    auto& d = live();
    if (d.readOnly) fail(Kind::ReadOnly, kMsgHandleReadOnly);
    if (newSize > d.bytes.max_size()) fail(Kind::Io, kMsgStreamTooLarge);
    if (newSize == d.size()) return;
    if (newSize == 0) {
        // Emptied: nothing of the old content is needed.
        d.release();
        d.bytes.clear();
    } else {
        bringIn(d);
        d.bytes.resize(std::size_t(newSize));
    }
    d.touch();
}

std::vector<std::uint8_t> CompoundStream::readAll() const {
    auto& d = live();
    if (!d.onDisk()) return d.bytes;
    std::vector<std::uint8_t> bytes(std::size_t(d.storedSize));
    readStored(d, 0, bytes.data(), bytes.size());
    return bytes;
}

void CompoundStream::replace(std::span<const std::uint8_t> data) {
    auto& d = live();
    if (d.readOnly) fail(Kind::ReadOnly, kMsgHandleReadOnly);
    d.release();
    d.bytes.assign(data.begin(), data.end());
    d.touch();
}

// --- CompoundFile -----------------------------------------------------------

CompoundFile::CompoundFile(std::unique_ptr<Tree> t) : t_(std::move(t)) {}
CompoundFile::CompoundFile(CompoundFile&&) noexcept = default;
CompoundFile& CompoundFile::operator=(CompoundFile&&) noexcept = default;
CompoundFile::~CompoundFile() = default;

CompoundFile CompoundFile::open(const std::string& path, Access access, Progress& progress) {
    initGsf();
    bool readWrite = access == Access::ReadWrite;
    auto t = std::make_unique<Tree>();
    t->path = path;
    t->readOnly = !readWrite;
    t->fd = openLocked(path, readWrite);
    t->writtenOnce = true;
    struct stat st {};
    if (::fstat(t->fd, &st) == 0) t->mode = st.st_mode & 07777;

    loadTree(*t, progress);
    // The last point at which an open may stop: nothing on disk has changed.
    progress.throwIfCancelled();
    if (readWrite) removeStaleTemps(path);
    progress.setPercent(100);
    return CompoundFile(std::move(t));
}

CompoundFile CompoundFile::create(const std::string& path) {
    initGsf();
    auto t = std::make_unique<Tree>();
    t->path = path;
    t->root.storage = true;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) fail(Kind::AccessDenied, kMsgNotAFile, {path});
        // Replacing a file: hold it as an open would, so that a file another
        // program has open is not replaced under it.
        t->fd = openLocked(path, true);
        if (::fstat(t->fd, &st) == 0) t->mode = st.st_mode & 07777;
    }
    // A creation killed before its first rename leaves a temporary file and
    // no file by the name, so no open would ever clear it: clear it here.
    removeStaleTemps(path);
    *t->modified = true;
    return CompoundFile(std::move(t));
}

Tree& CompoundFile::tree() const {
    if (!t_) fail(Kind::Io, kMsgFileClosed);
    return *t_;
}

const std::string& CompoundFile::path() const { return tree().path; }
bool CompoundFile::readOnly() const { return tree().readOnly; }
bool CompoundFile::modified() const { return *tree().modified || !tree().writtenOnce; }

std::vector<std::string> CompoundFile::streamNames() const {
    std::vector<std::string> names;
    for (const auto& c : tree().root.children)
        if (!c.storage) names.push_back(c.name);
    // The format keeps a storage's entries sorted shorter names first, then
    // by their upper-case characters; list them that way before and after a
    // commit alike.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        if (a.size() != b.size()) return a.size() < b.size();
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) { return foldAscii(x) < foldAscii(y); });
    });
    return names;
}

bool CompoundFile::hasStream(std::string_view name) const {
    auto* n = findChild(tree().root, name);
    return n && !n->storage;
}

CompoundStream CompoundFile::openStream(std::string_view name) {
    auto* n = findChild(tree().root, name);
    if (!n || n->storage) fail(Kind::NoSuchStream, kMsgNoSuchStream, {name, tree().path});
    return CompoundStream(n->stream);
}

CompoundStream CompoundFile::createStream(std::string_view name, IfExists ifExists) {
    if (tree().readOnly) fail(Kind::ReadOnly, kMsgFileReadOnly, {tree().path});
    checkName(name);
    if (auto* n = findChild(tree().root, name)) {
        if (n->storage || ifExists == IfExists::Fail)
            fail(Kind::StreamExists, kMsgElementExists, {name, tree().path});
        CompoundStream s(n->stream);
        s.truncate(0);
        return s;
    }
    Node node;
    node.name = std::string(name);
    node.stream = std::make_shared<StreamData>();
    node.stream->name = node.name;
    node.stream->modified = tree().modified;
    tree().root.children.push_back(node);
    *tree().modified = true;
    return CompoundStream(node.stream);
}

void CompoundFile::removeStream(std::string_view name) {
    if (tree().readOnly) fail(Kind::ReadOnly, kMsgFileReadOnly, {tree().path});
    auto& kids = tree().root.children;
    auto it = std::find_if(kids.begin(), kids.end(), [&](const Node& n) { return !n.storage && sameName(n.name, name); });
    if (it == kids.end()) fail(Kind::NoSuchStream, kMsgNoSuchStream, {name, tree().path});
    it->stream->removed = true;
    it->stream->release();
    kids.erase(it);
    *tree().modified = true;
}

void CompoundFile::renameStream(std::string_view from, std::string_view to) {
    if (tree().readOnly) fail(Kind::ReadOnly, kMsgFileReadOnly, {tree().path});
    checkName(to);
    auto* n = findChild(tree().root, from);
    if (!n || n->storage) fail(Kind::NoSuchStream, kMsgNoSuchStream, {from, tree().path});
    auto* clash = findChild(tree().root, to);
    if (clash && clash != n) fail(Kind::StreamExists, kMsgElementExists, {to, tree().path});
    n->name = std::string(to);
    n->stream->name = n->name;
    *tree().modified = true;
}

void CompoundFile::commit(Progress& progress) {
    if (tree().readOnly) fail(Kind::ReadOnly, kMsgFileReadOnly, {tree().path});
    if (!modified()) return;

    progress.throwIfCancelled();
    // Keep the mode the file has now (someone may have changed it since open).
    struct stat st {};
    if (tree().fd >= 0 && ::fstat(tree().fd, &st) == 0) tree().mode = st.st_mode & 07777;
    std::string tmpPath;
    int tmp = createTemp(tree().path, tmpPath);
    try {
        // createTemp locked the file: the lock is in place before the rename
        // makes the file reachable by name.
        {
            Progress::Phase writing(progress, 0, 90);
            writeImage(tmp, tmpPath, tree().root, progress);
        }
        if (tree().mode != 0 && ::fchmod(tmp, tree().mode) != 0) failErrno(Kind::Io, kMsgCannotSetMode, tmpPath, errno);
        if (::fsync(tmp) != 0) failErrno(Kind::Io, kMsgCannotSync, tmpPath, errno);
        // The last point at which a commit may stop: after the rename the new
        // file is the file.
        progress.throwIfCancelled();
        if (::rename(tmpPath.c_str(), tree().path.c_str()) != 0)
            failErrno(Kind::Io, kMsgCannotReplace, tree().path, errno);
    } catch (...) {
        ::unlink(tmpPath.c_str());
        ::close(tmp);
        throw;
    }
    // The new file is in place: it is ours from here on.
    if (tree().fd >= 0) ::close(tree().fd);
    tree().fd = tmp;
    tree().writtenOnce = true;
    *tree().modified = false;
    // Streams read from the new file from now on. Should it not parse, the
    // copies in memory and the old file (still open, the same bytes) serve.
    try {
        auto src = openSource(tree().fd, tree().path);
        Node fresh;
        fresh.storage = true;
        std::uint64_t budget = std::uint64_t(src->size);
        readStorage(src->ole, fresh, src, tree().modified, budget, 0, nullptr);
        readFromNewFile(tree().root, fresh);
    } catch (const std::exception&) {
    }
    syncFolder(folderOf(tree().path));
    progress.setPercent(100);
}

void CompoundFile::revert() {
    Tree& t = tree();
    detachStreams(t.root);
    t.root = Node{};
    t.root.storage = true;
    // The old handles keep the old flag; the new streams get a fresh one.
    t.modified = std::make_shared<bool>(false);
    if (t.fd >= 0 && t.writtenOnce) loadTree(t, Progress::none());
}

void CompoundFile::close() { t_.reset(); }

}  // namespace kv::platform
