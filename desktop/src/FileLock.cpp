/*
 * Takes the lock by polling a non-blocking flock until the patience runs out. The held descriptor
 * is kept in fd_, and release closes it.
 */
#include "FileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace kv::desktop {

bool FileLock::acquire(std::chrono::milliseconds patience) {
    // A lock already held is dropped first, so no descriptor is left open.
    release();
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    auto deadline = std::chrono::steady_clock::now() + patience;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return true;
        }
        // Any error other than contention or an interrupt gives up at once.
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        // The pause doubles 1, 2, 4, 8, 16 ms and then stays at 16. It is never longer than the
        // time left before the deadline.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        if (pause < std::chrono::milliseconds(10)) pause *= 2;
    }
    ::close(fd);
    return false;
}

void FileLock::release() {
    if (fd_ >= 0) {
        ::close(fd_);  // closing the only descriptor drops the flock
        fd_ = -1;
    }
}

}  // namespace kv::desktop
