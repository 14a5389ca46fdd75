// JSON text for the tools' --json output.
//
// Threads: the functions keep no state of their own; they may be called from
// any thread at once, each call on its own data.
#pragma once

#include <string>
#include <string_view>

namespace kv::tools {

// A JSON string literal, quotes included, of UTF-8 text. Quotes, backslashes
// and every control character (C0, DEL and C1) are escaped; a byte that is
// not part of well-formed UTF-8 becomes U+FFFD, so the result is valid JSON
// whatever the input.
std::string jsonString(std::string_view utf8);

}  // namespace kv::tools
