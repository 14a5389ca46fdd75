// An exclusive lock on a lock file that dies with its holder (flock), taken
// with a bounded patience. flock has no time-out of its own, so the waiter
// polls with a short, growing pause.
//
// Each FileLock opens its own description of the file, so two FileLocks
// exclude each other even inside one process.
#pragma once

#include <chrono>
#include <string>

namespace kv::desktop {

class FileLock {
public:
    explicit FileLock(std::string path) : path_(std::move(path)) {}
    ~FileLock() { release(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Creates the lock file when missing. False on time-out or when the file
    // cannot be opened.
    bool acquire(std::chrono::milliseconds patience);
    void release();
    bool held() const { return fd_ >= 0; }

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace kv::desktop
