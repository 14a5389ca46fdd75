// Feeds arbitrary bytes to the message of the day's converter and checks
// what the browser relies on: the HTML is UTF-8 without control characters
// (other than tab), and every paragraph and span that opens also closes.
#include "codewell/internet/RichText.h"

#include "base/Cp1252.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace kv::codewell::internet;

namespace {

std::size_t count(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string html = richTextToHtml(text);
    if (!kv::cp1252::isUtf8(html)) __builtin_trap();
    for (char c : html)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') __builtin_trap();
    if (count(html, "<p ") != count(html, "</p>")) __builtin_trap();
    if (count(html, "<span ") != count(html, "</span>")) __builtin_trap();
    return 0;
}
