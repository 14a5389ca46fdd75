// Reads the RTF of the configuration report into a QTextDocument for
// display and printing.
//
// The reader understands exactly what reports/RichTextWriter.h emits: the
// font table (faces by index), \plain, \fN, \fsN, \b, \i, \ul (with the
// "0" and \ulnone forms that switch them off), \pard, \ql, \qc, \qr, \qj,
// \txN, \par, \tab, \deftabN, the control symbols \\ \{ \} and \'hh
// (Windows-1252 characters). Other control words are ignored and other
// destination groups ({\* ...}, {\colortbl ...}) skipped, so a document
// outside that vocabulary shows its text without its finer formatting.
// Unbalanced braces are tolerated: a stray '}' is ignored and unclosed
// groups end with the input.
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
