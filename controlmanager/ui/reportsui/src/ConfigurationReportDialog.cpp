/*
 * Builds and shows the configuration report: the constructor writes the report to a temporary RTF
 * file, reads its bytes back, removes the file and lays the bytes out in a read-only text view
 * wrapped at six inches. The same bytes in `rtf_` serve Copy (as RTF beside the view's plain text)
 * and the view's document serves printing and PDF output through `printTo`. The window's size is
 * restored once, on the first non-spontaneous show. From then on `restored_` lets each resize be
 * stored under the dialog's title.
 */
#include "designer/reportsui/ConfigurationReportDialog.h"

#include "designer/reportsui/ReportRtfReader.h"
#include "desktop/DialogSize.h"
#include "reports/MacroReport.h"
#include "reports/ReportMessages.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

namespace kv::designer::reportsui {

namespace {

// Six inches, the width the report's tab stops and rules are laid out for.
constexpr int kLineWidthTwips = 8640;

}  // namespace

ConfigurationReportDialog::ConfigurationReportDialog(const reports::ConfigurationInput& input,
                                                     desktop::Settings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings) {
    setWindowTitle(QString::fromLatin1(kTitle));
    setSizeGripEnabled(true);

    // The report goes through a file, as it would to any other reader of
    // RTF; the file is not needed once it has been read.
    const std::string path = reports::writeConfigurationReportTemp(input, reports::userTempFolder());
    // The file is closed and removed whether or not it opened, so a failed read leaves nothing
    // behind before the error is thrown.
    QFile file(QString::fromStdString(path));
    const bool opened = file.open(QIODevice::ReadOnly);
    if (opened) rtf_ = file.readAll();
    file.close();
    QFile::remove(file.fileName());
    if (!opened)
        throw MessageError(reports::reportMessages(),
                           Message(reports::kMsgUnableToCreateReport, {}, path + ": " + file.errorString().toStdString()));

    view_ = new QTextEdit(this);
    view_->setReadOnly(true);
    view_->setAccessibleName(QString::fromLatin1(kTitle));
    readReportRtf(rtf_, view_->document());
    view_->moveCursor(QTextCursor::Start);
    view_->setLineWrapMode(QTextEdit::FixedPixelWidth);
    // Twips to pixels at the view's DPI: at 96 DPI, 8640 * 96 / 1440 = 576 pixels, so the report's
    // tab stops line up regardless of the window's width.
    view_->setLineWrapColumnOrWidth(kLineWidthTwips * view_->logicalDpiX() / 1440);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    print_ = buttons->addButton(tr("Print..."), QDialogButtonBox::ActionRole);
    copy_ = buttons->addButton(tr("Copy"), QDialogButtonBox::ActionRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(print_, &QPushButton::clicked, this, &ConfigurationReportDialog::print);
    connect(copy_, &QPushButton::clicked, this, &ConfigurationReportDialog::copyToClipboard);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view_, 1);
    layout->addWidget(buttons);
    // The initial width is the wrap width plus 80 pixels for margins and the scroll bar (656 at 96
    // DPI). It is not stored, because `restored_` is still false.
    resize(QSize(kLineWidthTwips * logicalDpiX() / 1440 + 80, 520));
}

QTextDocument* ConfigurationReportDialog::document() const { return view_->document(); }

void ConfigurationReportDialog::copyToClipboard() {
    // The clipboard takes ownership of the QMimeData, so it is allocated fresh on each copy.
    auto* data = new QMimeData;
    data->setData(QStringLiteral("text/rtf"), rtf_);
    data->setText(document()->toPlainText());
    QGuiApplication::clipboard()->setMimeData(data);
}

void ConfigurationReportDialog::printTo(QPrinter& printer) {
    printer.setDocName(QString::fromLatin1(kTitle));
    document()->print(&printer);
}

// The probe opens the path for writing first, so a missing folder or unwritable file returns false
// without going through QPrinter. The probe closes at the end of its block, before the printer
// writes the same path.
bool ConfigurationReportDialog::saveAsPdf(const QString& path) {
    {
        QFile probe(path);
        if (!probe.open(QIODevice::WriteOnly)) return false;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printTo(printer);
    // Success is judged by the file having content after printing, since printing to a PDF printer
    // reports no failure here.
    return QFileInfo(path).size() > 0;
}

void ConfigurationReportDialog::print() {
    // The document name is set before the signal, so a handler of `aboutToAskForPrinter` already
    // sees the title. `printTo` sets it again for callers that pass their own printer.
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QString::fromLatin1(kTitle));
    Q_EMIT aboutToAskForPrinter(&printer);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(tr("Print"));
    // Cancelling the print dialog returns without printing anything.
    if (dialog.exec() != QDialog::Accepted) return;
    printTo(printer);
}

void ConfigurationReportDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first show that the program caused restores the size. A spontaneous show, such as a
    // window system re-exposing the window, does not reapply the stored size.
    if (restored_ || event->spontaneous()) return;
    restored_ = true;
    const QRect g = geometry();
    const QSize minimum = minimumSizeHint();
    QSize screenSize(g.width(), g.height());
    // Without a screen, the dialog's own size stands in as the available area.
    if (QScreen* s = screen()) screenSize = s->availableGeometry().size();
    const desktop::DialogRect r =
        desktop::restoreDialogRect(settings_, kTitle, {g.x(), g.y(), g.width(), g.height()}, minimum.width(),
                                   minimum.height(), screenSize.width(), screenSize.height());
    if (r.width != g.width() || r.height != g.height()) resize(r.width, r.height);
}

void ConfigurationReportDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Storing waits until the size has been restored and the window is visible. Resizes made
    // during construction or before showing do not overwrite the remembered size. The restore's
    // own resize does get stored.
    if (restored_ && isVisible()) desktop::storeDialogSize(settings_, kTitle, width(), height());
}

}  // namespace kv::designer::reportsui
