// Carrier frequency and repeat count as the user sees and enters them.
//
// The function header keeps the carrier as a period in nanoseconds (u16,
// 0 = no carrier value); the frequency in kHz is 1 000 000 / period.
//
// Threads: the functions keep no state of their own; they may be called from
// any thread at once, each call on its own data.
#pragma once

#include <cstdint>
#include <string>

namespace kv::ircode {

// Upper bound for the "Repeats" value (minimum repeats of a function).
constexpr int kMaxMinimumRepeats = 25;

// Displayed frequency in kHz: 0.0 for period 0, 15.0 for a period of 65500
// or more, never above 455.0.
double displayedKHz(std::uint16_t periodNs);
// "%3.1f KHz" of displayedKHz.
std::string formatCarrier(std::uint16_t periodNs);

// Period for a frequency entered in kHz: below 1.0 gives 0 (no carrier);
// otherwise the frequency is clamped to 15.3..460.0 and the period is
// 1 000 000 / f, truncated. Not-a-number counts as below 1.0.
std::uint16_t periodFromEnteredKHz(double kHz);

// Repeats as stored from an entered value: negative values give 0, values
// above 25 are capped at 25.
std::uint8_t minimumRepeatsFromEntry(long value);

}  // namespace kv::ircode
