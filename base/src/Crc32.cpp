#include "base/Crc32.h"

#include <array>

#if defined(__x86_64__) && defined(__GNUC__)
#define KV_CRC_CARRYLESS 1
#include <immintrin.h>
#endif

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

// Below this many bytes a call is left to the tables: the carry-less path
// starts with table steps for the bytes short of a 16-byte block and ends
// with a reduction that alone costs as much as a few table steps.
constexpr std::size_t kCarrylessFrom = 64;

#ifdef KV_CRC_CARRYLESS
#define KV_CARRYLESS_TARGET __attribute__((target("pclmul,sse4.1,ssse3")))

// Folding constants of the reflected polynomial: x^(k) mod P for the
// distances of 4 blocks (k1, k2) and of 1 block (k3, k4) of 128 bits, the
// 64-to-32-bit step (k5), and P with its Barrett quotient (mu), all
// bit-reflected and shifted left by one as carry-less products of reflected
// operands need.
constexpr long long kK1 = 0x154442bd4, kK2 = 0x1c6e41596, kK3 = 0x1751997d0, kK4 = 0xccaa009e,
                    kK5 = 0x163cd6124, kP = 0x1db710641, kMu = 0x1f7011641;

KV_CARRYLESS_TARGET inline __m128i load16(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// x times x^(distance) folded onto the next 128 bits of the message.
KV_CARRYLESS_TARGET inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// The CRC register after the 16 bytes whose remainder so far is x1 and the
// `n` bytes at `p` (n a multiple of 16).
KV_CARRYLESS_TARGET inline __attribute__((always_inline)) std::uint32_t foldOn(__m128i x1, const std::uint8_t* p,
                                                                               std::size_t n) {
    const __m128i k34 = _mm_set_epi64x(kK4, kK3);
    if (n >= 48) {
        // Four independent chains over large inputs, merged at the end.
        const __m128i k12 = _mm_set_epi64x(kK2, kK1);
        __m128i x2 = load16(p), x3 = load16(p + 16), x4 = load16(p + 32);
        p += 48;
        n -= 48;
        for (; n >= 64; p += 64, n -= 64) {
            x1 = fold(x1, k12, load16(p));
            x2 = fold(x2, k12, load16(p + 16));
            x3 = fold(x3, k12, load16(p + 32));
            x4 = fold(x4, k12, load16(p + 48));
        }
        x1 = fold(x1, k34, x2);
        x1 = fold(x1, k34, x3);
        x1 = fold(x1, k34, x4);
    }
    for (; n >= 16; p += 16, n -= 16) x1 = fold(x1, k34, load16(p));

    // 128 -> 96 -> 64 bits, then Barrett reduction to the 32-bit remainder.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    __m128i x2 = _mm_clmulepi64_si128(x1, k34, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), _mm_set_epi64x(0, kK5), 0x00), x2);
    const __m128i pmu = _mm_set_epi64x(kMu, kP);
    x2 = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), pmu, 0x10), low32);
    x1 = _mm_xor_si128(x1, _mm_clmulepi64_si128(x2, pmu, 0x00));
    return std::uint32_t(_mm_extract_epi32(x1, 1));
}

// The CRC register after `n` bytes at `p` (n a non-zero multiple of 16),
// starting from register `r` (the complemented running CRC).
KV_CARRYLESS_TARGET inline std::uint32_t foldBlocks(std::uint32_t r, const std::uint8_t* p, std::size_t n) {
    return foldOn(_mm_xor_si128(load16(p), _mm_cvtsi32_si128(int(r))), p + 16, n - 16);
}

// The whole CRC of len >= 16 bytes: the bytes short of whole blocks first,
// by table, then the blocks.
KV_CARRYLESS_TARGET inline std::uint32_t carrylessRun(std::uint32_t crc, const std::uint8_t* p, std::size_t len) {
    const auto& t0 = tables().t[0];
    std::uint32_t r = ~crc;
    for (std::size_t head = len % 16; head > 0; --head) r = t0[(r ^ *p++) & 0xFF] ^ (r >> 8);
    return ~foldBlocks(r, p, len - len % 16);
}
#endif

}  // namespace

