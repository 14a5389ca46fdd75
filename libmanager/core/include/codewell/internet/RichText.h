// The message of the day's rich text turned into the HTML subset a
// QTextBrowser shows, without Qt.
//
// Rich text ("{\rtf..." after optional white space) is read group by group:
// character formatting (\b, \i, \ul / \ulnone, \fsN in half points, \cfN
// from the colour table, \plain) lives in the group where it is set and
// ends with it; \par and \pard... end paragraphs, \line breaks a line, \tab
// is a tab. Characters come as they are (Windows-1252 bytes), as \'hh
// escapes (Windows-1252) or as \uN (a UTF-16 unit, N signed; the next \ucN
// characters -- 1 unless said -- are its fallback and are dropped). The font,
// colour and style tables, the document information, pictures and every
// "\*" destination are not shown; \binN skips its N bytes of data.
//
// Anything else is plain text: each line (ended by LF or CR LF) a
// paragraph, Windows-1252 unless the whole text is valid UTF-8.
//
// The output is UTF-8: one <p> per paragraph (nothing between them), runs of equal formatting in
// one <span style="..."> with font-weight, font-style, text-decoration,
// font-size (pt) and color; text escaped for HTML, white space kept.
//
// Limits, so that no input can exhaust memory or the stack: groups nest at
// most kRichTextMaxDepth deep (deeper groups share the formatting of the
// deepest kept one), the colour table holds at most kRichTextMaxColours
// entries, control words are read up to 32 letters and their numbers up to
// 10 digits (clamped to the int32 range), font sizes are kept within 1 to
// 400 pt, and \bin never skips past the end of the text.
//
// Threads: a pure function; it keeps no state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kv::codewell::internet {

inline constexpr std::size_t kRichTextMaxDepth = 128;
inline constexpr std::size_t kRichTextMaxColours = 256;

// True when `text` starts (after white space) with "{\rtf".
bool isRichText(std::string_view text);

// The HTML for `text`, rich or plain (see above).
std::string richTextToHtml(std::string_view text);

}  // namespace kv::codewell::internet
