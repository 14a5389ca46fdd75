/*
 * Writes a rich-text document as raw RTF control words on a stream. open starts the outer group
 * and writes the font and colour tables, the other calls append paragraphs, formatting and text,
 * and close ends the group and flushes the stream.
 */
#include "reports/RichTextWriter.h"

#include <boost/format.hpp>

namespace kv::reports {

void RichTextWriter::open() {
    out_ << "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deftab720{\\fonttbl{\\f0\\fswiss MS Sans Serif;}"
            "{\\f1\\froman\\fcharset2 Symbol;}{\\f2\\fswiss\\fprq2 Arial;}{\\f3\\froman Times New Roman;}"
            "{\\f4\\fnil\\fprq2\\fcharset2 Wingdings;}}\n{\\colortbl\\red0\\green0\\blue0;}\n\\deflang1033";
}

void RichTextWriter::paragraph(int alignment, const std::vector<int>& tabStops) {
    // Only 1 gives \qc and only 3 gives \qr; any other value, 2 included, is written as \ql.
    out_ << "\n\\par \\pard\\q" << (alignment == 1 ? 'c' : alignment == 3 ? 'r' : 'l');
    // Stops are given in tenths of an inch and written in twips, so 10 becomes \tx1440.
    for (int pos : tabStops) out_ << boost::format("\\tx%d") % (pos * 144);
}

void RichTextWriter::font(int face, int points, unsigned style) {
    // RTF sizes are in half-points, so 10 points is written as \fs20.
    out_ << boost::format("\\plain\\f%01d\\fs%d") % face % (points * 2);
    if (style & kBold) out_ << "\\b";
    if (style & kItalic) out_ << "\\i";
    if (style & kUnderline) out_ << "\\ul";
    out_ << ' ';
}

void RichTextWriter::text(std::string_view s) { out_ << escapeRtfText(s); }

void RichTextWriter::tab() { out_ << "\\tab "; }

void RichTextWriter::rule() {
    out_ << "\n\\par \\pard\\qc " << std::string(66, '_') << "\\plain";
}

void RichTextWriter::close() {
    out_ << "\n\\par }";
    out_.flush();
}

std::string escapeRtfText(std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    // The input length is a lower bound on the size, since escapes only lengthen the text.
    out.reserve(s.size());
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += c;
        } else if (b >= 0x80) {
            out += "\\'";
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace kv::reports
