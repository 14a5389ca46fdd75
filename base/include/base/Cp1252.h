// Windows-1252 text: stored names in every file of the suite are 8-bit
// Windows-1252 strings. Comparison without regard to case folds the letters of
// that code page (ASCII and the accented Latin-1 letters, plus the few
// letters 1252 places in 0x80-0x9F). Conversion to and from UTF-8 happens only
// at the boundary with widgets and terminals.
//
// Threads: the functions keep no state of their own; they may be called from
// any thread at once, each call on its own data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv::cp1252 {

char toUpper(char c);
char toLower(char c);
std::string upper(std::string_view s);
// <0, 0, >0 like strcmp, comparing the upper-case forms byte by byte.
int compareNoCase(std::string_view a, std::string_view b);
inline bool equalNoCase(std::string_view a, std::string_view b) { return compareNoCase(a, b) == 0; }

// Windows-1252 to UTF-8; undefined code points (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// map to the C1 control of the same number, as the platform does.
std::string toUtf8(std::string_view s);
// UTF-8 to Windows-1252; characters without a 1252 form become '?'.
// Malformed UTF-8 bytes are taken as Latin-1, so no input is lost silently.
std::string fromUtf8(std::string_view s);

// The Unicode code point of one Windows-1252 byte (the five bytes 1252
// leaves unassigned stand for the C1 controls of the same value).
std::uint32_t codePoint(unsigned char c);
// Appends code point `cp` (at most U+10FFFF) in UTF-8.
void appendUtf8(std::string& out, std::uint32_t cp);

// The length of the well-formed UTF-8 sequence at s[i], its code point in
// `cp`; 0 for a byte that does not start one (overlong forms, surrogates and
// code points past U+10FFFF are not UTF-8).
std::size_t utf8Sequence(std::string_view s, std::size_t i, std::uint32_t& cp);
bool isUtf8(std::string_view s);

// UTF-8 to Windows-1252 for a name a user typed (remote, function, device,
// job-info field): a character that 1252 cannot hold, a control character
// (tab, line feed ... which would break tab-separated listings) or malformed
// UTF-8 throws MessageError naming the character and its position, so two
// different names can never collapse into one stored name. `what` names the
// field in the message ("name", "manufacturer" ...).
std::string nameFromUtf8(std::string_view s, std::string_view what = "name");

}  // namespace kv::cp1252
