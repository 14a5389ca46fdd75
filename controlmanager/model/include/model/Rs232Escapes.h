// The two text forms of an RS-232 string and their conversion to bytes.
//
// An RS-232 step sends at most 60 raw bytes. The user edits them either as
// escaped text (printable characters stand for themselves, other bytes are
// backslash escapes: \\ \a \b \e \f \n \r \t \v \xHH \dNNN) or as hex text
// (two hexadecimal digits a byte, anything else between them ignored).
//
// Parsing never prompts: a failure comes back as the message number, its
// filled-in text and the character offset where the parse stopped, which is
// where the editor puts its caret. `legacyResult()` gives the single integer
// the editor works with: the byte count on success, the negated offset on
// failure (an offset is never 0 for a failing parse).
//
// Threads: the functions keep no state of their own; they may be called from
// any thread at once, each call on its own data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::model {

inline constexpr std::size_t kRs232MaxBytes = 60;
// The edit field of the step dialog takes at most this many characters.
inline constexpr std::size_t kRs232MaxTextLength = 512;

enum class Rs232TextForm { Escaped, Hex };

struct Rs232ParseResult {
    std::vector<std::uint8_t> bytes;  // valid only when ok()
    int messageId = 0;                // 0 on success, else 21450 ... 21454
    std::string message;              // the filled-in message text
    std::vector<std::string> values;  // what fills the text's markers
    std::size_t offset = 0;           // character offset where the parse stopped

    bool ok() const { return messageId == 0; }
    int legacyResult() const { return ok() ? int(bytes.size()) : -int(offset); }
};

Rs232ParseResult parseRs232Text(std::string_view text, Rs232TextForm form);

// Escaped form: radix 16 writes other bytes as \xHH (uppercase), any other
// radix as \dNNN. Hex form: uppercase pairs separated by one space.
std::string formatRs232Text(const std::vector<std::uint8_t>& bytes, Rs232TextForm form, int radix = 16);

}  // namespace kv::model
