// A device stream (or job info) kept in a stream of a compound file, seen
// through the `ByteStream` interface that `StreamArchive` reads and writes.
//
// Reads of a stream nobody changed come from the file (platform/CompoundFile.h)
// and fail, as a short read, when its content cannot be read; writes go to
// memory until the file is committed and fail only on a handle whose stream
// was deleted, or on a file opened read-only. A failure is a result here
// (ByteStream's contract), which the stream archive turns into its error.
//
// Threads: one object is used by one thread at a time; distinct objects are
// independent of each other.
#pragma once

#include "model/ByteStream.h"
#include "platform/CompoundFile.h"

namespace kv::model {

class CompoundByteStream final : public ByteStream {
public:
    explicit CompoundByteStream(platform::CompoundStream stream) : stream_(std::move(stream)) {}

    std::size_t read(void* buf, std::size_t n) override;
    bool write(const void* buf, std::size_t n) override;
    // Positions past the end are refused, as `ByteStream` asks.
    bool seek(std::uint64_t pos) override;
    std::uint64_t tell() const override { return stream_.position(); }
    std::uint64_t size() const override;

private:
    platform::CompoundStream stream_;
};

}  // namespace kv::model
