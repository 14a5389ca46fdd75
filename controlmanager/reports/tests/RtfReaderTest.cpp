/*
 * Tests readRtf. A document produced by RichTextWriter must read back with its fonts, paragraphs,
 * runs and formats. Unknown or damaged input must still yield its visible text, and paragraph
 * properties must carry across \par.
 */
#include "ReportFixture.h"
#include "reports/RichTextWriter.h"
#include "reports/RtfReader.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kv::reports {
namespace {

TEST(RtfReader, ReadsBackWhatTheWriterWrites) {
    std::ostringstream out;
    RichTextWriter w(out);
    w.open();
    w.paragraph(Align::Center);
    w.font(kFaceArial, 16, kBold);
    // Braces, a backslash and a high byte must survive both the escaping and the reading back.
    w.text("Title {1} \\ Caf\xE9");
    w.paragraph(Align::Left, {20, 35});
    w.font(kFaceTimes, 10, kItalic | kUnderline);
    w.text("Label:");
    w.tab();
    w.font(kFaceArial, 10);
    w.text("  value");
    w.rule();
    w.close();

    const RtfDocument doc = readRtf(out.str());
    // Font names come from the header's table, with the trailing semicolon dropped.
    EXPECT_EQ(doc.fonts.at(0), "MS Sans Serif");
    EXPECT_EQ(doc.fonts.at(2), "Arial");
    EXPECT_EQ(doc.fonts.at(4), "Wingdings");
    EXPECT_EQ(doc.defaultTab, 720);
    ASSERT_EQ(doc.paragraphs.size(), 5u);  // before the first \par, three, after the last

    const RtfParagraph& title = doc.paragraphs[1];
    EXPECT_EQ(title.alignment, 1);
    ASSERT_EQ(title.runs.size(), 1u);
    EXPECT_EQ(title.runs[0].text, "Title {1} \\ Caf\xE9");
    EXPECT_TRUE(title.runs[0].bold);
    // 16 points is written as 32 half-points and read back unchanged.
    EXPECT_EQ(title.runs[0].halfPoints, 32);
    EXPECT_EQ(title.runs[0].font, kFaceArial);

    const RtfParagraph& line = doc.paragraphs[2];
    EXPECT_EQ(line.alignment, 0);
    // Tab stops of 20 and 35 are stored in twips, as 2880 and 5040.
    EXPECT_EQ(line.tabStops, (std::vector<int>{2880, 5040}));
    ASSERT_EQ(line.runs.size(), 2u);
    // The tab joins the text before it because both share one format.
    EXPECT_EQ(line.runs[0].text, "Label:\t");
    EXPECT_TRUE(line.runs[0].italic && line.runs[0].underline && !line.runs[0].bold);
    EXPECT_EQ(line.runs[0].font, kFaceTimes);
    EXPECT_EQ(line.runs[1].text, "  value");  // the blank after a control word is its delimiter, no more
    EXPECT_FALSE(line.runs[1].italic);

    EXPECT_EQ(doc.paragraphs[3].alignment, 1);
    // The rule stands in its own centred paragraph.
    EXPECT_EQ(doc.paragraphs[3].runs.at(0).text, std::string(66, '_'));
}

// Flattens a document to its text, with '|' ending each paragraph.
std::string plain(const RtfDocument& doc) {
    std::string s;
    for (const auto& p : doc.paragraphs) {
        for (const auto& r : p.runs) s += r.text;
        s += '|';
    }
    return s;
}

TEST(RtfReader, ToleratesWhatItDoesNotKnowAndDamagedInput) {
    const struct {
        const char* rtf;
        const char* text;
    } cases[] = {
        {"{\\rtf1{\\colortbl\\red0;}x{\\*\\unknown hidden}\\par y\\tab z\\'e9}", "x|y\tz\xE9|"},
        {"}}{\\rtf1 a{\\b b}c", "abc|"},
        {"{\\rtf1 a\\'4g\\'\\", "a4g|"},
        {"{\\rtf1\\fs99999999999999 a\\tx-5\\f-99999999 b\\qz c}", "abc|"},
        {"{\\rtf1{\\fonttbl{\\f0 Broken", "|"},
    };
    for (const auto& c : cases) EXPECT_EQ(plain(readRtf(c.rtf)), c.text) << c.rtf;
}

// Paragraph properties carry over \par until \pard.
TEST(RtfReader, ParagraphPropertiesCarryOver) {
    // \pard, \qr and \tx100 set paragraph 0, and each \par copies them on until the last \pard
    // clears paragraph 2.
    const RtfDocument doc = readRtf("{\\rtf1\\pard\\qr\\tx100 a\\par b\\par\\pard c}");
    ASSERT_EQ(doc.paragraphs.size(), 3u);
    EXPECT_EQ(doc.paragraphs[1].alignment, 3);
    EXPECT_EQ(doc.paragraphs[1].tabStops, std::vector<int>{100});
    EXPECT_EQ(doc.paragraphs[2].alignment, 0);
    EXPECT_TRUE(doc.paragraphs[2].tabStops.empty());
}

}  // namespace
}  // namespace kv::reports
