/*
 * Implements PtyPort on a POSIX pseudo-terminal whose master end is non-blocking. Reads and writes
 * retry around poll(). A read also polls the wake pipe, so requestStop() can end a wait that has
 * no timeout. The line's speed is read back from the master end. B1200 serves as the marker that
 * no host has set the line up yet.
 */
#include "PtyPort.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace kv::sim {
namespace {

// Speeds outside this list give 0, which hostBaud() passes on.
int baudOf(speed_t code) {
    switch (code) {
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 0;
    }
}

}  // namespace

PtyPort::~PtyPort() {
    unplug();
    for (int& fd : wake_)
        if (fd >= 0) ::close(fd), fd = -1;
}

void PtyPort::open(const std::string& linkPath) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        throw std::runtime_error(std::string("no pseudo-terminal: ") + std::strerror(errno));
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("no pseudo-terminal name");
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) throw std::runtime_error(std::string("cannot open ") + name + ": " + std::strerror(errno));
    termios tio{};
    ::tcgetattr(slave_, &tio);
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B4800);
    ::cfsetospeed(&tio, B4800);
    ::tcsetattr(slave_, TCSANOW, &tio);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Without a link, path() reports the terminal's own name.
    path_ = name;
    if (!linkPath.empty()) {
        std::error_code ec;
        // Only a symlink is removed; any other file at the path makes symlink() fail and open()
        // throw.
        if (std::filesystem::is_symlink(linkPath, ec)) std::filesystem::remove(linkPath, ec);
        if (::symlink(name, linkPath.c_str()) != 0)
            throw std::runtime_error("cannot make the link " + linkPath + ": " + std::strerror(errno));
        path_ = linkPath;
    }
    // The pipe is non-blocking, so requestStop() never blocks on its write.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("no pipe");
}

std::optional<std::uint8_t> PtyPort::readByte(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (stopping_) throw Stopped{};
        std::uint8_t b;
        // A byte already waiting is returned before the deadline is checked, even when timeoutMs
        // is 0.
        if (::read(master_, &b, 1) == 1) return b;
        int wait = -1;
        if (timeoutMs >= 0) {
            // For example, timeoutMs 2000 with 1500 ms gone leaves a 500 ms poll; a negative
            // timeoutMs keeps -1, which polls with no limit.
            wait = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                           .count());
            if (wait <= 0) return std::nullopt;
        }
        // The wake byte is never read, so once stopping every later poll returns at once and the
        // loop throws at its top.
        pollfd p[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        ::poll(p, 2, wait);
    }
}

bool PtyPort::readBytes(std::uint8_t* out, std::size_t n, int timeoutMs) {
    for (std::size_t i = 0; i < n; ++i) {
        // The timeout applies to each byte, so n bytes may take up to n times timeoutMs.
        auto b = readByte(timeoutMs);
        if (!b) return false;
        out[i] = *b;
    }
    return true;
}

void PtyPort::writeByte(std::uint8_t b) {
    for (;;) {
        if (stopping_) throw Stopped{};
        if (::write(master_, &b, 1) == 1) return;
        pollfd p{master_, POLLOUT, 0};
        ::poll(&p, 1, 100);
    }
}

int PtyPort::hostBaud() const {
    termios tio{};
    if (::tcgetattr(master_, &tio) != 0) return 0;
    return baudOf(::cfgetospeed(&tio));
}

void PtyPort::markLineUnset() {
    termios tio{};
    if (::tcgetattr(slave_, &tio) != 0) return;
    ::cfsetispeed(&tio, B1200);
    ::cfsetospeed(&tio, B1200);
    ::tcsetattr(slave_, TCSANOW, &tio);
}

bool PtyPort::hostHasSetUp() const {
    termios tio{};
    if (::tcgetattr(master_, &tio) != 0) return false;
    return ::cfgetospeed(&tio) != B1200;
}

void PtyPort::unplug() {
    // Setting -1 makes a second call, from stop() and then the destructor, do nothing.
    if (master_ >= 0) ::close(master_), master_ = -1;
    if (slave_ >= 0) ::close(slave_), slave_ = -1;
}

void PtyPort::requestStop() {
    stopping_ = true;
    const char c = 0;
    if (wake_[1] >= 0) (void)!::write(wake_[1], &c, 1);
}

}  // namespace kv::sim
