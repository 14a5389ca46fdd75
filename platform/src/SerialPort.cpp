#include "platform/SerialPort.h"

#include "platform/Messages.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace kv::platform {
namespace {

using Clock = std::chrono::steady_clock;


struct Holder {
    std::string program;
    long pid = 0;
};

std::string programName(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

bool processAlive(long pid) {
    if (pid <= 0) return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// The process named in a UUCP lock file: ten ASCII digits (the usual form)
// or a binary int (the old one).
std::optional<long> lockFilePid(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    long pid = 0;
    std::istringstream words(text);
    if (words >> pid) return pid;
    if (text.size() == sizeof(int)) {
        int binary = 0;
        std::memcpy(&binary, text.data(), sizeof binary);
        return binary;
    }
    return std::nullopt;
}

std::string baseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A live UUCP lock on the device, under its own name or the name of what a
// symbolic link points to. Our own process's lock does not count.
std::optional<Holder> uucpHolder(const std::string& path, const std::string& lockDir) {
    std::vector<std::string> names{baseName(path)};
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        const std::string r = baseName(real);
        std::free(real);
        if (r != names[0]) names.push_back(r);
    }
    for (const auto& name : names) {
        const auto pid = lockFilePid(lockDir + "/LCK.." + name);
        if (pid && *pid != ::getpid() && processAlive(*pid)) return Holder{programName(*pid), *pid};
    }
    return std::nullopt;
}

// The process holding a flock on the file with this device and inode, from
// /proc/locks ("1: FLOCK  ADVISORY  WRITE 1234 00:19:5 0 EOF").
std::optional<Holder> flockHolder(const struct stat& st) {
    std::ifstream in("/proc/locks");
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("->") != std::string::npos) continue;  // a waiter, not a holder
        std::istringstream words(line);
        std::string id, kind, mode, access, where;
        long pid = 0;
        if (!(words >> id >> kind >> mode >> access >> pid >> where)) continue;
        if (kind != "FLOCK") continue;
        unsigned major = 0, minor = 0;
        unsigned long inode = 0;
        if (std::sscanf(where.c_str(), "%x:%x:%lu", &major, &minor, &inode) != 3) continue;
        if (inode == st.st_ino && major == ::major(st.st_dev) && minor == ::minor(st.st_dev))
            return Holder{programName(pid), pid};
    }
    return std::nullopt;
}

[[noreturn]] void throwHeld(const std::string& path, const std::optional<Holder>& holder) {
    if (holder && holder->pid > 0)
        throw SerialPortError(SerialPortError::Reason::Held,
                              Message(kMsgSerialHeldBy, {path, holder->program.empty() ? "?" : holder->program,
                                                         holder->pid}));
    throw SerialPortError(SerialPortError::Reason::Held, Message(kMsgSerialHeldUnknown, {path}));
}

speed_t speedCode(int baud) {
    switch (baud) {
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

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

int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : int(left);
}

}  // namespace

SerialPortError::SerialPortError(Reason reason, Message m)
    : MessageError(platformMessages(), std::move(m)), reason_(reason) {}

std::unique_ptr<SerialPort> SerialPort::open(const std::string& path, const std::string& lockDir) {
    if (auto holder = uucpHolder(path, lockDir)) throwHeld(path, holder);

    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT)
            throw SerialPortError(SerialPortError::Reason::NoSuchPort, Message(kMsgSerialNoSuchPort, {path}));
        if (err == EBUSY) {
            struct stat st {};
            throwHeld(path, ::stat(path.c_str(), &st) == 0 ? flockHolder(st) : std::nullopt);
        }
        throw SerialPortError(SerialPortError::Reason::Other,
                              Message(kMsgSerialCannotOpen, {path}, std::strerror(err)));
    }
    std::unique_ptr<SerialPort> port(new SerialPort(fd, path));

    // The lock first: it is what keeps a second program out, whoever runs it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EWOULDBLOCK) {
            struct stat st {};
            throwHeld(path, ::fstat(fd, &st) == 0 ? flockHolder(st) : std::nullopt);
        }
        throw SerialPortError(SerialPortError::Reason::Other,
                              Message(kMsgSerialCannotOpen, {path}, std::strerror(err)));
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        throw SerialPortError(SerialPortError::Reason::Other,
                              Message(kMsgSerialNotATerminal, {path}, std::strerror(errno)));
    // Keeps other opens out while this one lasts (root is not stopped by it;
    // the flock above is).
    port->exclusive_ = ::ioctl(fd, TIOCEXCL) == 0;

    ::cfmakeraw(&tio);
    tio.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY | INPCK | ISTRIP);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, B4800);
    ::cfsetospeed(&tio, B4800);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
        throw SerialPortError(SerialPortError::Reason::Other,
                              Message(kMsgSerialCannotSetUp, {path}, std::strerror(errno)));
    // DTR and RTS stay as the driver has them: the devices do not use them.
    ::tcflush(fd, TCIOFLUSH);
    return port;
}

