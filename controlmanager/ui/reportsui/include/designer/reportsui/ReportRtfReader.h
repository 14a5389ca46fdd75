// Reads the RTF of the configuration report into a QTextDocument for
// display and printing.
//
// The RTF is parsed by reports/RtfReader.h, which reads the vocabulary of
// the report writer and tolerates anything else; its paragraphs become
// blocks (alignment, tab stops) and its runs character formats (face,
// size, bold, italic, underline).
//
// Lengths: twips are converted at 96 pixels per inch (15 twips a pixel), the
// unit the document lays out in on screen.
//
// Threads: call on the thread that owns `document`.
#pragma once

#include <QByteArray>

class QTextDocument;

namespace kv::designer::reportsui {

// Replaces the contents of `document` with the document in `rtf`.
void readReportRtf(const QByteArray& rtf, QTextDocument* document);

}  // namespace kv::designer::reportsui
