// A strict check that a text is one JSON value (RFC 8259), for tests of the
// tools' --json output.
#pragma once

#include <cctype>
#include <string_view>

namespace kv::tools::test {

// A recursive-descent checker over t_, with i_ as the read position. Each member returns false at
// the first mismatch and leaves i_ where it stopped. Only valid() decides, by also requiring that
// the whole text has been consumed.
class JsonCheck {
public:
    // Whitespace is allowed around the value, but nothing else after it. For "1 2", the value "1"
    // is read and the space skipped, leaving i_ at 2 instead of 3, so the check fails.
    static bool valid(std::string_view text) {
        JsonCheck c{text};
        c.space();
        if (!c.value()) return false;
        c.space();
        return c.i_ == text.size();
    }

private:
    explicit JsonCheck(std::string_view t) : t_(t) {}
    std::string_view t_;
    std::size_t i_ = 0;
    // Current nesting. value() rejects anything deeper than 64 levels, which also bounds the
    // recursion.
    int depth_ = 0;

    bool more() const { return i_ < t_.size(); }
    // Past the end this returns '\0', which matches no case in value(). Empty or truncated input
    // therefore ends up in number() and fails there.
    char peek() const { return more() ? t_[i_] : '\0'; }
    void space() {
        while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++i_;
    }
    bool eat(char c) {
        if (peek() != c) return false;
        ++i_;
        return true;
    }
    bool word(std::string_view w) {
        // substr clamps at the end of the text, so a truncated "tru" simply does not match.
        if (t_.substr(i_, w.size()) != w) return false;
        i_ += w.size();
        return true;
    }
    bool digits() {
        std::size_t start = i_;
        while (more() && std::isdigit(static_cast<unsigned char>(peek()))) ++i_;
        return i_ > start;
    }
    bool number() {
        eat('-');
        // Either a single 0 or a run of digits. In "01" only the 0 is taken, and the leftover "1"
        // then makes valid() or the enclosing container fail. A "-" with no digits after it fails
        // here.
        if (!eat('0') && !digits()) return false;
        // A '.' must be followed by at least one digit, and an exponent needs digits after its
        // optional sign.
        if (eat('.') && !digits()) return false;
        if (peek() == 'e' || peek() == 'E') {
            ++i_;
            if (!eat('+')) eat('-');
            if (!digits()) return false;
        }
        return true;
    }
    bool string() {
        if (!eat('"')) return false;
        while (more()) {
            auto c = static_cast<unsigned char>(t_[i_++]);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c != '\\') continue;
            if (!more()) return false;
            char e = t_[i_++];
            if (e == 'u') {
                for (int k = 0; k < 4; ++k)
                    if (!more() || !std::isxdigit(static_cast<unsigned char>(t_[i_++]))) return false;
            } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                return false;
            }
        }
        // The text ended before the closing quote.
        return false;
    }
    bool value() {
        if (++depth_ > 64) return false;
        bool ok = false;
        switch (peek()) {
        case '{': ok = members('}', true); break;
        case '[': ok = members(']', false); break;
        case '"': ok = string(); break;
        case 't': ok = word("true"); break;
        case 'f': ok = word("false"); break;
        case 'n': ok = word("null"); break;
        // Covers '-' and digits, and any other character, which number() then rejects.
        default: ok = number();
        }
        --depth_;
        return ok;
    }
    // Shared by arrays and objects, and entered with i_ on the opening bracket. An empty container
    // closes right away. A trailing comma, as in "[1,]", fails because value() finds the closing
    // bracket where a value must be.
    bool members(char close, bool object) {
        ++i_;
        space();
        if (eat(close)) return true;
        for (;;) {
            space();
            if (object) {
                if (!string()) return false;
                space();
                if (!eat(':')) return false;
                space();
            }
            if (!value()) return false;
            space();
            if (eat(close)) return true;
            if (!eat(',')) return false;
        }
    }
};

}  // namespace kv::tools::test
