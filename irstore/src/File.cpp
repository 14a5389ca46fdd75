#include "File.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::irstore {

#ifdef KV_IRSTORE_FAILPOINTS
// Test builds only.
//
// KV_IRSTORE_TEAR_AT=n makes the n-th write of the process write the first
// half of its bytes and end the process at once, as a crash in the middle of
// a write would leave the file.
//
// KV_IRSTORE_FAIL_SYNC_AT=n makes the n-th sync of the process (of any file
// or directory) fail with EIO without syncing anything.
//
// KV_IRSTORE_TRACE=path appends every write, truncation and sync to `path`,
// so that a test can rebuild what each file would hold after a power cut at
// any point: only what a sync made durable is sure to be there. Records, each
// naming the file by the last component of its path:
//   "W name offset length\n" followed by the length bytes written
//   "T name length\n"        a truncation (or extension) to length
//   "S name\n"               a sync that succeeded
//   "F name\n"               a sync made to fail
static long envNumber(const char* name) {
    const char* s = std::getenv(name);
    return s ? std::strtol(s, nullptr, 10) : 0L;
}

static void tearpoint(int fd, const void* data, std::size_t n, std::uint64_t offset) {
    static long target = envNumber("KV_IRSTORE_TEAR_AT");
    static long count = 0;
    if (target > 0 && ++count == target) {
        if (n / 2) (void)!::pwrite(fd, data, n / 2, off_t(offset));
        ::_exit(77);
    }
}

static int traceFd() {
    static int fd = [] {
        const char* path = std::getenv("KV_IRSTORE_TRACE");
        return path ? ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644) : -1;
    }();
    return fd;
}

static std::string traceName(int fd) {
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return "?";
    std::string path(target, std::size_t(n));
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

static void trace(int fd, const std::string& record, const void* data = nullptr, std::size_t n = 0) {
    const int t = traceFd();
    if (t < 0) return;
    std::string out = record;
    out.insert(2, traceName(fd));
    if (data) out.append(static_cast<const char*>(data), n);
    if (::write(t, out.data(), out.size()) != ssize_t(out.size())) ::_exit(78);
}

// false when this sync is to fail.
static bool syncpoint(int fd) {
    static long target = envNumber("KV_IRSTORE_FAIL_SYNC_AT");
    static long count = 0;
    if (target > 0 && ++count == target) {
        trace(fd, "F \n");
        errno = EIO;
        return false;
    }
    return true;
}
#endif

File::~File() { close(); }

File& File::operator=(File&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

File File::open(const std::string& path, int flags, int mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return File(fd);
}

void File::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

long long File::readSomeAt(std::uint64_t offset, void* data, std::size_t n) const {
    std::size_t done = 0;
    auto* p = static_cast<char*>(data);
    while (done < n) {
        ssize_t r = ::pread(fd_, p + done, n - done, off_t(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        done += std::size_t(r);
    }
    return static_cast<long long>(done);
}

bool File::readAt(std::uint64_t offset, void* data, std::size_t n) const {
    return readSomeAt(offset, data, n) == static_cast<long long>(n);
}

bool File::writeAt(std::uint64_t offset, const void* data, std::size_t n) {
#ifdef KV_IRSTORE_FAILPOINTS
    tearpoint(fd_, data, n, offset);
    trace(fd_, "W  " + std::to_string(offset) + " " + std::to_string(n) + "\n", data, n);
#endif
    std::size_t done = 0;
    auto* p = static_cast<const char*>(data);
    while (done < n) {
        ssize_t r = ::pwrite(fd_, p + done, n - done, off_t(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) return false;
        done += std::size_t(r);
    }
    return true;
}

bool File::sync() {
#ifdef KV_IRSTORE_FAILPOINTS
    if (!syncpoint(fd_)) return false;
    if (::fsync(fd_) != 0) return false;
    trace(fd_, "S \n");
    return true;
#else
    return ::fsync(fd_) == 0;
#endif
}

bool File::dataSync() {
#ifdef KV_IRSTORE_FAILPOINTS
    if (!syncpoint(fd_)) return false;
    if (::fdatasync(fd_) != 0) return false;
    trace(fd_, "S \n");
    return true;
#else
    return ::fdatasync(fd_) == 0;
#endif
}

bool File::truncate(std::uint64_t size) {
#ifdef KV_IRSTORE_FAILPOINTS
    trace(fd_, "T  " + std::to_string(size) + "\n");
#endif
    return ::ftruncate(fd_, off_t(size)) == 0;
}

long long File::size() const {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return -1;
    return st.st_size;
}

static bool lockNoWait(int fd, int kind) {
    int r;
    do {
        r = ::flock(fd, kind | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

bool File::lockShared() { return lockNoWait(fd_, LOCK_SH); }
bool File::lockExclusive() { return lockNoWait(fd_, LOCK_EX); }

bool syncDirectoryOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    File d = File::open(dir, O_RDONLY | O_DIRECTORY);
    return d.valid() && d.sync();
}

bool fileExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace kv::irstore
