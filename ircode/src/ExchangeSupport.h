// Pieces the Pronto and lircd.conf readers and writers share: lines with
// their numbers, tokens, names between UTF-8 files and stored Windows-1252,
// and building a timed code from durations within what a controller sends.
//
// Threads: no state; any thread, each call on its own data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Message.h"
#include "ircode/RemoteExchange.h"

namespace kv::ircode::exchange {

struct Line {
    std::size_t number;  // from 1
    std::string_view text;
};

// The lines of `text` without their line ends (LF or CR LF).
std::vector<Line> splitLines(std::string_view text);
std::string_view trim(std::string_view s);
// Runs of characters between blanks (space, tab, CR, LF, VT, FF).
std::vector<std::string_view> tokens(std::string_view s);
bool isBlank(char c);

// Throws message `id` of the module's table with "line N" as its place.
[[noreturn]] void failAt(std::size_t line, int id, std::vector<MessageArg> args = {});

// The stored form of a name from a file; nothing, with the reason in `why`,
// when it is empty, longer than a name field or has a character Windows-1252
// cannot hold.
std::optional<std::string> storedName(std::string_view utf8, std::string& why);

// A timed code of these durations (microseconds, alternating mark and
// space from a mark), the first `repeatStart` of them sent once and the
// rest repeated. Minimum repeats 1, sustain on, duty cycle 50. Nothing, with
// the reason in `why`, when a duration is 0 or too long for its stored form,
// or the code breaks kMaxExchangeCategories or kMaxExchangeSequence.
std::optional<FunctionBlock> buildCode(const std::vector<std::uint32_t>& micros, std::size_t repeatStart,
                                       std::uint16_t period, std::string& why);

// Adds `f` to `remote` unless a function of that name is there already, which
// is an issue.
void addFunction(RemoteRecord& remote, FunctionBlock f, std::vector<ExchangeIssue>& issues);

RemoteKey keyOf(const RemoteRecord& r);

// "# manufacturer: X" and the like: the key (lower case) and its value,
// when `line` is such a comment.
std::optional<std::pair<std::string, std::string_view>> keyComment(std::string_view line);

}  // namespace kv::ircode::exchange
