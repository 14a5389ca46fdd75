// The standard reflected CRC-32 (polynomial 0xEDB88320, initial value all
// ones, final complement): the same value zlib's crc32() gives. Kept here so
// that modules that may not link zlib (the library engine) share one copy.
//
// On x86-64 processors with carry-less multiplication (PCLMULQDQ) the work is
// done with it, chosen once at run time; other processors use table lookups.
// Both give the same values; crc32impl names each one for tests that check
// them against each other.
//
// Threads: the functions keep no state of their own; they may be called from
// any thread at once, each call on its own data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv {

// Continues a CRC: pass the previous result as `crc` (0 to start).
std::uint32_t crc32(std::uint32_t crc, const void* data, std::size_t len);
inline std::uint32_t crc32(const void* data, std::size_t len) { return crc32(0, data, len); }

// The CRCs of `count` blocks of `len` bytes each, the first at `data` and
// each next one `stride` bytes further on, every one continuing from `crc`:
// out[i] = crc32(crc, data + i * stride, len). Several blocks are worked on
// at once, which for short blocks (the entries of a table) is much faster
// than one call each, whose steps all wait on one another.
void crc32Each(std::uint32_t crc, const void* data, std::size_t len, std::size_t stride, std::size_t count,
               std::uint32_t* out);

namespace crc32impl {

// Table lookups (slicing by 8): every processor.
std::uint32_t table(std::uint32_t crc, const void* data, std::size_t len);
void tableEach(std::uint32_t crc, const void* data, std::size_t len, std::size_t stride, std::size_t count,
               std::uint32_t* out);

// Whether this processor has carry-less multiplication; the two below may
// be called only when it has.
bool haveCarrylessMultiply();
std::uint32_t carryless(std::uint32_t crc, const void* data, std::size_t len);
void carrylessEach(std::uint32_t crc, const void* data, std::size_t len, std::size_t stride, std::size_t count,
                   std::uint32_t* out);

}  // namespace crc32impl

}  // namespace kv
