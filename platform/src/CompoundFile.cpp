// Compound-file storage over libgsf.
//
// On-disk life of a file held by a CompoundFile:
//
//   open    open(2) the name, flock it without waiting (exclusive for
//           read-write, shared for read-only), check that the name still
//           leads to the locked inode (a commit of another holder may have
//           renamed a new file over it between our open and our lock; then we
//           start again), read the whole file and parse it in memory.
//   commit  build the complete new file in memory, create and lock
//           ".NAME.tmp-XXXXXX" in the same folder, write the file, fsync it,
//           rename it over NAME, fsync the folder, and only then let go of the
//           old inode. The lock thus moves to the new inode before anyone can
//           reach it by name, and the old inode stays locked until nobody can.
//           A cancel is looked for between the pieces of the write and once
//           more just before the rename; it unlinks the temporary file.
//
// libgsf parses and builds the compound-file image; it never sees the disk,
// so every write, sync and rename is ours and checked.
#include "platform/CompoundFile.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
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
#include <cstring>
#include <mutex>
#include <random>

namespace kv::platform {

namespace detail {

struct StreamData {
    std::string name;
    std::vector<std::uint8_t> bytes;
    bool removed = false;
    bool readOnly = false;
    std::shared_ptr<bool> modified;  // shared with the owning file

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

// Pieces in which files are read and written, so that progress moves and a
// cancel is seen while a large file passes.
constexpr std::size_t kPiece = std::size_t(1) << 20;

// Reads the whole of fd (the file we hold locked) from offset 0, piece by
// piece, checking for a cancel between pieces.
std::vector<std::uint8_t> readWhole(int fd, const std::string& path, Progress& progress) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) failErrno(Kind::Io, kMsgCannotExamine, path, errno);
    if (!S_ISREG(st.st_mode)) fail(Kind::NotCompoundFile, kMsgNotAFile, {path});
    auto readAt = [&](std::uint8_t* p, std::size_t n, std::uint64_t at) {
        std::size_t got = 0;
        while (got < n) {
            ssize_t r = ::pread(fd, p + got, n - got, off_t(at + got));
            if (r < 0) {
                if (errno == EINTR) continue;
                failErrno(Kind::Io, kMsgCannotRead, path, errno);
            }
            if (r == 0) break;
            got += std::size_t(r);
        }
        return got;
    };
    // Refuse a file of another kind before reading all of it.
    std::array<std::uint8_t, kSignature.size()> head{};
    if (readAt(head.data(), head.size(), 0) < head.size() || head != kSignature)
        fail(Kind::NotCompoundFile, kMsgNotCompoundFile, {path});
    std::vector<std::uint8_t> data(std::size_t(st.st_size));
    // While we hold the lock no program of the suite changes the file; a
    // foreign writer that shortened it meanwhile leaves a short image, which
    // the parser refuses.
    std::size_t got = 0;
    while (got < data.size()) {
        progress.throwIfCancelled();
        const std::size_t want = std::min(kPiece, data.size() - got);
        const std::size_t n = readAt(data.data() + got, want, got);
        got += n;
        progress.step(got, data.size());
        if (n < want) break;
    }
    data.resize(got);
    return data;
}

// --- reading the image ----------------------------------------------------

struct GObjectRef {
    gpointer p = nullptr;
    explicit GObjectRef(gpointer o) : p(o) {}
    ~GObjectRef() {
        if (p) g_object_unref(p);
    }
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
};

// `budget` starts as the size of the file image. The streams of a sound file
// occupy distinct sectors of it, so together they never hold more bytes than
// the file; each stream read is taken off the budget, and one that claims
// more than is left is refused before any allocation. That also refuses
// damaged directories whose entries share one sector chain, which would
// otherwise make every entry a full copy of it.
void readStorage(GsfInfile* in, Node& into, const std::shared_ptr<bool>& modified, const std::string& path,
                 std::size_t& budget, int depth) {
    if (depth > 64) fail(Kind::NotCompoundFile, kMsgNestedTooDeep, {path});
    if (GSF_IS_INFILE_MSOLE(in)) {
        into.hasClassId = gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(in), into.classId.data()) != FALSE;
    }
    int count = gsf_infile_num_children(in);
    for (int i = 0; i < count; ++i) {
        const char* name = gsf_infile_name_by_index(in, i);
        GsfInput* child = gsf_infile_child_by_index(in, i);
        if (!child || !name) fail(Kind::NotCompoundFile, kMsgUnreadableEntry, {path});
        GObjectRef childRef(child);
        Node node;
        node.name = name;
        if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
            node.storage = true;
            readStorage(GSF_INFILE(child), node, modified, path, budget, depth + 1);
        } else {
            auto data = std::make_shared<StreamData>();
            data->name = node.name;
            data->modified = modified;
            gsf_off_t size = gsf_input_size(child);
            if (size < 0 || std::uint64_t(size) > budget)
                fail(Kind::NotCompoundFile, kMsgDamagedStream, {path, node.name});
            budget -= std::size_t(size);
            data->bytes.resize(std::size_t(size));
            if (size > 0 && !gsf_input_read(child, std::size_t(size), data->bytes.data()))
                fail(Kind::NotCompoundFile, kMsgUnreadableStream, {path, node.name});
            node.stream = std::move(data);
        }
        // Names are unique within a storage (case aside); a damaged
        // directory listing one twice would make every name operation
        // ambiguous.
        for (const auto& other : into.children)
            if (sameName(other.name, node.name))
                fail(Kind::NotCompoundFile, kMsgDuplicateElement, {path, node.name});
        into.children.push_back(std::move(node));
    }
}

