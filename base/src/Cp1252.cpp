/*
 * Converts between Windows-1252 bytes and Unicode. codePoint and appendUtf8 produce UTF-8, and
 * fromUtf8 decodes back leniently, writing '?' for characters with no 1252 form. nameFromUtf8
 * decodes through the strict utf8Sequence, which isUtf8 also uses, and throws a MessageError
 * instead of substituting. Only bytes 0x80-0x9F need the kHigh table. toUpper and toLower fold the
 * code page's letters for compareNoCase and upper.
 */
#include "base/Cp1252.h"

#include "base/MessageError.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace kv::cp1252 {
namespace {

// Unicode code points of 0x80-0x9F.
constexpr std::array<std::uint16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

// Every byte outside 0x80-0x9F is its own code point, as in Latin-1, e.g. 0xE9 gives U+00E9.
std::uint32_t codePoint(unsigned char c) { return (c >= 0x80 && c < 0xA0) ? kHigh[c - 0x80] : c; }

// Example: U+00E9 is below 0x800, giving 0xC0|(0xE9>>6) = 0xC3 then 0x80|(0xE9&0x3F) = 0xA9.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

char toUpper(char ch) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 'a' && c <= 'z') return char(c - 32);
    if (c == 0x9A || c == 0x9C || c == 0x9E) return char(c - 0x10);  // š œ ž
    if (c == 0xFF) return char(0x9F);                                   // ÿ -> Ÿ
    if (c >= 0xE0 && c != 0xF7) return char(c - 32);                    // à..þ except ÷
    return ch;
}

char toLower(char ch) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z') return char(c + 32);
    if (c == 0x8A || c == 0x8C || c == 0x8E) return char(c + 0x10);
    if (c == 0x9F) return char(0xFF);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char(c + 32);
    return ch;
}

std::string upper(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = toUpper(c);
    return r;
}

// Compares upper-cased bytes as unsigned values, so code-page letters sort above ASCII. When one
// side is a prefix of the other, the shorter comes first, e.g. "ab" against "abc" gives -1.
int compareNoCase(std::string_view a, std::string_view b) {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(toUpper(a[i]));
        auto y = static_cast<unsigned char>(toUpper(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::string toUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char ch : s) appendUtf8(out, codePoint(static_cast<unsigned char>(ch)));
    return out;
}

// Unlike utf8Sequence, this accepts overlong and surrogate forms and decodes them. A four-byte
// lead consumes the next three bytes without examining them.
std::string fromUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        std::uint32_t cp = c;
        std::size_t len = 1;
        if (c >= 0xC0 && c < 0xE0 && i + 1 < s.size() && (s[i + 1] & 0xC0) == 0x80) {
            cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
            len = 2;
        } else if (c >= 0xE0 && c < 0xF0 && i + 2 < s.size() && (s[i + 1] & 0xC0) == 0x80 &&
                   (s[i + 2] & 0xC0) == 0x80) {
            cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
            len = 3;
        } else if (c >= 0xF0 && c < 0xF8 && i + 3 < s.size()) {
            cp = 0x110000;  // outside the BMP: no 1252 form
            len = 4;
        }
        i += len;
        // Here the code point equals the 1252 byte, e.g. C3 A9 decodes to 0xE9, which is written
        // as that byte.
        if (cp < 0x80 || (cp >= 0xA0 && cp < 0x100)) {
            out += char(cp);
            continue;
        }
        char mapped = '?';
        for (std::size_t k = 0; k < kHigh.size(); ++k)
            if (kHigh[k] == cp) { mapped = char(0x80 + k); break; }
        // Only bytes 0x80-0x9F reach here with len 1, because the other bytes were written above.
        // Each is kept whatever the lookup found.
        if (len == 1) mapped = char(c);  // stray byte: keep it as Latin-1
        out += mapped;
    }
    return out;
}

namespace {

// Controls (C0, DEL and 0x80-0x9F) show only as "U+0009 (a control character)". Any other
// character shows as its quoted UTF-8 bytes followed by the U+ form.
std::string describe(std::uint32_t cp, std::string_view utf8) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) return std::string(buf) + " (a control character)";
    return "'" + std::string(utf8) + "' (" + buf + ")";
}

}  // namespace

// Returns the length 1-4 of the sequence at s[i] and puts its code point in cp. It returns 0 for a
// bad lead (0x80-0xC1, or 0xF5 and up), a cut-off or malformed sequence, an overlong form, a value
// above 0x10FFFF or a surrogate. i must lie inside s.
std::size_t utf8Sequence(std::string_view s, std::size_t i, std::uint32_t& cp) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t len =
        c < 0x80 ? 1 : c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return 0;
    cp = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3Fu);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp < 0xE000))
        return 0;
    return len;
}

// Empty text counts as UTF-8, and the first refused sequence gives false.
bool isUtf8(std::string_view s) {
    std::uint32_t cp = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = utf8Sequence(s, i, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

// Converts a name exactly or refuses it. A bad UTF-8 sequence is reported by its 1-based byte
// offset. An unmappable or control character is reported by its 1-based character number, e.g. the
// tab in "A\tB" is character 2.
std::string nameFromUtf8(std::string_view s, std::string_view what) {
    std::string out;
    out.reserve(s.size());
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++chars) {
        std::uint32_t cp = 0;
        const std::size_t len = utf8Sequence(s, i, cp);
        if (len == 0) throw MessageError(baseMessages(), Message(kMsgNameNotUtf8, {what, i + 1}));
        std::string_view seq = s.substr(i, len);
        i += len;
        int mapped = -1;
        // Code points 0x80-0x9F never reach the kHigh search, so C1 controls are refused even when
        // written as valid UTF-8.
        if (cp >= 0x20 && cp < 0x7F) mapped = int(cp);
        else if (cp >= 0xA0 && cp < 0x100) mapped = int(cp);
        else if (cp >= 0x100)
            for (std::size_t k = 0; k < kHigh.size(); ++k)
                if (kHigh[k] == cp) { mapped = int(0x80 + k); break; }
        if (mapped < 0) {
            // Characters outside the BMP are not found in kHigh, so they are reported as
            // unrepresentable rather than as controls.
            bool control = cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0);
            throw MessageError(baseMessages(),
                               Message(control ? kMsgNameControl : kMsgNameCharacter, {what, describe(cp, seq), chars + 1}));
        }
        out += char(mapped);
    }
    return out;
}

}  // namespace kv::cp1252
