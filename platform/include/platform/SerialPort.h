// Serial ports over termios, and the byte line the serial link runs on.
//
// `ByteLine` is what the link needs of a port: read and write with a total
// time-out per call, a speed change, the time-outs themselves, a purge of
// both queues and the short pauses around a speed change. `SerialPort` is
// the real one; the fuzz target and tests put a fake behind the same
// interface.
//
// A SerialPort opens its device exclusively: O_NOCTTY, then TIOCEXCL and a
// non-blocking flock(LOCK_EX) on the descriptor (the lock that really keeps
// a second program out, root included, and that goes away with its holder).
// A UUCP lock file (`<lockDir>/LCK..<name>`) whose process is alive also
// counts as held. A process that merely has the device open without a lock
// does not. When the port is held, the error names the program and its
// process id and tells the user to close it.
//
// The line is raw 8N1 with no flow control of any kind (no CTS/RTS, no
// DSR/DTR, no XON/XOFF), at 4800 baud after open, both queues purged.
// Reads and writes wait at most a constant total per call (3000 ms unless
// set); a line that hangs up (an unplugged adapter, a closed pseudo-terminal)
// ends the call at once with what was transferred.
//
// Threads: one object is used by one thread at a time.
#pragma once

#include "base/MessageError.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kv::platform {

class ByteLine {
public:
    virtual ~ByteLine() = default;
    // Reads up to `n` bytes, waiting at most the read time-out in total;
    // returns how many arrived (fewer than `n` when time ran out or the line
    // hung up).
    virtual std::size_t read(std::uint8_t* data, std::size_t n) = 0;
    // Writes `n` bytes within the write time-out; returns how many went out.
    virtual std::size_t write(const std::uint8_t* data, std::size_t n) = 0;
    // One of the speeds the line supports (4800, 9600, 19200, 38400, 57600,
    // 115200); throws SerialPortError otherwise or when the driver refuses.
    virtual void setSpeed(int baud) = 0;
    virtual void setTimeouts(std::chrono::milliseconds read, std::chrono::milliseconds write) = 0;
    // Drops whatever waits in either queue.
    virtual void purge() = 0;
    // Waits a moment (the settling time around a speed change); a fake line
    // returns at once.
    virtual void pause(std::chrono::milliseconds how_long) = 0;
};

// Numbers 60340-60369 (SerialPortMessages.cpp).
enum SerialPortMessage : int {
    kMsgSerialCannotOpen = 60340,    // path
    kMsgSerialHeldBy = 60341,        // path, program, process id
    kMsgSerialHeldUnknown = 60342,   // path
    kMsgSerialNotATerminal = 60343,  // path
    kMsgSerialCannotSetUp = 60344,   // path
    kMsgSerialBadSpeed = 60345,      // baud
    kMsgSerialCannotSetSpeed = 60346,  // path, baud
    kMsgSerialNoSuchPort = 60347,    // path
};

class SerialPortError : public MessageError {
public:
    enum class Reason {
        NoSuchPort,  // the device path does not exist
        Held,        // another process holds the port
        Other,
    };
    SerialPortError(Reason reason, Message m);
    Reason reason() const { return reason_; }

private:
    Reason reason_;
};

inline constexpr std::chrono::milliseconds kDefaultSerialTimeout{3000};
inline constexpr const char* kUucpLockDir = "/var/lock";

class SerialPort : public ByteLine {
public:
    // Opens and sets up `path` as described above. `lockDir` is where UUCP
    // lock files live. Throws SerialPortError.
    static std::unique_ptr<SerialPort> open(const std::string& path, const std::string& lockDir = kUucpLockDir);
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    std::size_t read(std::uint8_t* data, std::size_t n) override;
    std::size_t write(const std::uint8_t* data, std::size_t n) override;
    void setSpeed(int baud) override;
    void setTimeouts(std::chrono::milliseconds read, std::chrono::milliseconds write) override;
    void purge() override;
    void pause(std::chrono::milliseconds how_long) override;

    // The speed the driver is set to now.
    int speed() const;
    const std::string& path() const { return path_; }
    // True once the line hung up.
    bool hungUp() const { return hungUp_; }

private:
    SerialPort(int fd, std::string path);

    int fd_;
    std::string path_;
    std::chrono::milliseconds readTimeout_ = kDefaultSerialTimeout;
    std::chrono::milliseconds writeTimeout_ = kDefaultSerialTimeout;
    bool hungUp_ = false;
    bool exclusive_ = false;  // TIOCEXCL set by this object
};

}  // namespace kv::platform
