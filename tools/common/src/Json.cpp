/*
 * Turns UTF-8 text into a quoted JSON string literal. It decodes one sequence at a time and
 * escapes quotes, backslashes and control characters, C1 controls included.
 */
#include "tools/Json.h"

#include "base/Cp1252.h"

#include <cstdint>
#include <cstdio>

namespace kv::tools {

std::string jsonString(std::string_view utf8) {
    std::string out = "\"";
    out.reserve(utf8.size() + 2);
    for (std::size_t i = 0; i < utf8.size();) {
        std::uint32_t cp = 0;
        const std::size_t len = cp1252::utf8Sequence(utf8, i, cp);
        if (len == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (cp == '"' || cp == '\\') {
            out += '\\';
            out += char(cp);
        } else if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\t') {
            out += "\\t";
        } else if (cp == '\r') {
            out += "\\r";
        } else if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(cp));
            out += buf;
        } else {
            out.append(utf8.substr(i, len));
        }
        i += len;
    }
    return out + "\"";
}

}  // namespace kv::tools
