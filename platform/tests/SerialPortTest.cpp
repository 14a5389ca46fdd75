// The serial port over a pseudo-terminal this test owns: line settings,
// time-outs, hang-up, and who holds a port.
#include "platform/SerialPort.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// Passed to posix_spawn so each child gets this test's environment.
extern char** environ;

namespace kv::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A pseudo-terminal pair; the test plays the device on the master.
struct Pty {
    int master = -1;
    int slaveKeeper = -1;  // the far end stays open, as a device's would
    std::string path;
    // grantpt and unlockpt must come before the slave can be opened; path is the slave name that
    // SerialPort opens. Only the master's open is checked.
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(master, 0);
        ::grantpt(master);
        ::unlockpt(master);
        char name[128];
        ::ptsname_r(master, name, sizeof name);
        path = name;
        slaveKeeper = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    // Each descriptor is closed only if still open, because the hang-up test closes both itself
    // and sets them to -1.
    ~Pty() {
        if (slaveKeeper >= 0) ::close(slaveKeeper);
        if (master >= 0) ::close(master);
    }
};

// A child process in a process group of its own, which is killed (with
// whatever the child started) and reaped at the end of the test.
struct Child {
    pid_t pid = -1;
    // argv points into the strings in args, which stay alive until the spawn returns. posix_spawn
    // does not search PATH, so args[0] must be a full path. A process group of 0 makes the child
    // lead a new group whose id is its pid.
    explicit Child(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), environ), 0);
        posix_spawnattr_destroy(&attr);
    }
    // Killing the negative pid reaches the whole group, including anything the child started;
    // waitpid then reaps the child.
    ~Child() {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    // Reads the command name the kernel shows for the process; empty if it cannot be read. Tests
    // wait for "sleep" to know the exec, and every step before it, has happened.
    std::string comm() const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
        std::string s;
        std::getline(in, s);
        return s;
    }
};

// Retries every 5 ms for up to 10 s; false means the condition never held in that time.
template <class Ready>
bool waitFor(Ready ready) {
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
        if (ready()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST(SerialPort, OpensRawAt4800AndChangesSpeed) {
    Pty pty;
    auto port = SerialPort::open(pty.path);
    termios tio{};
    ASSERT_EQ(::tcgetattr(pty.master, &tio), 0);  // the master reports the terminal's settings
    // Expected after open: 4800 baud, 8 data bits, no parity, one stop bit, no hardware or
    // software flow control, no CR-to-NL mapping, no line editing, no echo.
    EXPECT_EQ(::cfgetospeed(&tio), speed_t(B4800));
    EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_FALSE(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS));
    EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF | ICRNL));
    EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO));

    for (int baud : {57600, 19200, 4800}) {
        port->setSpeed(baud);
        EXPECT_EQ(port->speed(), baud);
    }
    // 1234 is not a supported rate, so setSpeed throws rather than picking a nearby speed.
    EXPECT_THROW(port->setSpeed(1234), SerialPortError);

    // Every byte value passes unchanged both ways.
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[std::size_t(i)] = std::uint8_t(i);
    ASSERT_EQ(port->write(all.data(), all.size()), all.size());
    std::vector<std::uint8_t> got(256);
    std::size_t n = 0;
    // The master may deliver the 256 bytes in pieces, so reads are added at offset n until all
    // have come.
    ASSERT_TRUE(waitFor([&] {
        const ssize_t r = ::read(pty.master, got.data() + n, got.size() - n);
        if (r > 0) n += std::size_t(r);
        return n == got.size();
    }));
    EXPECT_EQ(got, all);
    ASSERT_EQ(::write(pty.master, all.data(), all.size()), 256);
    EXPECT_EQ(port->read(got.data(), got.size()), 256u);
    EXPECT_EQ(got, all);
}

// Two bytes are waiting but four are asked for, so read keeps waiting until the 300 ms total
// time-out and then returns the 2 it has. The lower bound of 290 ms allows for clock granularity.
TEST(SerialPort, ReadWaitsItsTotalTimeOutThenReturnsWhatCame) {
    Pty pty;
    auto port = SerialPort::open(pty.path);
    port->setTimeouts(300ms, 300ms);
    const std::uint8_t two[] = {1, 2};
    ASSERT_EQ(::write(pty.master, two, 2), 2);
    std::uint8_t buf[4];
    const auto start = Clock::now();
    EXPECT_EQ(port->read(buf, 4), 2u);
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, 290ms);
    EXPECT_LT(waited, 2500ms);
    EXPECT_FALSE(port->hungUp());
}

