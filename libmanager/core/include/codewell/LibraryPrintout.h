// The print-out of a library: every remote as a row of a table with the
// columns Manufacturer, Type and Model, a bold header row on each page, in
// 11-point "Times New Roman" with ruled grid lines, as many rows per page as
// fit, and a centred footer "<title> page N of M [Printed Mon D YYYY]".
//
// The same painting serves the printer, the print preview and PDF files: it
// paints onto any QPagedPaintDevice (QPrinter, QPdfWriter, or a paged device
// of the caller's) and starts a new page on the device for every page after
// the first.
//
// Threads: any thread that may paint on the device (QPdfWriter and images:
// any; a printer: the interface thread).
#pragma once

#include "ircode/Library.h"

#include <QDate>
#include <QString>

#include <vector>

class QPagedPaintDevice;

namespace kv::codewell {

// How the rows fall onto the pages of a device.
struct PrintoutLayout {
    int rowsPerPage = 1;
    int pages = 1;  // an empty library still prints its header row
};

// The footer of page `page` (from 1) of `pages`, printed on `printed`; the
// month is abbreviated in English ("Jan" to "Dec") whatever the locale.
QString printoutFooter(const QString& title, int page, int pages, const QDate& printed);

// The layout of `remoteCount` rows on `device` without painting.
PrintoutLayout printoutLayout(QPagedPaintDevice& device, int remoteCount);

// Paints the table of `remotes` (in the order given: the library's list
// order for a library) onto `device`; returns the number of pages, or 0
// when the device cannot be painted on. Names are Windows-1252 text.
int paintLibraryPrintout(QPagedPaintDevice& device, const std::vector<ircode::RemoteKey>& remotes,
                         const QString& title, const QDate& printed = QDate::currentDate());

}  // namespace kv::codewell
