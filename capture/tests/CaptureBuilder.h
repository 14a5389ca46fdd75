// Raw captures for the tests and benchmarks: items of 24-bit tick counts, the end marker
// and the flags byte, zero-padded to the capture size.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "base/Bytes.h"
#include "capture/LearnedCodeAnalysis.h"

namespace kv::capture::test {

using Items = std::vector<std::uint32_t>;

inline Bytes rawCapture(const Items& items, std::uint8_t flags = 0, bool endMarker = true) {
    Bytes b;
    for (auto v : items) {
        b.push_back(std::uint8_t(v));
        b.push_back(std::uint8_t(v >> 8));
        b.push_back(std::uint8_t(v >> 16));
    }
    if (endMarker) {
        b.insert(b.end(), {0xFF, 0xFF, 0xFF});
        b.push_back(flags);
    }
    if (b.size() < kRawCaptureSize) b.resize(kRawCaptureSize, 0);
    return b;
}

// A NEC frame as the unit measures it at 38 kHz, in ticks: leader, 32 bits
// (least significant first), stop mark and a 40 ms gap (68 items).
inline Items necFrame(std::uint32_t data) {
    Items f{18000, 9000};
    for (int k = 0; k < 32; ++k) {
        f.push_back(1120);
        f.push_back((data >> k) & 1 ? 3380 : 1120);
    }
    f.push_back(1120);
    f.push_back(80000);
    return f;
}
// The short frame a NEC remote repeats while its key is held.
inline const Items kNecRepeatFrame{18000, 4500, 1120, 192000};

inline Items repeated(const Items& block, int copies) {
    Items out;
    for (int i = 0; i < copies; ++i) out.insert(out.end(), block.begin(), block.end());
    return out;
}

inline Items operator+(Items a, const Items& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace kv::capture::test
