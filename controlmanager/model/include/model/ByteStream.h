// The seekable byte streams a `StreamArchive` reads and writes.
//
// A stream is a flat sequence of bytes with a current position. The archive
// needs five operations: read, write, seek to an absolute position, tell the
// position, and the size (so that every length read from a stream can be
// checked against what is left before anything is read or skipped).
//
// Failures come back as results, never as exceptions: `read` returns fewer
// bytes than asked at the end or on an error, `write` and `seek` return false.
// The archive turns them into `PersistError` codes 3, 4 and 5.
//
// Implementations here: `MemoryStream` (owns a growable buffer), `SpanStream`
// (reads a buffer it does not own; writes fail) and `FileStream` (a file on
// disk). A compound-file stream of a system file is another implementation.
//
// Threads: one object is used by one thread at a time; distinct objects are
// independent of each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace kv::model {

class ByteStream {
public:
    virtual ~ByteStream() = default;

    // Reads up to n bytes at the current position into `buf`, advancing the
    // position; returns the number read (less than n at the end or on error).
    virtual std::size_t read(void* buf, std::size_t n) = 0;
    // Writes n bytes at the current position, extending the stream when the
    // position is at or past its end; false on failure.
    virtual bool write(const void* buf, std::size_t n) = 0;
    // Moves to absolute position `pos`; false on failure. Positions past the
    // end are refused (a writer only seeks back into what it wrote).
    virtual bool seek(std::uint64_t pos) = 0;
    virtual std::uint64_t tell() const = 0;
    virtual std::uint64_t size() const = 0;
};

// A stream over a buffer it owns; starts at position 0.
class MemoryStream final : public ByteStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<std::uint8_t> bytes) : buf_(std::move(bytes)) {}

    std::size_t read(void* buf, std::size_t n) override;
    bool write(const void* buf, std::size_t n) override;
    bool seek(std::uint64_t pos) override;
    std::uint64_t tell() const override { return pos_; }
    std::uint64_t size() const override { return buf_.size(); }

    const std::vector<std::uint8_t>& bytes() const { return buf_; }
    std::vector<std::uint8_t> take() { pos_ = 0; return std::move(buf_); }

private:
    std::vector<std::uint8_t> buf_;
    std::size_t pos_ = 0;
};

// A read-only stream over bytes owned by the caller, who keeps them alive.
class SpanStream final : public ByteStream {
public:
    explicit SpanStream(std::span<const std::uint8_t> bytes) : data_(bytes) {}

    std::size_t read(void* buf, std::size_t n) override;
    bool write(const void*, std::size_t) override { return false; }
    bool seek(std::uint64_t pos) override;
    std::uint64_t tell() const override { return pos_; }
    std::uint64_t size() const override { return data_.size(); }

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

// A file on disk, buffered. Opening throws std::system_error naming the path.
class FileStream final : public ByteStream {
public:
    enum class Mode { Read, Create };  // Create truncates or makes the file

    FileStream(const std::string& path, Mode mode);
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    std::size_t read(void* buf, std::size_t n) override;
    bool write(const void* buf, std::size_t n) override;
    bool seek(std::uint64_t pos) override;
    std::uint64_t tell() const override { return pos_; }
    std::uint64_t size() const override { return size_; }

    // Flushes buffered writes to the file; false on failure. Called by the
    // destructor too, whose failure cannot be reported: writers call it.
    bool flush();

private:
    std::FILE* f_ = nullptr;
    std::uint64_t pos_ = 0;
    std::uint64_t size_ = 0;
    bool writable_ = false;
};

}  // namespace kv::model