// --- building the image -----------------------------------------------------

void writeStorage(GsfOutfile* out, const Node& from) {
    for (const auto& child : from.children) {
        GsfOutput* o = gsf_outfile_new_child(out, child.name.c_str(), child.storage ? TRUE : FALSE);
        if (!o) fail(Kind::Io, kMsgCannotAddElement, {child.name});
        GObjectRef ref(o);
        if (child.storage) {
            if (child.hasClassId && GSF_IS_OUTFILE_MSOLE(o))
                gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(o), child.classId.data());
            writeStorage(GSF_OUTFILE(o), child);
        } else {
            const auto& bytes = child.stream->bytes;
            // Written in pieces: the writer's size arguments are narrower than ours.
            std::size_t done = 0;
            while (done < bytes.size()) {
                std::size_t n = std::min<std::size_t>(bytes.size() - done, 1u << 20);
                if (!gsf_output_write(o, n, bytes.data() + done))
                    fail(Kind::Io, kMsgCannotWriteStream, {child.name});
                done += n;
            }
        }
        if (!gsf_output_close(o)) fail(Kind::Io, kMsgCannotCloseElement, {child.name});
    }
}

// The complete file image, held in the writer's own buffer (the largest
// thing a commit holds in memory besides the streams themselves).
class Image {
public:
    explicit Image(const Node& root) : mem_((initGsf(), gsf_output_memory_new())) {
        GsfOutput* mem = GSF_OUTPUT(mem_.p);
        if (!mem) fail(Kind::Io, kMsgCannotStartFile);
        GsfOutfile* ole = gsf_outfile_msole_new(mem);
        if (!ole) fail(Kind::Io, kMsgCannotStartFile);
        GObjectRef oleRef(ole);
        if (root.hasClassId) gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole), root.classId.data());
        writeStorage(ole, root);
        // Closing the compound file closes the memory sink as well.
        if (!gsf_output_close(GSF_OUTPUT(ole))) fail(Kind::Io, kMsgCannotFinishFile);
        gsf_off_t size = gsf_output_size(mem);
        data_ = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(mem));
        if (size <= 0 || !data_) fail(Kind::Io, kMsgCannotFinishFile);
        size_ = std::size_t(size);
    }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    GObjectRef mem_;  // owns the buffer data_ points into
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// --- files on disk --------------------------------------------------------

void writeAll(int fd, const std::uint8_t* data, std::size_t size, const std::string& what) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            failErrno(Kind::Io, kMsgCannotWrite, what, errno);
        }
        done += std::size_t(n);
    }
}

