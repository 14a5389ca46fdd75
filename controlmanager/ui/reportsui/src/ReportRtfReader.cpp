/*
 * Converts the parsed RTF model into Qt text. Each RTF paragraph becomes a block carrying its
 * alignment and left tab stops, and each run becomes text with a character format. Lengths go from
 * twips to pixels at 15 twips a pixel (1440 per inch over 96).
 */
#include "designer/reportsui/ReportRtfReader.h"

#include "base/Cp1252.h"
#include "reports/RtfReader.h"

#include <QList>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

namespace kv::designer::reportsui {
namespace {

constexpr double kTwipsPerPixel = 15.0;

// The report's strings are in code page 1252; they pass through UTF-8 to reach QString.
QString text(const std::string& cp1252) { return QString::fromStdString(cp1252::toUtf8(cp1252)); }

// Maps the RTF alignment codes 1, 2 and 3 to centre, justify and right; any other value is
// left-aligned.
Qt::Alignment alignment(int a) {
    switch (a) {
    case 1: return Qt::AlignHCenter;
    case 2: return Qt::AlignJustify;
    case 3: return Qt::AlignRight;
    default: return Qt::AlignLeft;
    }
}

}  // namespace

void readReportRtf(const QByteArray& rtf, QTextDocument* document) {
    const reports::RtfDocument doc = reports::readRtf(std::string_view(rtf.constData(), std::size_t(rtf.size())));
    document->clear();
    QTextOption option = document->defaultTextOption();
    // The document-wide default tab spacing: 720 twips, for example, becomes 48 pixels.
    option.setTabStopDistance(doc.defaultTab / kTwipsPerPixel);
    document->setDefaultTextOption(option);

    QTextCursor cursor(document);
    bool first = true;
    for (const auto& p : doc.paragraphs) {
        QTextBlockFormat block;
        block.setAlignment(alignment(p.alignment));
        QList<QTextOption::Tab> tabs;
        for (int twips : p.tabStops) tabs.append(QTextOption::Tab(twips / kTwipsPerPixel, QTextOption::LeftTab));
        block.setTabPositions(tabs);
        // After clear() the document already holds one empty block. The first paragraph reformats
        // that block instead of inserting another, which would leave an empty first line.
        if (first)
            cursor.setBlockFormat(block);
        else
            cursor.insertBlock(block);
        first = false;
        for (const auto& run : p.runs) {
            QTextCharFormat f;
            // A run whose font index is missing from the font table keeps the default family.
            if (const auto face = doc.fonts.find(run.font); face != doc.fonts.end())
                f.setFontFamilies({text(face->second)});
            // RTF sizes are in half points: 32 gives 16 pt.
            f.setFontPointSize(run.halfPoints / 2.0);
            f.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
            f.setFontItalic(run.italic);
            f.setFontUnderline(run.underline);
            cursor.insertText(text(run.text), f);
        }
    }
}

}  // namespace kv::designer::reportsui
