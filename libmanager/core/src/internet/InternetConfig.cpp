/*
 * Reads the Internet settings from INI-style text. Only key=value lines inside the first section
 * whose name matches kConfigSection case-insensitively are used, and each known key keeps its
 * first value. parse() then turns the strings into fields, an over-wide string becoming empty, and
 * the two versions into integers. complete() reports whether all seven were found, and
 * protocolCheck() weighs the versions against kClientProtocolVersion, a result protocolMessage()
 * turns into a message id.
 */
#include "codewell/internet/InternetConfig.h"

#include "codewell/internet/InternetMessages.h"

#include "base/Cp1252.h"

#include <climits>
#include <iterator>
#include <optional>

namespace kv::codewell::internet {
namespace {

// A trailing '\r' is dropped too, so CRLF text parses like LF text.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Removes one pair of matching quotes; a lone or mismatched quote stays.
std::string_view unquote(std::string_view s) {
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
        return s.substr(1, s.size() - 2);
    return s;
}

// The width counts a terminator: a value may have at most width - 1 characters. Missing or longer
// values give nullopt, which parse turns into "".
std::optional<std::string> readString(const std::optional<std::string>& raw, std::size_t width) {
    if (!raw || raw->size() > width - 1) return std::nullopt;
    return raw;
}

// A missing value gives -1, the mark complete() treats as absent. Otherwise an optional sign, then
// digits up to the first non-digit: "12abc" gives 12, "abc" gives 0, "-3" gives -3.
int readInt(const std::optional<std::string>& raw) {
    if (!raw) return -1;
    std::string_view s = *raw;
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    long long value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        if (value > INT_MAX) value = INT_MAX;  // saturate: a huge version is still "newer"
    }
    return int(negative ? -value : value);
}

}  // namespace

InternetConfig InternetConfig::parse(std::string_view text) {
    // Only the keys of our section matter; each keeps its first value.
    constexpr std::string_view kKeys[] = {"MOTDFile",   "LibIndex",    "LibFilePrefix", "SubmitScript",
                                          "SubmitHost", "MinProtoVer", "CurProtoVer"};
    // One slot per key in kKeys order; the indices 0 to 6 below depend on that order.
    std::optional<std::string> values[std::size(kKeys)];
    bool inSection = false;
    bool sectionSeen = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        // The last line may lack a '\n'; npos leaves no text after it.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // A header without ']' is ignored and leaves inSection as it was.
            if (close == std::string_view::npos) continue;
            // A section given twice counts where it first appears.
            const bool ours = cp1252::equalNoCase(trim(line.substr(1, close - 1)), kConfigSection);
            // Any other section ends ours; a second header for ours does not reopen it, because
            // sectionSeen is already set.
            inSection = ours && !sectionSeen;
            sectionSeen = sectionSeen || ours;
            continue;
        }
        if (!inSection) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = trim(line.substr(0, equals));
        for (std::size_t i = 0; i < std::size(kKeys); ++i)
            if (!values[i] && cp1252::equalNoCase(key, kKeys[i]))
                values[i] = std::string(unquote(trim(line.substr(equals + 1))));
    }

    InternetConfig c;
    auto take = [&](std::size_t i, std::size_t width) { return readString(values[i], width).value_or(""); };
    c.motdFile = take(0, kUrlWidth);
    c.libIndex = take(1, kUrlWidth);
    c.libFilePrefix = take(2, kUrlWidth);
    c.submitScript = take(3, kUrlWidth);
    c.submitHost = take(4, kHostWidth);
    c.minProtoVer = readInt(values[5]);
    c.curProtoVer = readInt(values[6]);
    return c;
}

bool InternetConfig::complete() const {
    return !motdFile.empty() && !libIndex.empty() && !libFilePrefix.empty() && !submitScript.empty() &&
           !submitHost.empty() && minProtoVer != -1 && curProtoVer != -1;
}

ProtocolCheck InternetConfig::protocolCheck() const {
    // MustUpdate wins over NewerAvailable; a missing version (-1) never exceeds the client's, so
    // it counts as Current.
    if (minProtoVer > kClientProtocolVersion) return ProtocolCheck::MustUpdate;
    if (curProtoVer > kClientProtocolVersion) return ProtocolCheck::NewerAvailable;
    return ProtocolCheck::Current;
}

// Current maps to 0, meaning there is no message to show.
int protocolMessage(ProtocolCheck check) {
    switch (check) {
    case ProtocolCheck::MustUpdate: return kMsgInternetMustUpdate;
    case ProtocolCheck::NewerAvailable: return kMsgInternetNewVersion;
    case ProtocolCheck::Current: break;
    }
    return 0;
}

}  // namespace kv::codewell::internet