void syncFolder(const std::string& folder) {
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) failErrno(Kind::Io, kMsgCannotOpenFolder, folder, errno);
    int rc = ::fsync(dfd);
    int err = errno;
    ::close(dfd);
    if (rc != 0 && err != EINVAL) failErrno(Kind::Io, kMsgCannotSyncFolder, folder, err);
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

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

// Reads the file that tree.fd holds into tree.root (which must be empty).
void loadTree(Tree& tree, Progress& progress) {
    const std::string& path = tree.path;
    std::vector<std::uint8_t> image = [&] {
        Progress::Phase reading(progress, 0, 60);
        return readWhole(tree.fd, path, progress);
    }();
    progress.throwIfCancelled();
    GError* err = nullptr;
    GsfInput* input = gsf_input_memory_new(image.data(), gsf_off_t(image.size()), FALSE);
    if (!input) fail(Kind::Io, kMsgCannotRead, {path});
    GObjectRef inputRef(input);
    GsfInfile* ole = gsf_infile_msole_new(input, &err);
    if (!ole) {
        std::string why = err && err->message ? err->message : "unknown format";
        if (err) g_error_free(err);
        fail(Kind::NotCompoundFile, kMsgNotCompoundFileWhy, {path, why});
    }
    GObjectRef oleRef(ole);
    tree.root.storage = true;
    std::size_t budget = image.size();
    readStorage(ole, tree.root, tree.modified, path, budget, 0);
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
        if (c.stream) c.stream->removed = true;
        detachStreams(c);
    }
}

Node* findChild(Node& storage, std::string_view name) {
    for (auto& c : storage.children)
        if (sameName(c.name, name)) return &c;
    return nullptr;
}

}  // namespace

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

std::uint64_t CompoundStream::size() const { return live().bytes.size(); }

std::size_t CompoundStream::read(std::span<std::uint8_t> out) {
    auto& d = live();
    if (pos_ >= d.bytes.size()) return 0;
    std::size_t n = std::min<std::uint64_t>(out.size(), d.bytes.size() - pos_);
    std::copy_n(d.bytes.begin() + std::ptrdiff_t(pos_), n, out.begin());
    pos_ += n;
    return n;
}

void CompoundStream::write(std::span<const std::uint8_t> data) {
    auto& d = live();
    if (d.readOnly) fail(Kind::ReadOnly, kMsgHandleReadOnly);
    if (data.empty()) return;
    std::uint64_t end = pos_ + data.size();
    if (end > d.bytes.max_size() || end < pos_) fail(Kind::Io, kMsgStreamTooLarge);
    if (end > d.bytes.size()) d.bytes.resize(std::size_t(end));
    std::copy(data.begin(), data.end(), d.bytes.begin() + std::ptrdiff_t(pos_));
    pos_ = end;
    d.touch();
}

void CompoundStream::truncate(std::uint64_t newSize) {
    auto& d = live();
    if (d.readOnly) fail(Kind::ReadOnly, kMsgHandleReadOnly);
    if (newSize > d.bytes.max_size()) fail(Kind::Io, kMsgStreamTooLarge);
    if (newSize == d.bytes.size()) return;
    d.bytes.resize(std::size_t(newSize));
    d.touch();
}

std::vector<std::uint8_t> CompoundStream::readAll() const { return live().bytes; }

void CompoundStream::replace(std::span<const std::uint8_t> data) {
    auto& d = live();
    if (d.readOnly) fail(Kind::ReadOnly, kMsgHandleReadOnly);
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
    const Image image(tree().root);
    progress.setPercent(30);
    // Keep the mode the file has now (someone may have changed it since open).
    struct stat st {};
    if (tree().fd >= 0 && ::fstat(tree().fd, &st) == 0) tree().mode = st.st_mode & 07777;
    std::string tmpPath;
    int tmp = createTemp(tree().path, tmpPath);
    try {
        // createTemp locked the file: the lock is in place before the rename
        // makes the file reachable by name.
        {
            Progress::Phase writing(progress, 30, 90);
            for (std::size_t done = 0; done < image.size();) {
                progress.throwIfCancelled();
                const std::size_t n = std::min(kPiece, image.size() - done);
                writeAll(tmp, image.data() + done, n, tmpPath);
                done += n;
                progress.step(done, image.size());
            }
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
