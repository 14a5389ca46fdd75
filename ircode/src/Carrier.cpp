/*
 * Converts between a carrier period in nanoseconds and the kilohertz shown or entered, and clamps
 * an entered repeat count to its byte.
 */
#include "ircode/Carrier.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kv::ircode {

double displayedKHz(std::uint16_t periodNs) {
    if (periodNs == 0) return 0.0;
    // Very long periods show as 15 kHz; otherwise the value is 1e6 / period capped at 455, e.g.
    // 26316 ns gives 38.0.
    if (periodNs >= 65500) return 15.0;
    return std::min(1000000.0 / periodNs, 455.0);
}

std::string formatCarrier(std::uint16_t periodNs) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%3.1f KHz", displayedKHz(periodNs));
    return buf;
}

std::uint16_t periodFromEnteredKHz(double kHz) {
    // The negated test also maps NaN to 0, meaning no carrier.
    if (!(kHz >= 1.0)) return 0;
    kHz = std::clamp(kHz, 15.3, 460.0);
    // 1e6 / 15.3 = 65359.47, so the truncated period always fits 16 bits.
    return static_cast<std::uint16_t>(1000000.0 / kHz);
}

std::uint8_t minimumRepeatsFromEntry(long value) {
    return static_cast<std::uint8_t>(std::clamp<long>(value, 0, kMaxMinimumRepeats));
}

}  // namespace kv::ircode
