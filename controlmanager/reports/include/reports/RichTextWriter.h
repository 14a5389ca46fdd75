// The rich-text writer: the small RTF vocabulary the reports are made of.
//
// A report is a sequence of operations on one output stream:
//   open()       the fixed document header (font table 0-4, colour table)
//   paragraph()  "\n\par \pard\q{c|r|l}" and one "\txN" per tab stop; tab
//                positions are given in tenths of an inch (144 twips each)
//   font()       "\plain\fN\fsM" (M = twice the point size) and "\b", "\i",
//                "\ul" for style bits 0, 1, 2, then one blank
//   text()       user text; see below
//   tab()        "\tab ", to the next tab stop
//   rule()       a centred line of 66 underscores in a paragraph of its own
//   close()      "\n\par }"
//
// Text is written byte for byte except for what would change the document's
// structure: '\', '{' and '}' are written as control symbols ("\\", "\{",
// "\}") and bytes 0x80-0xFF (Windows-1252 letters of stored names) as
// "\'hh". Plain ASCII text therefore appears in the file as it was given.
//
// The writer never flushes or closes the stream by itself except in
// close(); the file helpers below check the stream after closing.
//
// Threads: one writer belongs to one thread; writers on distinct streams are
// independent.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kv::reports {

enum class Align { Left = 0, Center = 1, Right = 3 };

enum FontFace : int { kFaceSansSerif = 0, kFaceSymbol = 1, kFaceArial = 2, kFaceTimes = 3, kFaceWingdings = 4 };

enum FontStyle : unsigned { kPlain = 0, kBold = 1, kItalic = 2, kUnderline = 4 };

class RichTextWriter {
public:
    explicit RichTextWriter(std::ostream& out) : out_(out) {}

    void open();
    // `alignment` takes the stored values: 1 centre, 3 right, anything else left.
    void paragraph(int alignment, const std::vector<int>& tabStops = {});
    void paragraph(Align a, const std::vector<int>& tabStops = {}) { paragraph(int(a), tabStops); }
    void font(int face, int points, unsigned style = kPlain);
    void text(std::string_view s);
    void tab();
    void rule();
    void close();

private:
    std::ostream& out_;
};

// The text as text() writes it.
std::string escapeRtfText(std::string_view s);

}  // namespace kv::reports
