// Generators of IR codes for the analysis tests: each builds the sequence of
// mark/space durations (microseconds, starting with a mark) of a code.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "ircode/Decoders.h"

namespace kv::ircode::test {

using Durations = std::vector<std::uint32_t>;
using Bits = std::vector<int>;

// The timing of a duration list: each distinct value one category, in order
// of first occurrence (as a code read from hex text is built).
inline CodeTiming timingOf(const Durations& d) {
    std::vector<std::uint32_t> cats;
    std::vector<std::uint8_t> seq;
    for (auto v : d) {
        auto it = std::find(cats.begin(), cats.end(), v);
        if (it == cats.end()) {
            cats.push_back(v);
            it = cats.end() - 1;
        }
        seq.push_back(static_cast<std::uint8_t>(it - cats.begin() + 1));
    }
    return CodeTiming(cats, seq);
}

inline Bits bitsOf(std::uint64_t value, unsigned count) {
    Bits b;
    for (unsigned k = 0; k < count; ++k) b.push_back(int((value >> k) & 1));
    return b;
}

// Deterministic bit patterns holding at least two ones and two zeros.
inline Bits patternBits(unsigned count, std::uint32_t seed) {
    Bits b;
    std::uint32_t x = seed * 2654435761u + 1;
    for (unsigned k = 0; k < count; ++k) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b.push_back(int(x & 1));
    }
    if (count >= 4) b[0] = 1, b[1] = 0, b[2] = 1, b[3] = 0;
    return b;
}

struct SircsTiming {
    std::uint32_t header = 2400, space = 600, zero = 600, one = 1200, gap = 25000;
};
// Header mark, then a (space, mark) pair per bit, then the gap; `frames` times.
inline Durations sircs(const Bits& bits, int frames = 1, SircsTiming t = {}) {
    Durations d;
    for (int f = 0; f < frames; ++f) {
        d.push_back(t.header);
        for (int b : bits) {
            d.push_back(t.space);
            d.push_back(b ? t.one : t.zero);
        }
        d.push_back(t.gap);
    }
    return d;
}

struct NecTiming {
    std::uint32_t leaderMark = 9000, leaderSpace = 4500, mark = 560, zero = 560, one = 1690, gap = 40000;
};
inline Durations nec(const Bits& bits, NecTiming t = {}) {
    Durations d{t.leaderMark, t.leaderSpace};
    for (int b : bits) {
        d.push_back(t.mark);
        d.push_back(b ? t.one : t.zero);
    }
    d.push_back(t.mark);
    d.push_back(t.gap);
    return d;
}
// NEC data word from address, command and the check byte.
inline Bits necBits(std::uint8_t addr, std::uint8_t addrHigh, std::uint8_t cmd, std::uint8_t check) {
    return bitsOf(std::uint64_t(addr) | std::uint64_t(addrHigh) << 8 | std::uint64_t(cmd) << 16 |
                      std::uint64_t(check) << 24,
                  32);
}

struct MitsubishiTiming {
    std::uint32_t mark = 300, zero = 800, one = 1950, gap = 25000;
};
inline Durations mitsubishi(const Bits& bits, MitsubishiTiming t = {}) {
    Durations d;
    for (int b : bits) {
        d.push_back(t.mark);
        d.push_back(b ? t.one : t.zero);
    }
    d.push_back(t.mark);
    d.push_back(t.gap);
    return d;
}

// A pulse-distance (SPACE) or pulse-width (PULSE) code with an optional
// leader pair and a trailing mark and gap. Timings avoid the windows of the
// fixed decoders.
struct DistanceTiming {
    bool pulse = false;  // data in the marks
    bool leader = true;
    std::uint32_t leaderMark = 3400, leaderSpace = 1700;
    std::uint32_t constant = 430, zero = 430, one = 1300, gap = 30000;
};
inline Durations distance(const Bits& bits, DistanceTiming t = {}) {
    Durations d;
    if (t.leader) {
        d.push_back(t.leaderMark);
        d.push_back(t.leaderSpace);
    }
    for (int b : bits) {
        const std::uint32_t v = b ? t.one : t.zero;
        d.push_back(t.pulse ? v : t.constant);
        d.push_back(t.pulse ? t.constant : v);
    }
    d.push_back(t.pulse ? t.zero : t.constant);
    d.push_back(t.gap);
    return d;
}

// The data text of the general analysis for a bit list, built from the bit
// string: the first 32 bits are word 0, the next 32 word 1 and so on; the
// last word is printed first without padding, the others as 8 digits.
inline std::string dataTextOf(const Bits& bits) {
    std::vector<std::uint64_t> words;
    for (std::size_t k = 0; k < bits.size(); ++k) {
        if (k % 32 == 0) words.push_back(0);
        words.back() = words.back() * 2 + std::uint64_t(bits[k]);
    }
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(words.back()));
    std::string out = buf;
    for (std::size_t i = words.size() - 1; i-- > 0;) {
        std::snprintf(buf, sizeof buf, "%08llX", static_cast<unsigned long long>(words[i]));
        out += buf;
    }
    return out;
}

}  // namespace kv::ircode::test
