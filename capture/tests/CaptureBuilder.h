// Raw captures for the tests: items of 24-bit tick counts, the end marker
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
