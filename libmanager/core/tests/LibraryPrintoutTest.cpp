// The print-out of a library onto a PDF: how the remotes fall onto pages,
// and the footer of each page.
#include "codewell/LibraryPrintout.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPdfWriter>

namespace kv::codewell {
namespace {

std::vector<ircode::RemoteKey> remotes(int count) {
    std::vector<ircode::RemoteKey> out;
    for (int i = 0; i < count; ++i) out.push_back({"Acme", "TV", "Model " + std::to_string(i)});
    return out;
}

// Pages of a PDF written by Qt: one "/Type /Page" object each.
int pdfPages(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray pdf = f.readAll();
    int pages = 0;
    for (qsizetype at = pdf.indexOf("/Type /Page"); at >= 0; at = pdf.indexOf("/Type /Page", at + 1))
        if (pdf.mid(at + 11, 1) != "s") ++pages;
    return pages;
}

TEST(LibraryPrintout, FooterNamesThePageAndTheDateInEnglish) {
    EXPECT_EQ(printoutFooter("lib.cml", 2, 7, QDate(2024, 3, 5)), "lib.cml page 2 of 7 [Printed Mar 5 2024]");
    EXPECT_EQ(printoutFooter("x", 1, 1, QDate(1999, 12, 31)), "x page 1 of 1 [Printed Dec 31 1999]");
}

TEST(LibraryPrintout, RowsFillPagesAndEveryPageIsWritten) {
    TempDir dir("kvprintout");
    struct Case {
        int remotes;
    } cases[] = {{0}, {3}, {250}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remotes);
        const QString file = QString::fromStdString(dir.file("out" + std::to_string(c.remotes) + ".pdf"));
        int pages = 0;
        PrintoutLayout layout;
        {
            QPdfWriter pdf(file);
            pdf.setPageSize(QPageSize(QPageSize::A4));
            pdf.setResolution(300);
            layout = printoutLayout(pdf, c.remotes);
            pages = paintLibraryPrintout(pdf, remotes(c.remotes), "lib.cml", QDate(2024, 1, 2));
        }
        // 11-point rows on an A4 page: dozens fit, not hundreds.
        EXPECT_GT(layout.rowsPerPage, 30);
        EXPECT_LT(layout.rowsPerPage, 80);
        const int expected = c.remotes == 0 ? 1 : (c.remotes + layout.rowsPerPage - 1) / layout.rowsPerPage;
        EXPECT_EQ(pages, expected);
        EXPECT_EQ(layout.pages, expected);
        EXPECT_EQ(pdfPages(file), expected);
    }
}

}  // namespace
}  // namespace kv::codewell
