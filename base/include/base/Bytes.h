// Explicit little- and big-endian readers and writers over byte buffers.
//
// Every binary format of the suite is read and written through these, never by
// casting packed structs over buffers. A reader never reads past its buffer:
// each read checks the remaining length first and throws `ShortRead` when the
// data is not there, so a truncated or hostile file cannot make a caller read
// out of bounds.
//
// Threads: one object is used by one thread at a time; distinct objects are
// independent of each other.
#pragma once

#include "base/MessageError.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

struct ShortRead : MessageError {
    ShortRead() : MessageError(baseMessages(), Message(kMsgDataEndsEarly)) {}
};

// Free-standing accessors for fixed offsets in a buffer the caller has
// already sized (the offset + width must lie inside the buffer).
inline std::uint16_t getLE16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t getLE32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
inline std::uint16_t getBE16(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }
inline std::uint32_t getBE32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}
inline void putLE16(std::uint8_t* p, std::uint16_t v) { p[0] = std::uint8_t(v); p[1] = std::uint8_t(v >> 8); }
inline void putLE32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v); p[1] = std::uint8_t(v >> 8); p[2] = std::uint8_t(v >> 16); p[3] = std::uint8_t(v >> 24);
}
inline void putBE16(std::uint8_t* p, std::uint16_t v) { p[0] = std::uint8_t(v >> 8); p[1] = std::uint8_t(v); }
inline void putBE32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24); p[1] = std::uint8_t(v >> 16); p[2] = std::uint8_t(v >> 8); p[3] = std::uint8_t(v);
}

// Sequential reader over a span it does not own.
class ByteReader {
public:
    explicit ByteReader(ByteSpan data) : data_(data) {}
    ByteReader(const std::uint8_t* p, std::size_t n) : data_(p, n) {}

    std::size_t position() const { return pos_; }
    std::size_t size() const { return data_.size(); }
    std::size_t remaining() const { return data_.size() - pos_; }
    bool atEnd() const { return pos_ == data_.size(); }

    void seek(std::size_t pos) {
        if (pos > data_.size()) throw ShortRead();
        pos_ = pos;
    }
    void skip(std::size_t n) { need(n); pos_ += n; }

    std::uint8_t u8() { need(1); return data_[pos_++]; }
    std::int8_t i8() { return static_cast<std::int8_t>(u8()); }
    std::uint16_t le16() { need(2); auto v = getLE16(&data_[pos_]); pos_ += 2; return v; }
    std::uint32_t le32() { need(4); auto v = getLE32(&data_[pos_]); pos_ += 4; return v; }
    std::int32_t le32s() { return static_cast<std::int32_t>(le32()); }
    std::uint16_t be16() { need(2); auto v = getBE16(&data_[pos_]); pos_ += 2; return v; }
    std::uint32_t be32() { need(4); auto v = getBE32(&data_[pos_]); pos_ += 4; return v; }

    // The next n bytes, without copying.
    ByteSpan take(std::size_t n) { need(n); auto s = data_.subspan(pos_, n); pos_ += n; return s; }
    Bytes bytes(std::size_t n) { auto s = take(n); return Bytes(s.begin(), s.end()); }
    // A fixed field of n bytes holding a NUL-terminated string (or n
    // characters without NUL).
    std::string fixedString(std::size_t n) {
        auto s = take(n);
        std::size_t len = 0;
        while (len < n && s[len] != 0) ++len;
        return std::string(reinterpret_cast<const char*>(s.data()), len);
    }

private:
    void need(std::size_t n) const {
        if (n > data_.size() - pos_) throw ShortRead();
    }
    ByteSpan data_;
    std::size_t pos_ = 0;
};

// Appending writer that owns a growing buffer.
class ByteWriter {
public:
    ByteWriter() = default;
    explicit ByteWriter(std::size_t reserve) { buf_.reserve(reserve); }

    void u8(std::uint8_t v) { buf_.push_back(v); }
    void i8(std::int8_t v) { buf_.push_back(static_cast<std::uint8_t>(v)); }
    void le16(std::uint16_t v) { std::uint8_t b[2]; putLE16(b, v); append(b, 2); }
    void le32(std::uint32_t v) { std::uint8_t b[4]; putLE32(b, v); append(b, 4); }
    void be16(std::uint16_t v) { std::uint8_t b[2]; putBE16(b, v); append(b, 2); }
    void be32(std::uint32_t v) { std::uint8_t b[4]; putBE32(b, v); append(b, 4); }
    void append(const std::uint8_t* p, std::size_t n) { buf_.insert(buf_.end(), p, p + n); }
    void append(ByteSpan s) { buf_.insert(buf_.end(), s.begin(), s.end()); }
    void zeros(std::size_t n) { buf_.insert(buf_.end(), n, 0); }
    // Writes s into a fixed field of n bytes: truncated to n - 1 characters,
    // NUL-terminated and zero-padded.
    void fixedString(std::string_view s, std::size_t n) {
        if (n == 0) return;
        std::size_t len = s.size() < n - 1 ? s.size() : n - 1;
        append(reinterpret_cast<const std::uint8_t*>(s.data()), len);
        zeros(n - len);
    }

    std::size_t size() const { return buf_.size(); }
    Bytes& buffer() { return buf_; }
    const Bytes& buffer() const { return buf_; }
    Bytes take() { return std::move(buf_); }

private:
    Bytes buf_;
};

// The bytes as upper-case hex pairs separated by single spaces ("01 A0 FF"),
// for listings, logs and tool output.
std::string hexBytes(ByteSpan bytes);

}  // namespace kv
