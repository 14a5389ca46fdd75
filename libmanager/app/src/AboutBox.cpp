/*
 * Builds the About dialog: the program icon, a bold name-and-version line, the long title, the
 * machine's total memory and free disk space, and a flat, link-styled button that opens the
 * support address. The layout has a fixed size, so the dialog sizes itself to its content, and OK
 * closes it. The function that opens the address can be passed in; without one the desktop's URL
 * handling is used.
 */
#include "codewell/app/AboutBox.h"
#include "desktop/qt/SystemFigures.h"

#include "codewell/app/CodewellApplication.h"
#include "codewell/app/ShellMessages.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>


namespace kv::codewell {

AboutBox::AboutBox(const CodewellApplication& app, QWidget* parent, std::function<bool(const QUrl&)> openUrl)
    : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About %1").arg(shortName()));
    // A caller may pass its own opener, which then receives the support URL when the button is
    // clicked; an empty function falls back to QDesktopServices.
    if (!openUrl) openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

    auto* icon = new QLabel;
    icon->setPixmap(QIcon(QStringLiteral(":/codewell/icons/codewell.svg")).pixmap(64, 64));
    icon->setAlignment(Qt::AlignTop);

    const QString version = programVersion();
    auto* title = new QLabel(QStringLiteral("<b>%1</b>").arg(
        (version.isEmpty() ? QStringLiteral("%1 v?.??").arg(shortName())
                           : QStringLiteral("%1 v%2").arg(shortName(), version))
            .toHtmlEscaped()));
    title->setObjectName(QStringLiteral("Version"));
    title->setStyleSheet(QStringLiteral("font-size: 14pt;"));

    const auto memory = desktop::totalMemoryKb();
    // Free space is measured on the volume of the program's folder, or of the home folder while no
    // program folder has been set.
    const QString folder = app.applicationFolder().isEmpty() ? QDir::homePath() : app.applicationFolder();
    const auto diskKb = desktop::freeDiskKb(folder);
    auto* memoryLabel = new QLabel(memory ? QStringLiteral("%1 KB").arg(qulonglong(*memory)) : QStringLiteral("?"));
    memoryLabel->setObjectName(QStringLiteral("TotalMemory"));
    // The figure arrives in kilobytes and is shown in whole megabytes, e.g. 2,097,664 KB gives
    // "2048 MB Free"; when the system gives no figure, "?" is shown, as for memory.
    auto* diskLabel = new QLabel(diskKb ? QStringLiteral("%1 MB Free").arg(qulonglong(*diskKb / 1024)) : QStringLiteral("?"));
    diskLabel->setObjectName(QStringLiteral("FreeDisk"));
    auto* figures = new QGridLayout;
    figures->addWidget(new QLabel(QStringLiteral("Total Physical Memory:")), 0, 0);
    figures->addWidget(memoryLabel, 0, 1, Qt::AlignRight);
    figures->addWidget(new QLabel(QStringLiteral("Disk Space:")), 1, 0);
    figures->addWidget(diskLabel, 1, 1, Qt::AlignRight);

    const QString address = app.supportAddress();
    support_ = new QPushButton(address);
    support_->setObjectName(QStringLiteral("SupportLink"));
    support_->setAccessibleName(QStringLiteral("Support web page"));
    support_->setFlat(true);
    support_->setCursor(Qt::PointingHandCursor);
    support_->setStyleSheet(QStringLiteral("QPushButton { color: #1a4fa0; text-decoration: underline; border: none; }"));
    support_->setToolTip(QStringLiteral("Open the support page in the browser"));
    // Not auto-default, so focusing the link never makes it the dialog's default button; Enter
    // stays with OK instead of opening the browser.
    support_->setAutoDefault(false);
    // The address is read once, when the dialog is built, and captured by value together with the
    // opener; a click uses that copy.
    connect(support_, &QPushButton::clicked, this, [address, openUrl] { openUrl(QUrl(address)); });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* text = new QVBoxLayout;
    text->addWidget(title);
    text->addWidget(new QLabel(longTitle()));
    text->addWidget(new QLabel(QStringLiteral("Copyright \u00A9 Aurelle. All rights reserved.")));
    text->addSpacing(8);
    text->addLayout(figures);
    text->addSpacing(8);
    text->addWidget(support_, 0, Qt::AlignLeft);

    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addSpacing(12);
    top->addLayout(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace kv::codewell
