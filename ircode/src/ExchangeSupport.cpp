/*
 * Holds the helpers that the exchange-file readers share. They map a format name to an
 * ExchangeFormat, split text into numbered lines and blank-separated tokens, and check names
 * against their stored Windows-1252 form. They also turn a list of microsecond durations into a
 * timed FunctionBlock. Each failure is either thrown with a line number or handed back as a reason
 * in `why` with an empty optional, so a reader can report it as an issue and go on.
 */
#include "ExchangeSupport.h"

#include <cctype>

#include "base/Cp1252.h"
#include "base/MessageError.h"
#include "ircode/Duration.h"
#include "ircode/Messages.h"

namespace kv::ircode {

std::optional<ExchangeFormat> parseExchangeFormat(std::string_view name) {
    std::string lower;
    // The comparison ignores case, so "PRONTO" and "Lircd.Conf" are both accepted.
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "pronto") return ExchangeFormat::Pronto;
    if (lower == "lircd" || lower == "lircd.conf") return ExchangeFormat::Lircd;
    return std::nullopt;
}

ExchangeFormat exchangeFormat(std::string_view name) {
    if (auto f = parseExchangeFormat(name)) return *f;
    // Unlike parseExchangeFormat, an unknown name is an error here.
    throw ircodeError(kMsgExchangeUnknownFormat, {name});
}

const char* exchangeFormatName(ExchangeFormat f) { return f == ExchangeFormat::Pronto ? "pronto" : "lircd"; }

// Builds "manufacturer / type / model, function: text", dropping the key part when all three names
// are empty and the function part when it is empty; with neither, only the text is left.
std::string issueLine(const ExchangeIssue& issue) {
    std::string s;
    const RemoteKey& k = issue.remote;
    if (!k.manufacturer.empty() || !k.type.empty() || !k.model.empty())
        s = cp1252::toUtf8(k.manufacturer) + " / " + cp1252::toUtf8(k.type) + " / " + cp1252::toUtf8(k.model);
    if (!issue.function.empty()) s += (s.empty() ? "" : ", ") + cp1252::toUtf8(issue.function);
    return s.empty() ? issue.text : s + ": " + issue.text;
}

namespace exchange {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t number = 1;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Only a CR right before the LF is dropped, so "a\r\nb" gives "a" and "b".
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back({number++, line});
        // The last line has no LF; "a\nb\n" gives two lines, because the loop ends once the text
        // is used up.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> tokens(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isBlank(s[i])) ++i;
        const std::size_t start = i;
        while (i < s.size() && !isBlank(s[i])) ++i;
        // A run of blanks at the end leaves i == start and adds no empty token.
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

void failAt(std::size_t line, int id, std::vector<MessageArg> args) {
    Message m(id, std::move(args));
    m.where = "line " + std::to_string(line);
    throw MessageError(ircodeMessages(), std::move(m));
}

// The length is checked on the converted form, so it counts stored characters rather than UTF-8
// bytes.
std::optional<std::string> storedName(std::string_view utf8, std::string& why) {
    if (utf8.empty()) {
        why = "the name is empty";
        return std::nullopt;
    }
    std::string stored;
    try {
        stored = cp1252::nameFromUtf8(utf8, "name");
    } catch (const MessageError& e) {
        why = e.what();
        return std::nullopt;
    }
    if (stored.size() > kMaxNameLength) {
        why = "the name \"" + std::string(utf8) + "\" is longer than " + std::to_string(kMaxNameLength) +
              " characters";
        return std::nullopt;
    }
    return stored;
}

std::optional<FunctionBlock> buildCode(const std::vector<std::uint32_t>& micros, std::size_t repeatStart,
                                       std::uint16_t period, std::string& why) {
    if (micros.empty()) {
        why = "the code holds no duration";
        return std::nullopt;
    }
    if (micros.size() > kMaxExchangeSequence) {
        why = "the code has " + std::to_string(micros.size()) + " durations; a controller sends at most " +
              std::to_string(kMaxExchangeSequence);
        return std::nullopt;
    }
    DurationTable table(kMaxExchangeCategories);
    Bytes sequence;
    std::size_t distinct = 0;
    // Each duration is still checked for 0 and for length after the table is full, so those
    // reasons come before the table-size reason.
    for (std::uint32_t d : micros) {
        if (d == 0) {
            why = "the code holds a duration of 0";
            return std::nullopt;
        }
        if (d > kMaxDurationMicros) {
            why = "a duration of " + std::to_string(d) + " us is longer than a code holds (" +
                  std::to_string(kMaxDurationMicros) + " us)";
            return std::nullopt;
        }
        const std::size_t index = table.add(microsToTicks(d));
        if (index == 0) {
            // Only its being non-zero matters: it shows that some duration found no free table
            // entry.
            ++distinct;
            continue;
        }
        sequence.push_back(static_cast<std::uint8_t>(index));
    }
    if (distinct > 0) {
        why = "the code has more than " + std::to_string(kMaxExchangeCategories) +
              " distinct durations, more than a controller takes";
        return std::nullopt;
    }
    FunctionBlock f;
    f.codeKind = kCodeKindTimed;
    f.codeFormat = kCodeFormatTimed;
    f.period = period;
    f.categoryCount = static_cast<std::uint8_t>(table.size());
    // The once part is clamped to the code's length: with 6 durations and repeatStart 10,
    // repeatStart becomes 6 and repeatLength 0.
    f.repeatStart = static_cast<std::uint16_t>(std::min(repeatStart, micros.size()));
    f.repeatLength = static_cast<std::uint16_t>(micros.size() - f.repeatStart);
    f.minimumRepeats = 1;
    f.sustain = 1;
    f.dutyCycle = 50;
    // The code is the duration table followed by one 1-based table index per duration.
    f.code = table.bytes();
    f.code.insert(f.code.end(), sequence.begin(), sequence.end());
    return f;
}

RemoteKey keyOf(const RemoteRecord& r) { return {r.manufacturer, r.type, r.model}; }

// Names are matched by findFunction on the remote, so the first function read under a name is
// kept.
void addFunction(RemoteRecord& remote, FunctionBlock f, std::vector<ExchangeIssue>& issues) {
    if (remote.findFunction(f.name)) {
        issues.push_back({keyOf(remote), f.name, "a function of this name was read before; this one is skipped"});
        return;
    }
    remote.functions.push_back(std::move(f));
}

std::optional<std::pair<std::string, std::string_view>> keyComment(std::string_view line) {
    line = trim(line);
    if (line.empty() || line.front() != '#') return std::nullopt;
    line = trim(line.substr(1));
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string key;
    // Only the key is folded to lower case; the value keeps its case and is only trimmed, so "#
    // Model : TV 1" gives ("model", "TV 1").
    for (char c : trim(line.substr(0, colon))) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key != "manufacturer" && key != "type" && key != "model" && key != "function") return std::nullopt;
    return std::make_pair(key, trim(line.substr(colon + 1)));
}

}  // namespace exchange
}  // namespace kv::ircode
