/*
 * Tests RichTextWriter byte for byte. Each case runs some writer calls on a string stream and
 * compares the exact output, and a table checks which characters escapeRtfText changes.
 */
#include "reports/RichTextWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace kv::reports {
namespace {

// Runs the calls against a fresh writer and returns everything it wrote.
std::string written(const std::function<void(RichTextWriter&)>& ops) {
    std::ostringstream out;
    RichTextWriter w(out);
    ops(w);
    return out.str();
}

TEST(RichTextWriter, OperationsWriteTheirExactBytes) {
    struct Case {
        const char* what;
        std::function<void(RichTextWriter&)> ops;
        std::string bytes;
    };
    // Tab stops of 10 and 25 tenths of an inch become \tx1440 and \tx3600. Alignment 2 is written
    // as \ql, since only 1 and 3 have their own words. Ten points becomes \fs20, and the default
    // style adds no toggles.
    const Case cases[] = {
        {"header",
         [](RichTextWriter& w) { w.open(); },
         "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deftab720{\\fonttbl{\\f0\\fswiss MS Sans Serif;}{\\f1\\froman\\fcharset2 "
         "Symbol;}{\\f2\\fswiss\\fprq2 Arial;}{\\f3\\froman Times New Roman;}{\\f4\\fnil\\fprq2\\fcharset2 "
         "Wingdings;}}\n{\\colortbl\\red0\\green0\\blue0;}\n\\deflang1033"},
        {"centred", [](RichTextWriter& w) { w.paragraph(1); }, "\n\\par \\pard\\qc"},
        {"right with tabs", [](RichTextWriter& w) { w.paragraph(3, {10, 25}); }, "\n\\par \\pard\\qr\\tx1440\\tx3600"},
        {"other alignments are left", [](RichTextWriter& w) { w.paragraph(2); w.paragraph(0, {1}); },
         "\n\\par \\pard\\ql\n\\par \\pard\\ql\\tx144"},
        {"plain font", [](RichTextWriter& w) { w.font(2, 10); }, "\\plain\\f2\\fs20 "},
        {"every style", [](RichTextWriter& w) { w.font(3, 9, kBold | kItalic | kUnderline); },
         "\\plain\\f3\\fs18\\b\\i\\ul "},
        {"italic only", [](RichTextWriter& w) { w.font(0, 12, kItalic); }, "\\plain\\f0\\fs24\\i "},
        {"text and tab", [](RichTextWriter& w) { w.text("Unit ID:"); w.tab(); w.text("2"); }, "Unit ID:\\tab 2"},
        {"rule",
         [](RichTextWriter& w) { w.rule(); },
         "\n\\par \\pard\\qc __________________________________________________________________\\plain"},
        {"close", [](RichTextWriter& w) { w.close(); }, "\n\\par }"},
    };
    for (const auto& c : cases) EXPECT_EQ(written(c.ops), c.bytes) << c.what;
}

// Ordinary text passes unchanged; only what would end a group, start a
// control word or fall outside 7-bit RTF is escaped.
TEST(RichTextWriter, TextEscapesOnlyWhatWouldBreakTheDocument) {
    // Characters that matter in HTML pass through untouched. High bytes become lowercase \'hh.
    // Text shaped like control words stays inert once its backslashes and braces are escaped.
    const struct {
        std::string in, out;
    } cases[] = {
        {"Kitchen 2: Bass +4 (50%) <ok> & \"q\"", "Kitchen 2: Bass +4 (50%) <ok> & \"q\""},
        {"a\\b{c}d", "a\\\\b\\{c\\}d"},
        {"Caf\xE9 \x80\xFF", "Caf\\'e9 \\'80\\'ff"},
        {"\\par }{\\rtf1", "\\\\par \\}\\{\\\\rtf1"},
    };
    for (const auto& c : cases) EXPECT_EQ(escapeRtfText(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kv::reports