namespace crc32impl {

std::uint32_t table(std::uint32_t crc, const void* data, std::size_t len) {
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

void tableEach(std::uint32_t crc, const void* data, std::size_t len, std::size_t stride, std::size_t count,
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
    for (; i < count; ++i) out[i] = table(crc, base + i * stride, len);
}

bool haveCarrylessMultiply() {
#ifdef KV_CRC_CARRYLESS
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1") &&
               __builtin_cpu_supports("ssse3");
    }();
    return have;
#else
    return false;
#endif
}

#ifdef KV_CRC_CARRYLESS
KV_CARRYLESS_TARGET std::uint32_t carryless(std::uint32_t crc, const void* data, std::size_t len) {
    if (len < 16) return table(crc, data, len);
    return carrylessRun(crc, static_cast<const std::uint8_t*>(data), len);
}

// Each block's CRC is that of its bytes from a zero register, plus (xor) the
// register that `crc` becomes over as many zero bytes, which is the same for
// all of them. From a zero register, the bytes short of whole 16-byte blocks
// count as a block led by zeros, folded onto the next like any other, so no
// block takes table steps. The blocks' chains are independent, so the
// processor overlaps the multiplications of one block with those of the next.
KV_CARRYLESS_TARGET void carrylessEach(std::uint32_t crc, const void* data, std::size_t len, std::size_t stride,
                                       std::size_t count, std::uint32_t* out) {
    if (len < 16) return tableEach(crc, data, len, stride, count, out);
    static const std::uint8_t zeros[64] = {};
    std::uint32_t fromCrc = crc;
    for (std::size_t left = len; left > 0;) {
        const std::size_t step = left < sizeof zeros ? left : sizeof zeros;
        fromCrc = table(fromCrc, zeros, step);
        left -= step;
    }
    const std::uint32_t zerosRegister = ~fromCrc;
    const std::size_t head = len % 16;
    // pshufb indexes that move the first `head` bytes of a load to the top of
    // the block and clear the rest.
    alignas(16) static const std::uint8_t kShift[32] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                                        0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                                        0,    1,    2,    3,    4,    5,    6,    7,
                                                        8,    9,    10,   11,   12,   13,   14,   15};
    const __m128i shift = load16(kShift + head);
    const __m128i k34 = _mm_set_epi64x(kK4, kK3);
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < count; ++i, p += stride) {
        __m128i x1 = load16(p + head);
        if (head != 0) x1 = fold(_mm_shuffle_epi8(load16(p), shift), k34, x1);
        out[i] = ~(foldOn(x1, p + head + 16, len - head - 16) ^ zerosRegister);
    }
}
#else
std::uint32_t carryless(std::uint32_t crc, const void* data, std::size_t len) { return table(crc, data, len); }
void carrylessEach(std::uint32_t crc, const void* data, std::size_t len, std::size_t stride, std::size_t count,
                   std::uint32_t* out) {
    tableEach(crc, data, len, stride, count, out);
}
#endif

}  // namespace crc32impl

std::uint32_t crc32(std::uint32_t crc, const void* data, std::size_t len) {
    if (len >= kCarrylessFrom && crc32impl::haveCarrylessMultiply()) return crc32impl::carryless(crc, data, len);
    return crc32impl::table(crc, data, len);
}

void crc32Each(std::uint32_t crc, const void* data, std::size_t len, std::size_t stride, std::size_t count,
               std::uint32_t* out) {
    if (len >= kCarrylessFrom && crc32impl::haveCarrylessMultiply())
        crc32impl::carrylessEach(crc, data, len, stride, count, out);
    else
        crc32impl::tableEach(crc, data, len, stride, count, out);
}

}  // namespace kv
