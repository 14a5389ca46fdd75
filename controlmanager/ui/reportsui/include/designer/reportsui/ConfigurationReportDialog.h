// The "System Configuration Report" dialog: the report of a whole system,
// shown read-only, with OK, "Print..." and "Copy".
//
// Opening: the report is written to a temporary file of the user's
// temporary folder, read back (designer/reportsui/ReportRtfReader.h) into
// the view with a line width of six inches, and the file is removed; the
// dialog takes its remembered size ("Dialog Box Sizes", "System
// Configuration Report") and remembers it when resized. A report that
// cannot be written throws MessageError 21263 from the constructor.
//
// Print... asks for a printer with QPrintDialog (which also offers printing
// to a PDF file) and prints the document under the name "System
// Configuration Report". Copy puts the report's RTF bytes on the clipboard
// under "text/rtf", with its plain text beside them.
//
// The program opens it from File > System Configuration Report:
//
//   auto input = kv::reports::configurationOf(systemFile);  // MessageError on a damaged device
//   ConfigurationReportDialog dialog(input, settings, mainWindow);
//   dialog.exec();
//
// Threads: the GUI thread.
#pragma once

#include "desktop/Settings.h"
#include "reports/ConfigurationReport.h"

#include <QByteArray>
#include <QDialog>
#include <QString>

class QPrinter;
class QPushButton;
class QTextDocument;
class QTextEdit;

namespace kv::designer::reportsui {

class ConfigurationReportDialog : public QDialog {
    Q_OBJECT
public:
    inline static const char* const kTitle = "System Configuration Report";

    ConfigurationReportDialog(const reports::ConfigurationInput& input, desktop::Settings& settings,
                              QWidget* parent = nullptr);

    // The report as written and as shown.
    const QByteArray& rtf() const { return rtf_; }
    QTextDocument* document() const;
    QTextEdit* view() const { return view_; }
    QPushButton* printButton() const { return print_; }
    QPushButton* copyButton() const { return copy_; }

    // Copy: the RTF and the plain text on the clipboard.
    void copyToClipboard();
    // Prints the document on `printer` (its document name set to the title).
    void printTo(QPrinter& printer);
    // Writes the document as a PDF file; false when the file cannot be written.
    bool saveAsPdf(const QString& path);

Q_SIGNALS:
    // Before the print dialog shows: tests and callers may adjust the printer.
    void aboutToAskForPrinter(QPrinter* printer);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void print();

    desktop::Settings& settings_;
    QByteArray rtf_;
    QTextEdit* view_ = nullptr;
    QPushButton* print_ = nullptr;
    QPushButton* copy_ = nullptr;
    bool restored_ = false;
};

}  // namespace kv::designer::reportsui
