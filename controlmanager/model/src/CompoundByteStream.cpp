/*
 * Adapts stream_, which reports trouble by throwing platform::StorageError, to a raw-pointer byte
 * interface that reports it through return values instead: read gives 0 bytes, write and seek give
 * false and size gives 0.
 */
#include "model/CompoundByteStream.h"

#include <span>

namespace kv::model {

std::size_t CompoundByteStream::read(void* buf, std::size_t n) {
    try {
        return stream_.read(std::span<std::uint8_t>(static_cast<std::uint8_t*>(buf), n));
    } catch (const platform::StorageError&) {
        return 0;
    }
}

bool CompoundByteStream::write(const void* buf, std::size_t n) {
    try {
        stream_.write(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(buf), n));
        return true;
    } catch (const platform::StorageError&) {
        return false;
    }
}

bool CompoundByteStream::seek(std::uint64_t pos) {
    try {
        // Seeking exactly to size() is allowed as the end of the stream; a position beyond it is
        // refused and the stream is left where it was.
        if (pos > stream_.size()) return false;
    } catch (const platform::StorageError&) {
        return false;
    }
    // Only the size check above sits inside the try, so an error raised by the seek itself reaches
    // the caller.
    stream_.seek(pos);
    return true;
}

std::uint64_t CompoundByteStream::size() const {
    try {
        return stream_.size();
    } catch (const platform::StorageError&) {
        return 0;
    }
}

}  // namespace kv::model
