/*
 * Shows a modal error box with a critical icon, a selectable message, an optional cause line, an
 * OK button and a Troubleshooting Help button. The help button calls troubleshootingHelpUrl, which
 * copies an HTML page from the compiled-in resources into a cache folder on disk and returns that
 * file's URL. The dialog then passes the URL to the openUrl callback given at construction. If the
 * page cannot be written, the URL comes back empty and the dialog adds a note to the cause label
 * instead of opening anything.
 */
#include "designer/commsui/CommunicationsErrorDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStyle>
#include <QVBoxLayout>

// Resources of a static library are registered by hand, outside any namespace.
static void initCommsuiResources() { Q_INIT_RESOURCE(commsui); }

namespace kv::designer {

// Returns an empty QUrl when any step fails: the resource cannot be opened, the folder cannot be
// made, or the write or commit fails. Callers treat an empty URL as nothing to open.
QUrl troubleshootingHelpUrl() {
    // Called on every use, so the ':/' path resolves no matter which caller runs first.
    initCommsuiResources();
    QFile page(QStringLiteral(":/commsui/troubleshooting.html"));
    if (!page.open(QIODevice::ReadOnly)) return {};
    const QByteArray contents = page.readAll();

    // CacheLocation can be empty when no cache folder is known, so the temp folder plus a fixed
    // subfolder is used instead.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (folder.isEmpty()) folder = QDir::tempPath() + QStringLiteral("/korvane");
    if (!QDir().mkpath(folder)) return {};
    const QString path = folder + QStringLiteral("/troubleshooting.html");

    QFile existing(path);
    // A file on disk that already matches byte for byte is reused without being rewritten. A
    // missing or unreadable file falls through to the write.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == contents) return QUrl::fromLocalFile(path);
    existing.close();
    // Written beside and renamed over, so a browser never opens half a page.
    QSaveFile out(path);
    // A short write or a failed commit leaves any old file in place and returns an empty URL.
    if (!out.open(QIODevice::WriteOnly) || out.write(contents) != contents.size() || !out.commit()) return {};
    return QUrl::fromLocalFile(path);
}

// openUrl may be empty; in that case a successful openHelp does nothing visible.
CommunicationsErrorDialog::CommunicationsErrorDialog(QWidget* parent, const QString& text, const QString& cause,
                                                     std::function<void(const QUrl&)> openUrl)
    : QDialog(parent), openUrl_(std::move(openUrl)) {
    setWindowTitle(tr("Communications Error"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(this);
    const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this).pixmap(side, side));
    icon->setAccessibleName(tr("Error"));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    text_ = new QLabel(text, this);
    text_->setWordWrap(true);
    text_->setMinimumWidth(300);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(text_);
    cause_ = new QLabel(cause, this);
    cause_->setWordWrap(true);
    cause_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // An empty cause hides its label. openHelp can show the label later with its own note.
    cause_->setVisible(!cause.isEmpty());
    texts->addWidget(cause_);
    row->addLayout(texts, 1);
    layout->addLayout(row);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    help_ = buttons->addButton(tr("Troubleshooting Help"), QDialogButtonBox::HelpRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // Help sits in HelpRole, so it does not close the dialog; only OK's accepted signal does.
    connect(help_, &QPushButton::clicked, this, &CommunicationsErrorDialog::openHelp);
    layout->addWidget(buttons);
}

QString CommunicationsErrorDialog::text() const { return text_->text(); }
QString CommunicationsErrorDialog::cause() const { return cause_->text(); }

void CommunicationsErrorDialog::openHelp() {
    const QUrl url = troubleshootingHelpUrl();
    if (url.isEmpty()) {
        // A line break is added only when a cause is already shown. For example, a cause 'Timeout'
        // becomes 'Timeout', a line break and the note, while an empty cause becomes the note
        // alone.
        cause_->setText(cause_->text() + (cause_->text().isEmpty() ? QString() : QStringLiteral("\n")) +
                        tr("The help page could not be written to the cache folder."));
        cause_->setVisible(true);
        return;
    }
    if (openUrl_) openUrl_(url);
}

}  // namespace kv::designer
