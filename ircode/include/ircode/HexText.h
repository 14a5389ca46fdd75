// The hex text form of an IR code: 16-bit hexadecimal words separated by
// white space (space, tab, CR, LF):
//
//   word 0         code type, 0000
//   word 1         carrier word F: carrier period = F * 0.241246 us
//   word 2         O, burst pairs sent once
//   word 3         R, burst pairs repeated
//   word 4 ...     2 * (O + R) burst lengths in carrier periods, alternating
//                  on and off; the first 2 * O form the once part
//
// Reading builds a timed code (format 2) with minimum repeats 1, sustain on
// and a 50 % duty cycle; failures raise MessageError with the numbers of
// Messages.h and build nothing.
//
// Threads: the functions keep no state of their own; they may be called from
// any thread at once, each call on its own data.
#pragma once

#include <string>
#include <string_view>

#include "ircode/RemoteRecord.h"

namespace kv::ircode {

// What the hex view shows for a code that has no hex form.
inline constexpr const char* kNotRepresentableText = "<<this code is not representable in HEX format>>";

// Longest text the reader looks at, and most tokens it reads.
constexpr std::size_t kMaxHexTextLength = 16383;
constexpr std::size_t kMaxHexTokens = 500;
// Distinct durations a code read from hex text may hold.
constexpr std::size_t kMaxHexCategories = 20;

// The hex text of a function: empty for a function without code;
// kNotRepresentableText when the repeat start or length is odd, the period
// is 0, the code is malformed, or a burst would not fit a 16-bit word.
std::string writeHexText(const FunctionBlock& f);

// Reads hex text into a new function block (its name left empty). Throws
// kv::MessageError with ids 30000-30004 and 30006; a token above FFFF is
// refused (id 0) naming its position, and a text without a single burst pair
// is refused with 30003. Tokens behind the 500th are not read; a count that
// the limit makes wrong says so in its 30003 message.
FunctionBlock readHexText(std::string_view text);

}  // namespace kv::ircode
