#include "base/Crc32.h"

#include <array>

namespace kv {
namespace {

// Slicing-by-4 tables: four bytes per step keeps checksumming of large
// library files and device images well below the cost of reading them.
struct Tables {
    std::array<std::array<std::uint32_t, 256>, 4> t{};
    Tables() {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (std::uint32_t i = 0; i < 256; ++i)
            for (int s = 1; s < 4; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
};
const Tables& tables() {
    static const Tables tb;
    return tb;
}

}  // namespace

std::uint32_t crc32(std::uint32_t crc, const void* data, std::size_t len) {
    const auto& t = tables().t;
    const auto* p = static_cast<const std::uint8_t*>(data);
    crc = ~crc;
    while (len >= 4) {
        crc ^= std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
               (std::uint32_t(p[3]) << 24);
        crc = t[3][crc & 0xFF] ^ t[2][(crc >> 8) & 0xFF] ^ t[1][(crc >> 16) & 0xFF] ^ t[0][crc >> 24];
        p += 4;
        len -= 4;
    }
    while (len--) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

}  // namespace kv
