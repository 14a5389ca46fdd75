/*
 * Builds the About dialog: the program's title and version, the machine's total memory, the free
 * space of the disk holding the home folder, a flat button that opens the brand's web address in
 * the browser, and an OK button. However the dialog closes, done() tells the application through
 * aboutBoxClosed() before the dialog ends. The layout fixes the dialog at its size hint, so it
 * cannot be resized.
 */
#include "designer/app/AboutBox.h"
#include "desktop/qt/SystemFigures.h"

#include "designer/app/DesignerApplication.h"
#include "designer/app/ShellMessages.h"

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


#ifndef KV_VERSION
#define KV_VERSION ""
#endif

namespace kv::designer {

QString programVersion() {
    const QString version = QStringLiteral(KV_VERSION);
    // For example, a KV_VERSION of "2.1" gives "v2.1".
    return version.isEmpty() ? QStringLiteral("v?.??") : QStringLiteral("v") + version;
}

// A figure that could not be read (nullopt) shows as "Unknown"; otherwise, for example, 16384
// shows as "16384 KB".
QString kilobytesText(std::optional<std::uint64_t> kb) {
    if (!kb) return QStringLiteral("Unknown");
    return QStringLiteral("%1 KB").arg(qulonglong(*kb));
}

// The widgets below are made without a parent; the dialog takes them over once their layouts are
// installed on it.
AboutBox::AboutBox(DesignerApplication& app, QWidget* parent) : QDialog(parent), app_(app) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About %1").arg(applicationTitle()));

    auto* icon = new QLabel;
    icon->setPixmap(QIcon(QStringLiteral(":/designer/icons/mzaman.svg")).pixmap(64, 64));
    icon->setAlignment(Qt::AlignTop);

    // The title is escaped because the label reads it as rich text.
    auto* title = new QLabel(QStringLiteral("<b>%1</b>").arg(applicationTitle().toHtmlEscaped()));
    title->setStyleSheet(QStringLiteral("font-size: 14pt;"));
    auto* version = new QLabel(QStringLiteral("Version %1").arg(programVersion()));
    version->setObjectName(QStringLiteral("Version"));

    auto* figures = new QGridLayout;
    // The object names set on these labels and on the link let them be found by name.
    auto* memory = new QLabel(kilobytesText(desktop::totalMemoryKb()));
    memory->setObjectName(QStringLiteral("TotalMemory"));
    auto* disk = new QLabel(kilobytesText(desktop::freeDiskKb(QDir::homePath())));
    disk->setObjectName(QStringLiteral("FreeDisk"));
    figures->addWidget(new QLabel(QStringLiteral("Total Physical Memory:")), 0, 0);
    figures->addWidget(memory, 0, 1, Qt::AlignRight);
    figures->addWidget(new QLabel(QStringLiteral("Free Disk Space:")), 1, 0);
    figures->addWidget(disk, 1, 1, Qt::AlignRight);

    const QString address = designerText(kStrBrandAddress);
    link_ = new QPushButton(address);
    link_->setObjectName(QStringLiteral("BrandLink"));
    link_->setFlat(true);
    link_->setCursor(Qt::PointingHandCursor);
    link_->setStyleSheet(QStringLiteral("QPushButton { color: #1a4fa0; text-decoration: underline; border: none; }"));
    link_->setToolTip(QStringLiteral("Open the web site in the browser"));
    // With autoDefault off, Enter does not go to the link when it has the focus.
    link_->setAutoDefault(false);
    // The address is captured by value, so the slot does not depend on this constructor's local.
    connect(link_, &QPushButton::clicked, this, [address] { QDesktopServices::openUrl(QUrl(address)); });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* text = new QVBoxLayout;
    text->addWidget(title);
    text->addWidget(version);
    text->addWidget(new QLabel(QStringLiteral("Copyright \u00A9 Aurelle. All rights reserved.")));
    text->addSpacing(8);
    text->addLayout(figures);
    text->addSpacing(8);
    text->addWidget(link_, 0, Qt::AlignLeft);

    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addSpacing(12);
    top->addLayout(text, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// done() runs for OK, Escape and the close button alike, so the application hears of every close.
void AboutBox::done(int result) {
    // The keys are looked at as the box closes, by OK or Cancel alike.
    app_.aboutBoxClosed();
    QDialog::done(result);
}

}  // namespace kv::designer
