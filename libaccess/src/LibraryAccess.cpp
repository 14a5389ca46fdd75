/*
 * Opens libraries for the suite and explains why they cannot be used. Writers pass the registry
 * check before the engine wrapper opens the file, while readers skip it. The problem functions
 * probe the file with stat, open, flock and access, and name the lock holder from /proc/locks.
 * They build messages of this module's table, which the whyCannot functions render as text.
 */
#include "libaccess/LibraryAccess.h"
#include "libaccess/Messages.h"

#include "desktop/ProcessRegistry.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace kv::libaccess {

// A null registry falls back to asking as an unregistered program.
void requireLibraryFree(const std::string& path, desktop::ProcessRegistry* registry) {
    if (registry)
        desktop::requireLibraryFree(path, *registry);
    else
        desktop::requireLibraryFree(path);
}

std::unique_ptr<ircode::Library> openForWriting(const std::string& path, const WriteAccess& access,
                                                desktop::ProcessRegistry* registry) {
    requireLibraryFree(path, registry);
    // The registry check runs first, so nothing is opened when it throws. Without admin the open
    // also demands the IR kind.
    const std::uint32_t flags =
        access.admin ? ircode::kOpenReadWrite : ircode::kOpenReadWrite | ircode::kOpenRequireIrKind;
    auto lib = std::make_unique<ircode::Library>(path, flags, access.admin);
    if (access.extraSpace) lib->setExtraSpace(*access.extraSpace);
    return lib;
}

std::unique_ptr<ircode::Library> openForReading(const std::string& path) {
    return std::make_unique<ircode::Library>(path, ircode::kOpenReadOnly, false);
}

namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    // Examples: "lib.irl" gives ".", "/lib.irl" gives "/", and "/a/b.irl" gives "/a".
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string systemReason(int error) { return std::strerror(error); }

// A file descriptor closed on every path out.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// "X is open in another program", with the process holding it where it shows.
Message held(const std::string& path) {
    const long pid = lockHolder(path);
    // Only a positive pid picks the message naming the process.
    return pid > 0 ? Message(kMsgHeldByProcess, {path, pid}) : Message(kMsgHeldElsewhere, {path});
}

std::string textOf(const std::optional<Message>& m) { return m ? libaccessMessages().text(*m) : std::string(); }

// Whether another open file holds a lock on the file that conflicts with
// reading (a writer's) or, for writing, with any lock at all.
bool lockedElsewhere(int fd, bool forWriting) {
    int r;
    do {
        // Readers probe with a shared lock, which only an exclusive lock blocks; writers probe
        // with an exclusive lock, which any lock blocks. Interrupted calls are retried.
        r = ::flock(fd, (forWriting ? LOCK_EX : LOCK_SH) | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    // Getting the lock means no conflict, so it is dropped at once.
    if (r == 0) {
        ::flock(fd, LOCK_UN);
        return false;
    }
    // Only EWOULDBLOCK counts as held; any other error reports the file free.
    return errno == EWOULDBLOCK;
}

}  // namespace

long lockHolder(const std::string& path) {
    struct stat st;
    // A file that cannot be stat'ed has no holder (0).
    if (::stat(path.c_str(), &st) != 0) return 0;
    std::ifstream in("/proc/locks");
    long sameInode = 0;
    for (std::string line; std::getline(in, line);) {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:56789 0 EOF"; lines with
        // "->" are waiters, not holders.
        std::istringstream fields(line);
        std::string number, kind, mode, access, file;
        long pid = 0;
        if (!(fields >> number >> kind) || kind == "->") continue;
        if (!(fields >> mode >> access >> pid >> file) || pid <= 0 || pid == ::getpid()) continue;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        // The device is hex major:minor and the inode decimal; "08:01:56789" gives major 8, minor
        // 1, inode 56789.
        if (std::sscanf(file.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3 || inode != st.st_ino) continue;
        if (major == ::major(st.st_dev) && minor == ::minor(st.st_dev)) return pid;
        // Layered file systems may show another device for the same file.
        if (sameInode == 0) sameInode = pid;
    }
    // An exact device match returns at once, or else the first holder of the same inode, or else
    // 0.
    return sameInode;
}

std::optional<Message> openProblem(const std::string& path, bool forWriting) {
    struct stat st;
    // Existence and type are checked first. An open in the requested mode then shows permission
    // errors, and the lock is probed on that descriptor, which Fd closes on return.
    if (::stat(path.c_str(), &st) != 0) return Message(kMsgCannotOpenFile, {path, systemReason(errno)});
    if (S_ISDIR(st.st_mode)) return Message(kMsgCannotOpenFile, {path, systemReason(EISDIR)});
    if (!S_ISREG(st.st_mode)) return Message(kMsgCannotOpenFile, {path, "not a regular file"});
    Fd f{::open(path.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK)};
    if (f.fd < 0) return Message(kMsgCannotOpenFile, {path, systemReason(errno)});
    if (lockedElsewhere(f.fd, forWriting)) return held(path);
    return std::nullopt;
}

std::optional<Message> createProblem(const std::string& path) {
    struct stat st;
    // An existing file must open read-write and be unlocked. A missing one (ENOENT) passes, and
    // any other stat error is reported.
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return Message(kMsgCannotCreateFile, {path, systemReason(EISDIR)});
        Fd f{::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK)};
        if (f.fd < 0) return Message(kMsgCannotCreateFile, {path, systemReason(errno)});
        if (lockedElsewhere(f.fd, true)) return held(path);
    } else if (errno != ENOENT) {
        return Message(kMsgCannotCreateFile, {path, systemReason(errno)});
    }
    const std::string folder = folderOf(path);
    // The new file is written beside the name and renamed, so the folder needs write and search
    // rights.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return Message(kMsgCannotCreateFile, {path, systemReason(errno)});
    return std::nullopt;
}

std::optional<Message> writeProblem(const std::string& path) {
    const std::string folder = folderOf(path);
    // The folder is checked before the file, since a change first writes a file beside the
    // library.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return Message(kMsgCannotWriteFolder, {folder, path, systemReason(errno)});
    if (::access(path.c_str(), W_OK) != 0) return Message(kMsgCannotWriteFile, {path, systemReason(errno)});
    return std::nullopt;
}

// Each returns an empty string when no problem is found.
std::string whyCannotOpen(const std::string& path, bool forWriting) { return textOf(openProblem(path, forWriting)); }
std::string whyCannotCreate(const std::string& path) { return textOf(createProblem(path)); }
std::string whyCannotWrite(const std::string& path) { return textOf(writeProblem(path)); }

}  // namespace kv::libaccess
