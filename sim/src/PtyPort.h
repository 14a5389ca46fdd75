// The device's end of a pseudo-terminal, for the simulated serial devices.
//
// open() makes a new pseudo-terminal, keeps its host side (the slave) open
// for the simulator's whole life so the device side never sees a hang-up
// while no host has the port open, sets it raw at 4800 baud, and optionally
// links it at a path of the caller's choice. The device reads and writes one
// byte at a time; the speed the host set is read back from the terminal.
//
// Threads: one device thread reads and writes; requestStop() may be called
// from any thread and makes that thread's next wait throw Stopped.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace kv::sim {

struct Stopped {};  // the simulator is stopping

class PtyPort {
public:
    PtyPort() = default;
    ~PtyPort();
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    // Throws std::runtime_error when no terminal or link can be made.
    void open(const std::string& linkPath = {});
    // The terminal's path, or the link when one was made.
    const std::string& path() const { return path_; }

    // The next byte from the host, or nothing after `timeoutMs` (-1: wait
    // for ever).
    std::optional<std::uint8_t> readByte(int timeoutMs);
    // `n` bytes, each within `timeoutMs` of the last; false when one is late.
    bool readBytes(std::uint8_t* out, std::size_t n, int timeoutMs);
    void writeByte(std::uint8_t b);
    // The baud rate the host set (0 for one not listed).
    int hostBaud() const;
    // Marks the line with a speed no host of the family uses, so that
    // hostHasSetUp() tells when a host has opened the port and set its line
    // up (every host does, at the speed it talks at).
    void markLineUnset();
    bool hostHasSetUp() const;

    // Closes both ends: the host sees the device go away.
    void unplug();
    void requestStop();

private:
    int master_ = -1, slave_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::string path_;
};

}  // namespace kv::sim
