// Thin POSIX file access for the engine: whole-length reads and writes at an
// offset, sync, share-mode locks, and the directory sync that makes a create,
// rename or unlink durable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kv::irstore {

class File {
public:
    File() = default;
    explicit File(int fd) : fd_(fd) {}
    ~File();
    File(File&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    File& operator=(File&& o) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // open(2) with O_CLOEXEC; an invalid File on failure.
    static File open(const std::string& path, int flags, int mode = 0666);

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void close();

    // All n bytes or false (a short read is a failure).
    bool readAt(std::uint64_t offset, void* data, std::size_t n) const;
    // Up to n bytes; the count read, or -1 on an error.
    long long readSomeAt(std::uint64_t offset, void* data, std::size_t n) const;
    // All n bytes or false.
    bool writeAt(std::uint64_t offset, const void* data, std::size_t n);
    // fsync: data and metadata.
    bool sync();
    // fdatasync: data, and the length when it changed.
    bool dataSync();
    bool truncate(std::uint64_t size);
    // -1 on failure.
    long long size() const;

    // Share modes: a lock that never waits. false when another open holds a
    // conflicting lock.
    bool lockShared();
    bool lockExclusive();

private:
    int fd_ = -1;
};

// fsync of the directory that holds `path`, so that a create, rename or
// unlink of it survives a machine crash.
bool syncDirectoryOf(const std::string& path);
bool fileExists(const std::string& path);

}  // namespace kv::irstore
