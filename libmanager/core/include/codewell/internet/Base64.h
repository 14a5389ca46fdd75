// Base64 with the standard alphabet (A-Z, a-z, 0-9, '+', '/') and '=' to
// fill the last group, without line breaks: the form of the submission's
// data parts and of the stored contact address.
//
// Threads: the functions keep no state; any thread.
#pragma once

#include "base/Bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace kv::codewell::internet {

std::string base64Encode(ByteSpan data);
inline std::string base64Encode(std::string_view text) {
    return base64Encode(ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}
// Nothing when `text` is not canonical Base64 of the form base64Encode
// writes: a length that is not a multiple of four, a character outside the
// alphabet, '=' anywhere but at the end, or filler bits that are not zero.
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace kv::codewell::internet
