/*
 * Wraps a C stdio file as a stream: the constructor either creates an empty read-write file or
 * opens one for reading and measures its size. Afterwards read, write and seek keep their own
 * position and size counters in step with the handle, which the destructor closes.
 */
#include "model/ByteStream.h"

#include "model/ModelMessages.h"

#include <cerrno>
#include <cstring>

namespace kv::model {

// The memory streams are defined inline in the header.

// ---- FileStream -------------------------------------------------------------------

FileStream::FileStream(const std::string& path, Mode mode) {
    // Only Create mode may write, and "w+b" empties any existing file, so a created stream starts
    // at size zero and needs no measuring.
    writable_ = mode == Mode::Create;
    f_ = std::fopen(path.c_str(), writable_ ? "w+b" : "rb");
    if (!f_) throw modelError(kMsgCannotOpenFile, {path}, std::strerror(errno));
    if (!writable_) {
        if (std::fseek(f_, 0, SEEK_END) != 0) {
            int e = errno;
            std::fclose(f_);
            throw modelError(kMsgCannotOpenFile, {path}, std::strerror(e));
        }
        long end = std::ftell(f_);
        std::rewind(f_);
        size_ = end < 0 ? 0 : std::uint64_t(end);
    }
}

FileStream::~FileStream() {
    if (f_) std::fclose(f_);
}

std::size_t FileStream::read(void* buf, std::size_t n) {
    std::size_t got = std::fread(buf, 1, n, f_);
    pos_ += got;
    return got;
}

bool FileStream::write(const void* buf, std::size_t n) {
    if (!writable_) return false;
    if (std::fwrite(buf, 1, n, f_) != n) return false;
    pos_ += n;
    if (pos_ > size_) size_ = pos_;
    return true;
}

bool FileStream::seek(std::uint64_t pos) {
    // Seeking past the size measured at opening, or reached by writing, is refused, so the
    // position never leaves the known data.
    if (pos > size_) return false;
    if (std::fseek(f_, long(pos), SEEK_SET) != 0) return false;
    pos_ = pos;
    return true;
}

bool FileStream::flush() { return std::fflush(f_) == 0; }

}  // namespace kv::model
