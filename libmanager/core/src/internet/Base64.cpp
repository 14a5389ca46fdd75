/*
 * Converts bytes to and from standard Base64 text with the '+' and '/' alphabet and '=' padding.
 * Encoding packs each three bytes into 24 bits and emits four six-bit digits from kAlphabet.
 * Decoding reverses this and rejects text whose length is not a multiple of four, any character
 * outside the alphabet, or nonzero bits under the padding.
 */
#include "codewell/internet/Base64.h"

namespace kv::codewell::internet {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of kAlphabet; -1 marks every other character, '=' included, so padding is never read as
// a digit.
int valueOf(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string base64Encode(ByteSpan data) {
    std::string out;
    // Four characters per started group of three bytes, e.g. 4 bytes reserve (4 + 2) / 3 * 4 = 8.
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t(data[i]) << 16) | (std::uint32_t(data[i + 1]) << 8) | data[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes remain; the missing low bits are zero. E.g. the single byte 0x4D gives
    // digits 19 and 16, so "TQ==".
    const std::size_t left = data.size() - i;
    if (left > 0) {
        std::uint32_t v = std::uint32_t(data[i]) << 16;
        if (left == 2) v |= std::uint32_t(data[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += left == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<Bytes> base64Decode(std::string_view text) {
    // Empty text passes this check and gives an empty result.
    if (text.size() % 4 != 0) return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int pad = 0;
        // Padding is looked for only in the final group; an '=' anywhere else reaches valueOf and
        // rejects the text.
        if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            int d = 0;
            // Padded positions add zero bits, so v still holds 24 bits.
            if (k < 4 - std::size_t(pad)) {
                d = valueOf(text[i + k]);
                if (d < 0) return std::nullopt;
            }
            v = (v << 6) | std::uint32_t(d);
        }
        out.push_back(std::uint8_t(v >> 16));
        if (pad < 2) out.push_back(std::uint8_t(v >> 8));
        if (pad < 1) out.push_back(std::uint8_t(v));
        // Bits below the last whole byte must be zero, so each text decodes
        // from exactly one encoding.
        if ((pad == 1 && (v & 0xFF) != 0) || (pad == 2 && (v & 0xFFFF) != 0)) return std::nullopt;
    }
    return out;
}

}  // namespace kv::codewell::internet
