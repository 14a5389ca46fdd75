// The Internet library's configuration: the small initialisation file that
// the client fetches first and that tells it where everything else is.
//
//     [Internet Library]
//     MOTDFile=http://host/motd.rtf        message of the day (rich text)
//     LibIndex=http://host/index.txt       the library index
//     LibFilePrefix=http://host/lib/       base of each index entry's file
//     SubmitScript=/cgi-bin/submit         object path on the submission host
//     SubmitHost=host                      submission server (HTTP, port 80)
//     MinProtoVer=1                        oldest protocol the server serves
//     CurProtoVer=1                        newest protocol
//
// Reading follows the usual initialisation-file rules: section and key names
// are compared without regard to case and the first occurrence counts; blank
// lines and lines starting with ';' are ignored; names and values are
// trimmed of spaces and tabs, and a value wholly enclosed in matching quotes
// loses them. A string value is read into a buffer of a fixed width (512, or
// 128 for the host), so it may hold width - 1 characters; a longer value is
// treated as missing rather than cut, because a cut address would silently
// name another file. An integer is the decimal number at the start of its
// value (an optional sign, then digits; 0 when there are none); a missing
// integer reads as -1.
//
// The configuration is complete only when the five strings are non-empty and
// both integers are present. The client speaks protocol version 1: a server
// whose oldest protocol is newer than that cannot be used; one whose newest
// protocol is newer can, with a notice that a new version exists.
//
// Threads: a parsed configuration is a value; parse() keeps no state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kv::codewell::internet {

inline constexpr int kClientProtocolVersion = 1;
inline constexpr std::string_view kConfigSection = "Internet Library";
inline constexpr std::size_t kUrlWidth = 512;   // MOTDFile, LibIndex, LibFilePrefix, SubmitScript
inline constexpr std::size_t kHostWidth = 128;  // SubmitHost

enum class ProtocolCheck {
    Current,         // nothing to say
    NewerAvailable,  // a newer client exists; this one still works
    MustUpdate,      // the server no longer serves this client
};

struct InternetConfig {
    std::string motdFile;
    std::string libIndex;
    std::string libFilePrefix;
    std::string submitScript;
    std::string submitHost;
    int minProtoVer = -1;
    int curProtoVer = -1;

    static InternetConfig parse(std::string_view text);

    bool complete() const;
    // Decided by the two versions against kClientProtocolVersion; MustUpdate
    // comes first when both apply.
    ProtocolCheck protocolCheck() const;
    // True when the exchange may go on after the message of the day.
    bool usable() const { return protocolCheck() != ProtocolCheck::MustUpdate; }
};

// The message shown for a check (kMsgInternetNewVersion or
// kMsgInternetMustUpdate), 0 for Current.
int protocolMessage(ProtocolCheck check);

}  // namespace kv::codewell::internet
