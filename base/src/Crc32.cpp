#include "base/Crc32.h"

#include <array>

namespace kv {
namespace {

// Slicing-by-8 tables: eight bytes per step keeps checksumming of large
// library files and device images, and of the many short structures of a
// library index, well below the cost of reading them.
struct Tables {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    Tables() {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (std::uint32_t i = 0; i < 256; ++i)
            for (std::size_t s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
};
const Tables& tables() {
    static const Tables tb;
    return tb;
}

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

}  // namespace

std::uint32_t crc32(std::uint32_t crc, const void* data, std::size_t len) {
    const auto& t = tables().t;
    const auto* p = static_cast<const std::uint8_t*>(data);
    crc = ~crc;
    while (len >= 8) {
        std::uint32_t lo = crc ^ le32(p), hi = le32(p + 4);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        p += 8;
        len -= 8;
    }
    while (len--) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void crc32Each(std::uint32_t crc, const void* data, std::size_t len, std::size_t stride, std::size_t count,
               std::uint32_t* out) {
    const auto& t = tables().t;
    const auto* base = static_cast<const std::uint8_t*>(data);
    constexpr std::size_t kLanes = 4;
    std::size_t i = 0;
    // Four independent chains in one loop: each step of a chain waits for the
    // table loads of the step before, so a single chain leaves the processor
    // idle most of the time.
    for (; i + kLanes <= count; i += kLanes) {
        const std::uint8_t* p[kLanes];
        std::uint32_t c[kLanes];
        for (std::size_t k = 0; k < kLanes; ++k) {
            p[k] = base + (i + k) * stride;
            c[k] = ~crc;
        }
        std::size_t n = len;
        for (; n >= 8; n -= 8) {
            for (std::size_t k = 0; k < kLanes; ++k) {
                std::uint32_t lo = c[k] ^ le32(p[k]), hi = le32(p[k] + 4);
                c[k] = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
                       t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
                p[k] += 8;
            }
        }
        for (; n > 0; --n)
            for (std::size_t k = 0; k < kLanes; ++k) c[k] = t[0][(c[k] ^ *p[k]++) & 0xFF] ^ (c[k] >> 8);
        for (std::size_t k = 0; k < kLanes; ++k) out[i + k] = ~c[k];
    }
    for (; i < count; ++i) out[i] = crc32(crc, base + i * stride, len);
}

}  // namespace kv