SerialPort::SerialPort(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

SerialPort::~SerialPort() {
    // The exclusive mode belongs to the terminal, not the descriptor: a
    // terminal that stays open elsewhere (the far end of a pseudo-terminal)
    // would otherwise refuse the next open.
    if (exclusive_) (void)::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
}

std::size_t SerialPort::read(std::uint8_t* data, std::size_t n) {
    std::size_t got = 0;
    const auto deadline = Clock::now() + readTimeout_;
    bool lastLook = false;  // the line hung up: take what is still queued, then stop
    while (got < n && !hungUp_) {
        const ssize_t r = ::read(fd_, data + got, n - got);
        if (r > 0) {
            got += std::size_t(r);
            continue;
        }
        // With VMIN 1 and O_NONBLOCK an empty queue is EAGAIN; end of file
        // (a hung-up terminal) and EIO (a pseudo-terminal whose far end
        // closed) mean the other end has gone.
        if (lastLook || r == 0 || (errno != EAGAIN && errno != EINTR)) {
            hungUp_ = true;
            break;
        }
        const int left = remainingMs(deadline);
        if (left == 0) break;
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, left);
        if (ready == 0) break;
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) lastLook = true;
    }
    return got;
}

std::size_t SerialPort::write(const std::uint8_t* data, std::size_t n) {
    std::size_t sent = 0;
    const auto deadline = Clock::now() + writeTimeout_;
    while (sent < n && !hungUp_) {
        const ssize_t r = ::write(fd_, data + sent, n - sent);
        if (r > 0) {
            sent += std::size_t(r);
            continue;
        }
        if (r < 0 && errno != EAGAIN && errno != EINTR) {
            hungUp_ = true;
            break;
        }
        const int left = remainingMs(deadline);
        if (left == 0) break;
        pollfd p{fd_, POLLOUT, 0};
        const int ready = ::poll(&p, 1, left);
        if (ready == 0) break;
        if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            hungUp_ = true;
            break;
        }
    }
    return sent;
}

void SerialPort::setSpeed(int baud) {
    const speed_t code = speedCode(baud);
    if (code == B0) throw SerialPortError(SerialPortError::Reason::Other, Message(kMsgSerialBadSpeed, {baud}));
    termios tio{};
    if (::tcgetattr(fd_, &tio) != 0 || ::cfsetispeed(&tio, code) != 0 || ::cfsetospeed(&tio, code) != 0 ||
        ::tcsetattr(fd_, TCSANOW, &tio) != 0)
        throw SerialPortError(SerialPortError::Reason::Other,
                              Message(kMsgSerialCannotSetSpeed, {path_, baud}, std::strerror(errno)));
}

int SerialPort::speed() const {
    termios tio{};
    if (::tcgetattr(fd_, &tio) != 0) return 0;
    return baudOf(::cfgetospeed(&tio));
}

void SerialPort::setTimeouts(std::chrono::milliseconds read, std::chrono::milliseconds write) {
    readTimeout_ = read;
    writeTimeout_ = write;
}

void SerialPort::purge() { ::tcflush(fd_, TCIOFLUSH); }

void SerialPort::pause(std::chrono::milliseconds how_long) { std::this_thread::sleep_for(how_long); }

}  // namespace kv::platform