// Closing both pty ends makes the device hang up; read must return 0 well inside its 5 s time-out
// and hungUp must then report it.
TEST(SerialPort, HangUpEndsAReadAtOnce) {
    Pty pty;
    auto port = SerialPort::open(pty.path);
    port->setTimeouts(5000ms, 5000ms);
    std::thread unplug([&] {
        std::this_thread::sleep_for(50ms);
        ::close(pty.slaveKeeper);
        pty.slaveKeeper = -1;
        ::close(pty.master);
        pty.master = -1;
    });
    std::uint8_t buf[4];
    const auto start = Clock::now();
    EXPECT_EQ(port->read(buf, 4), 0u);
    unplug.join();
    EXPECT_LT(Clock::now() - start, 3000ms);
    EXPECT_TRUE(port->hungUp());
}

// A missing path gives NoSuchPort; an existing regular file gives Other with the not-a-terminal
// message.
TEST(SerialPort, MissingAndNonTerminalPaths) {
    TempDir dir;
    try {
        SerialPort::open(dir.file("ttyNone"));
        FAIL();
    } catch (const SerialPortError& e) {
        EXPECT_EQ(e.reason(), SerialPortError::Reason::NoSuchPort);
    }
    std::ofstream(dir.file("plain")) << "x";
    try {
        SerialPort::open(dir.file("plain"));
        FAIL();
    } catch (const SerialPortError& e) {
        EXPECT_EQ(e.reason(), SerialPortError::Reason::Other);
        EXPECT_EQ(e.id(), kMsgSerialNotATerminal);
    }
}

// A lock held by another process (flock(1) on the device) keeps the port,
// root or not, and the message names the program and its pid; a process
// that merely has the device open does not; closing the port frees it.
TEST(SerialPort, HeldPortNamesItsHolder) {
    Pty pty;
    {
        // The shell opens the device on descriptor 3 and then becomes sleep, so once comm reads
        // "sleep" the device is surely open; an open alone must not hold the port.
        Child opener({"/bin/sh", "-c", "exec 3<>\"$0\"; exec sleep 30", pty.path});
        ASSERT_TRUE(waitFor([&] { return opener.comm() == "sleep"; }));
        EXPECT_NO_THROW(SerialPort::open(pty.path));
    }
    {
        // A port open in this process holds the device against a second open.
        auto mine = SerialPort::open(pty.path);
        try {
            SerialPort::open(pty.path);
            FAIL() << "a second open of a held port succeeded";
        } catch (const SerialPortError& e) {
            EXPECT_EQ(e.reason(), SerialPortError::Reason::Held);
        }
    }
    // flock locks the path and then runs sleep 30, so the lock belongs to the flock process whose
    // pid is locker.pid. The open is retried because flock may not have taken the lock yet.
    Child locker({"/usr/bin/flock", pty.path, "sleep", "30"});
    std::string message;
    ASSERT_TRUE(waitFor([&] {
        try {
            SerialPort::open(pty.path);
            return false;
        } catch (const SerialPortError& e) {
            message = e.what();
            return e.reason() == SerialPortError::Reason::Held;
        }
    }));
    EXPECT_NE(message.find("held by flock (process " + std::to_string(locker.pid) + ")"), std::string::npos)
        << message;
    EXPECT_NE(message.find("close that program"), std::string::npos) << message;
}

TEST(SerialPort, UucpLockFileOfALiveProcessHoldsThePort) {
    Pty pty;
    TempDir locks;
    // The lock file is LCK.. plus the last part of the pty path, so /dev/pts/3 gives LCK..3, in a
    // directory that open is told to search.
    const std::string lockFile = locks.file("LCK.." + pty.path.substr(pty.path.rfind('/') + 1));
    Child sleeper({"/bin/sleep", "30"});
    ASSERT_TRUE(waitFor([&] { return sleeper.comm() == "sleep"; }));
    struct Case {
        long pid;
        bool held;
    } cases[] = {{sleeper.pid, true}, {999999999, false}};
    for (const Case& c : cases) {
        char text[16];
        // The pid is written right-aligned in ten characters plus a newline; 16 bytes fit those 11
        // and the terminating zero.
        std::snprintf(text, sizeof text, "%10ld\n", c.pid);
        std::ofstream(lockFile) << text;
        try {
            // A port that does open is dropped again at the end of this statement, leaving the
            // device free for the next case.
            SerialPort::open(pty.path, locks.path());
            EXPECT_FALSE(c.held) << c.pid;
        } catch (const SerialPortError& e) {
            EXPECT_TRUE(c.held) << e.what();
            EXPECT_NE(std::string(e.what()).find("sleep (process " + std::to_string(c.pid) + ")"), std::string::npos)
                << e.what();
        }
    }
}

}  // namespace
}  // namespace kv::platform
