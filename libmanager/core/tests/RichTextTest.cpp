// The message of the day's converter: rich text with its groups, escapes and
// tables, plain text, and input that must not run past its end.
#include "codewell/internet/RichText.h"

#include <gtest/gtest.h>

#include <string>

namespace kv::codewell::internet {
namespace {

// Builds the exact paragraph markup the converter emits, fixed style included, so expected HTML
// compares byte for byte; an empty paragraph's body is "&nbsp;".
std::string p(const std::string& body) {
    return "<p style=\"margin-top:0; margin-bottom:0; white-space:pre-wrap\">" + body + "</p>";
}
// Style strings join properties with "; " in bold, italic order, as the converter writes them.
std::string span(const std::string& style, const std::string& body) {
    return "<span style=\"" + style + "\">" + body + "</span>";
}

// Each case converts one input and compares the whole HTML. For example, "\fs21" is 21 half
// points, which becomes "font-size:10.5pt", and "\fs0" adds no span at all.
TEST(RichText, ConvertsTheShownSubset) {
    struct Case {
        const char* name;
        std::string input;
        std::string html;
    } cases[] = {
        {"paragraphs and line breaks", R"({\rtf1 One\par Two\line Three\par\par Four\par})",
         p("One") + p("Two<br />Three") + p("&nbsp;") + p("Four")},
        {"formatting ends with its group", R"({\rtf1 a{\b b{\i c}}\ul d\ulnone e\b f\b0 g})",
         p("a" + span("font-weight:bold", "b") + span("font-weight:bold; font-style:italic", "c") +
           span("text-decoration:underline", "d") + "e" + span("font-weight:bold", "f") + "g")},
        {"plain resets", R"({\rtf1\b\i x\plain y})", p(span("font-weight:bold; font-style:italic", "x") + "y")},
        {"font size in half points", R"({\rtf1\fs24 a\fs21 b\fs0 c})",
         p(span("font-size:12pt", "a") + span("font-size:10.5pt", "b") + "c")},
        {"colours from the table; automatic and unknown entries are the default",
         R"({\rtf1{\colortbl;\red255\green0\blue16;\red0\green128\blue0;}\cf1 r\cf2 g\cf0 d\cf7 u})",
         p(span("color:#ff0010", "r") + span("color:#008000", "g") + "du")},
        {"tables, information and starred destinations are not shown",
         R"({\rtf1{\fonttbl{\f0 Arial;}}{\stylesheet{\s0 Normal;}}{\info{\title T}}{\*\generator W;}shown})",
         p("shown")},
        {"escapes: hex in Windows-1252, unicode with its fallback, symbols",
         R"({\rtf1 Caf\'e9 \'80\u8364?\uc2\u8364xx\~\{\}\\})", p("Café €€€\u00a0{}\\")},
        {"surrogate pairs make one character", R"({\rtf1\u-10179?\u-8704?})", p("\U0001F600")},
        {"html is escaped, tabs and spaces kept", R"({\rtf1 <a & "b">\tab  x})",
         p("&lt;a &amp; &quot;b&quot;&gt;\t x")},
        {"file line ends are not text; a backslash before one is a paragraph", "{\\rtf1 a\r\nb\\\nc}", p("ab") + p("c")},
        {"binary data is skipped", R"({\rtf1 a\bin3 {}}b})", p("ab")},
        {"text after the document's group is ignored", R"({\rtf1 a}b)", p("a")},
        {"plain text: one paragraph a line, escaped", "Line one\r\nLine <two>\n\nafter blank\n",
         p("Line one") + p("Line &lt;two&gt;") + p("&nbsp;") + p("after blank")},
        {"plain text in Windows-1252", "Caf\xe9", p("Café")},
        {"plain text in UTF-8 stays", "Café", p("Café")},
        {"empty text", "", ""},
    };
    for (const Case& c : cases) {
        // Names the failing case in gtest's output, since every case shares one loop.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(richTextToHtml(c.input), c.html);
    }
    // Leading spaces and line ends before "{\rtf1" still count as rich text, but a cut-off header
    // does not.
    EXPECT_TRUE(isRichText("  \r\n{\\rtf1}"));
    EXPECT_FALSE(isRichText("{\\rt"));
}

// Each input is truncated or malformed. The only demand is that output is still a paragraph
// holding the text read before the break.
TEST(RichText, CutAndHostileInputStaysInBounds) {
    const std::string cases[] = {
        "{\\rtf1 a\\",            // ends after a backslash
        "{\\rtf1 a\\'4",          // half an escape
        "{\\rtf1 a\\bin999999",   // binary data longer than the text
        "{\\rtf1 a\\u",           // a word without its number
        "{\\rtf1 a\\fs99999999999999999999 b",
        "{\\rtf1 a}}}}{{{",
    };
    for (const std::string& input : cases) {
        SCOPED_TRACE(input);
        const std::string html = richTextToHtml(input);
        // rfind with position 0 only matches at the start, so this checks that the output begins
        // with a paragraph.
        EXPECT_EQ(html.rfind("<p", 0), 0u);
        EXPECT_NE(html.find(">a"), std::string::npos);
    }
    // An oversized font size that overflows any integer is held at 400pt rather than wrapping or
    // being dropped.
    EXPECT_NE(richTextToHtml("{\\rtf1 a\\fs99999999999999999999 b").find("font-size:400pt"), std::string::npos);

    // Nesting far past the kept depth neither overflows nor loses the text or
    // the balance of the groups.
    std::string deep = "{\\rtf1\\b ";
    for (int i = 0; i < 100000; ++i) deep += '{';
    deep += "x";
    for (int i = 0; i < 100000; ++i) deep += '}';
    deep += " y}";
    // The bold set in the outer group still applies after 100000 opened and closed groups, and "x"
    // and " y" join one span, so group balance is kept even past the stored depth.
    EXPECT_EQ(richTextToHtml(deep), p(span("font-weight:bold", "x y")));

    // The colour table keeps a bounded number of entries.
    std::string colours = "{\\rtf1{\\colortbl";
    for (int i = 0; i < 1000; ++i) colours += "\\red1;";
    colours += "}\\cf255 a\\cf256 b}";
    // Of the 1000 entries, index 255 still gives "#010000" while 256 falls back to the default
    // colour. The table therefore keeps indices 0 to 255.
    EXPECT_EQ(richTextToHtml(colours), p(span("color:#010000", "a") + "b"));
}

}  // namespace
}  // namespace kv::codewell::internet
