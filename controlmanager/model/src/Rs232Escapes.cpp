/*
 * Converts RS-232 command text to bytes and back, in two text forms: hex digit pairs, or
 * characters with backslash escapes. parseRs232Text picks the parser for the form. Each parser
 * stops at the first error and returns the message id, its filled text, its arguments and the
 * offset in the text. Neither parser grows a result past kRs232MaxBytes. formatRs232Text writes
 * bytes back out using the same escapes that parseEscaped reads.
 */
#include "model/Rs232Escapes.h"

#include "model/MacroMessages.h"

namespace kv::model {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The arguments are kept both inside the filled message and as separate strings in values. The
// offset is the position in the parsed text that the error points at.
Rs232ParseResult failure(int id, std::size_t offset, std::initializer_list<std::string_view> args = {}) {
    Rs232ParseResult r;
    r.messageId = id;
    r.message = fillMacroMessage(id, args);
    r.values.assign(args.begin(), args.end());
    r.offset = offset;
    return r;
}

Rs232ParseResult tooLong(std::size_t offset) {
    return failure(kMsgRs232TooLong, offset, {std::to_string(kRs232MaxBytes)});
}

// Escapes naming a single byte, the letter after the backslash first.
int simpleEscape(char c) {
    switch (c) {
    case '\\': return 0x5C;
    case 'a': return 0x07;
    case 'b': return 0x08;
    case 'e': return 0x1B;
    case 'f': return 0x0C;
    case 'n': return 0x0A;
    case 'r': return 0x0D;
    case 't': return 0x09;
    case 'v': return 0x0B;
    default: return -1;
    }
}

// Walks the text once and checks the byte count before each byte is added. A \x escape takes
// exactly two hex digits and a \d escape exactly three decimal digits. For example, "\x4" at the
// end of the text fails on its missing second digit, and "\d256" fails with the too-large message
// at the offset of its first digit.
Rs232ParseResult parseEscaped(std::string_view text) {
    Rs232ParseResult r;
    std::size_t i = 0;
    // A character past the end of the text is an invalid digit.
    auto at = [&](std::size_t k) { return k < text.size() ? text[k] : '\0'; };
    while (i < text.size()) {
        if (r.bytes.size() == kRs232MaxBytes) return tooLong(i);
        if (text[i] != '\\') {
            r.bytes.push_back(std::uint8_t(text[i]));
            ++i;
            continue;
        }
        const char e = at(i + 1);
        if (int b = simpleEscape(e); b >= 0 && i + 1 < text.size()) {
            r.bytes.push_back(std::uint8_t(b));
            i += 2;
        } else if (e == 'x') {
            int v = 0;
            for (std::size_t k = i + 2; k < i + 4; ++k) {
                const int h = hexValue(at(k));
                if (h < 0) return failure(kMsgRs232BadHexEscape, k);
                v = v * 16 + h;
            }
            r.bytes.push_back(std::uint8_t(v));
            i += 4;
        } else if (e == 'd') {
            int v = 0;
            for (std::size_t k = i + 2; k < i + 5; ++k) {
                const char c = at(k);
                if (c < '0' || c > '9') return failure(kMsgRs232BadDecimalEscape, k);
                v = v * 10 + (c - '0');
            }
            // Three digits can reach 999, so values from 256 to 999 are refused here instead of
            // being wrapped into a byte.
            if (v > 255) return failure(kMsgRs232DecimalTooLarge, i + 2);
            r.bytes.push_back(std::uint8_t(v));
            i += 5;
        } else {
            // A backslash that ends the text names no character; it is shown
            // as the escape of a blank.
            const char shown = i + 1 < text.size() ? e : ' ';
            return failure(kMsgRs232UnknownEscape, i + 1, {std::string_view(&shown, 1)});
        }
    }
    return r;
}

// Every non-hex character, spaces included, is skipped, and digits pair up high nibble first
// across those gaps. For example, "0A 1b" gives 0x0A 0x1B and "1 2" gives 0x12. A final unpaired
// digit yields no byte.
Rs232ParseResult parseHex(std::string_view text) {
    Rs232ParseResult r;
    int high = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int h = hexValue(text[i]);
        if (h < 0) continue;
        if (r.bytes.size() == kRs232MaxBytes) return tooLong(i);
        if (high < 0) {
            high = h;
        } else {
            r.bytes.push_back(std::uint8_t(high * 16 + h));
            high = -1;
        }
    }
    return r;
}

const char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

Rs232ParseResult parseRs232Text(std::string_view text, Rs232TextForm form) {
    return form == Rs232TextForm::Hex ? parseHex(text) : parseEscaped(text);
}

// The hex form writes uppercase pairs separated by single spaces. In the escaped form, the nine
// letter escapes are tried first, then printable 0x20 to 0x7E is written as itself. Any other byte
// becomes \x and two hex digits when radix is 16, or \d and three decimal digits for any other
// radix. For example, 0x05 gives \x05 or \d005, and 0xC8 gives \xC8 or \d200.
std::string formatRs232Text(const std::vector<std::uint8_t>& bytes, Rs232TextForm form, int radix) {
    std::string out;
    if (form == Rs232TextForm::Hex) {
        for (std::uint8_t b : bytes) {
            if (!out.empty()) out += ' ';
            out += kHexDigits[b >> 4];
            out += kHexDigits[b & 15];
        }
        return out;
    }
    for (std::uint8_t b : bytes) {
        switch (b) {
        case 0x5C: out += "\\\\"; continue;
        case 0x07: out += "\\a"; continue;
        case 0x08: out += "\\b"; continue;
        case 0x1B: out += "\\e"; continue;
        case 0x0C: out += "\\f"; continue;
        case 0x0A: out += "\\n"; continue;
        case 0x0D: out += "\\r"; continue;
        case 0x09: out += "\\t"; continue;
        case 0x0B: out += "\\v"; continue;
        default: break;
        }
        if (b >= 0x20 && b < 0x7F) {
            out += char(b);
        } else if (radix == 16) {
            out += "\\x";
            out += kHexDigits[b >> 4];
            out += kHexDigits[b & 15];
        } else {
            out += "\\d";
            out += char('0' + b / 100);
            out += char('0' + b / 10 % 10);
            out += char('0' + b % 10);
        }
    }
    return out;
}

}  // namespace kv::model
