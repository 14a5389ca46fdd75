// Reads back the RTF the rich-text writer emits (reports/RichTextWriter.h),
// for viewers that cannot read RTF themselves.
//
// Understood: the font table (faces by index), \plain, \fN, \fsN, \b, \i,
// \ul (with the "0" forms and \ulnone that switch them off), \pard, \ql,
// \qc, \qr, \qj, \txN, \par, \tab, \line, \deftabN, and the control symbols
// \\ \{ \} \~ and \'hh. Other control words are ignored and destination
// groups ({\* ...}, {\colortbl ...}, {\info ...} ...) are skipped, so a
// document outside this vocabulary keeps its text without its finer
// formatting. Damaged input never fails: a stray '}' is ignored, unclosed
// groups end with the input, a \'h without two hex digits is dropped and
// numeric parameters are clamped to +-1000000.
//
// Paragraph properties follow RTF: they hold for the current paragraph and
// carry over to the next at \par until \pard resets them.
//
// Threads: the function keeps no state; it may be called from any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kv::reports {

struct RtfRun {
    std::string text;  // Windows-1252, tabs as '\t', \line as '\n'
    int font = 0;      // index into RtfDocument::fonts
    int halfPoints = 24;
    bool bold = false, italic = false, underline = false;

    bool sameFormat(const RtfRun& o) const {
        return font == o.font && halfPoints == o.halfPoints && bold == o.bold && italic == o.italic &&
               underline == o.underline;
    }
};

struct RtfParagraph {
    int alignment = 0;  // 0 left, 1 centre, 2 justified, 3 right
    std::vector<int> tabStops;  // twips
    std::vector<RtfRun> runs;
};

struct RtfDocument {
    std::map<int, std::string> fonts;  // index -> face name (Windows-1252)
    int defaultTab = 720;              // twips
    std::vector<RtfParagraph> paragraphs;  // at least one
};

RtfDocument readRtf(std::string_view rtf);

}  // namespace kv::reports
