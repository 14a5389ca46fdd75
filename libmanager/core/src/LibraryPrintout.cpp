/*
 * Paints a library's remotes as a three-column table of manufacturer, type and model onto a paged
 * device such as a printer. Each page has a bold header row at the top and a centred footer line
 * at the bottom. metricsFor derives row height, footer band and cell padding from the printout
 * font at the device's resolution. printoutLayout turns those into rows per page and a page count,
 * and paintLibraryPrintout walks the remotes in order, filling each page before opening the next.
 */
#include "codewell/LibraryPrintout.h"

#include "base/Cp1252.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kv::codewell {
namespace {

// Measuring and painting both use this one font, so the row heights from metricsFor fit the text
// painted later.
QFont printoutFont(QPaintDevice* device) {
    QFont font(QStringLiteral("Times New Roman"));
    font.setPointSizeF(11);
    // Point sizes are taken at the device's resolution, not the screen's.
    return QFont(font, device);
}

// Row height and footer band in device pixels.
struct Metrics {
    // Height of one table row: one and a half font line heights, rounded up.
    double row = 0;
    // Band kept free at the bottom of each page for the footer text.
    double footer = 0;
    // Text inset on both sides of a cell, the font's average character width; it also scales the
    // grid pen.
    double padding = 0;
};

Metrics metricsFor(QPaintDevice& device) {
    const QFontMetricsF fm(printoutFont(&device), &device);
    // With a line height of 50 device pixels this gives a row of 75 and a footer of 125.
    return {std::ceil(fm.height() * 1.5), std::ceil(fm.height() * 2.5), std::ceil(fm.averageCharWidth())};
}

// Stored names are CP-1252 bytes and must go through UTF-8 before becoming a QString.
QString text(const std::string& cp1252Name) { return QString::fromStdString(cp1252::toUtf8(cp1252Name)); }

}  // namespace

QString printoutFooter(const QString& title, int page, int pages, const QDate& printed) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // An invalid date falls back to January so the kMonths index stays within 0 to 11.
    const int month = printed.isValid() ? printed.month() : 1;
    return QStringLiteral("%1 page %2 of %3 [Printed %4 %5 %6]")
        .arg(title)
        .arg(page)
        .arg(pages)
        .arg(QLatin1String(kMonths[month - 1]))
        .arg(printed.day())
        .arg(printed.year(), 4, 10, QLatin1Char('0'));
}

PrintoutLayout printoutLayout(QPagedPaintDevice& device, int remoteCount) {
    const Metrics m = metricsFor(device);
    // One row of each page is the header.
    const int fit = int(std::floor((device.height() - m.footer) / m.row)) - 1;
    PrintoutLayout layout;
    // At least one row even on a page too short for any, so the division below never divides by
    // zero.
    layout.rowsPerPage = std::max(1, fit);
    // Rounds up: 83 remotes at 41 per page give (83 + 40) / 41 = 3 pages; an empty library still
    // gets one page with header and footer.
    layout.pages = std::max(1, (std::max(0, remoteCount) + layout.rowsPerPage - 1) / layout.rowsPerPage);
    return layout;
}

int paintLibraryPrintout(QPagedPaintDevice& device, const std::vector<ircode::RemoteKey>& remotes,
                         const QString& title, const QDate& printed) {
    const PrintoutLayout layout = printoutLayout(device, int(remotes.size()));
    const Metrics m = metricsFor(device);
    QPainter painter;
    // Returns 0 pages when painting cannot start on the device.
    if (!painter.begin(&device)) return 0;

    const QFont plain = printoutFont(&device);
    QFont bold = plain;
    bold.setBold(true);
    const double width = device.width();
    const double column = width / 3;
    QPen grid(Qt::black);
    // At least one device pixel wide, thicker on high-resolution devices.
    grid.setWidthF(std::max(1.0, m.padding / 8));
    painter.setPen(grid);

    auto paintRow = [&](double top, const QString (&cells)[3], const QFont& font) {
        painter.setFont(font);
        for (int c = 0; c < 3; ++c) {
            const QRectF cell(c * column, top, column, m.row);
            painter.drawRect(cell);
            painter.drawText(cell.adjusted(m.padding, 0, -m.padding, 0), Qt::AlignLeft | Qt::AlignVCenter, cells[c]);
        }
    };

    // Index of the next remote to paint, carried from page to page.
    std::size_t next = 0;
    for (int page = 1; page <= layout.pages; ++page) {
        // The first page is opened by begin(); each later page needs newPage(), and a failure
        // stops painting.
        if (page > 1 && !device.newPage()) break;
        const QString header[3] = {QStringLiteral("Manufacturer"), QStringLiteral("Type"), QStringLiteral("Model")};
        paintRow(0, header, bold);
        // Row 0 holds the header; stops when the page is full or the remotes run out, so the last
        // page may be partly filled.
        for (int row = 1; row <= layout.rowsPerPage && next < remotes.size(); ++row, ++next) {
            const ircode::RemoteKey& key = remotes[next];
            const QString cells[3] = {text(key.manufacturer), text(key.type), text(key.model)};
            paintRow(row * m.row, cells, plain);
        }
        painter.setFont(plain);
        painter.drawText(QRectF(0, device.height() - m.footer, width, m.footer), Qt::AlignCenter,
                         printoutFooter(title, page, layout.pages, printed));
    }
    painter.end();
    return layout.pages;
}

}  // namespace kv::codewell
