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
// The two memory streams are final and define their byte operations here, so
// that a reader or writer holding one by its own type makes direct, inlined
// calls instead of one virtual call per item; `consume` hands out bytes in
// place for the same reason.
//
// Threads: one object is used by one thread at a time; distinct objects are
// independent of each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

    // The next n bytes in place, the position moved past them; null (and the
    // position unchanged) when fewer than n are left. Valid until the next
    // write.
    const std::uint8_t* consume(std::size_t n);

    // Room for `total` bytes in all, so that a writer that knows how much it
    // will write grows the buffer once instead of copying it at every
    // doubling. Changes neither the bytes nor the position.
    void reserve(std::size_t total) { buf_.reserve(total); }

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

    // As MemoryStream::consume.
    const std::uint8_t* consume(std::size_t n);

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

// ---- inline operations of the memory streams ---------------------------------

inline const std::uint8_t* MemoryStream::consume(std::size_t n) {
    if (pos_ > buf_.size() || n > buf_.size() - pos_) return nullptr;
    const std::uint8_t* p = buf_.data() + pos_;
    pos_ += n;
    return p;
}

inline std::size_t MemoryStream::read(void* buf, std::size_t n) {
    std::size_t avail = pos_ < buf_.size() ? buf_.size() - pos_ : 0;
    if (n > avail) n = avail;
    if (n) std::memcpy(buf, buf_.data() + pos_, n);
    pos_ += n;
    return n;
}

inline bool MemoryStream::write(const void* buf, std::size_t n) {
    if (n == 0) return true;
    const auto* p = static_cast<const std::uint8_t*>(buf);
    if (pos_ == buf_.size()) {
        // Appending: the vector grows geometrically and nothing is zeroed
        // only to be overwritten.
        buf_.insert(buf_.end(), p, p + n);
    } else {
        if (pos_ + n > buf_.size()) buf_.resize(pos_ + n);
        std::memcpy(buf_.data() + pos_, p, n);
    }
    pos_ += n;
    return true;
}

inline bool MemoryStream::seek(std::uint64_t pos) {
    if (pos > buf_.size()) return false;
    pos_ = std::size_t(pos);
    return true;
}

inline const std::uint8_t* SpanStream::consume(std::size_t n) {
    if (n > data_.size() - pos_) return nullptr;
    const std::uint8_t* p = data_.data() + pos_;
    pos_ += n;
    return p;
}

inline std::size_t SpanStream::read(void* buf, std::size_t n) {
    std::size_t avail = data_.size() - pos_;
    if (n > avail) n = avail;
    if (n) std::memcpy(buf, data_.data() + pos_, n);
    pos_ += n;
    return n;
}

inline bool SpanStream::seek(std::uint64_t pos) {
    if (pos > data_.size()) return false;
    pos_ = std::size_t(pos);
    return true;
}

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
