/*
 * Shows the designer's bundled HTML help, read from Qt resources, in a single help window per
 * top-level window, created on first use and raised on each request.
 */
#include "designer/app/HelpWindow.h"

#include "designer/app/ShellMessages.h"

#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace kv::designer {

// Qt::Window makes this a separate window even though it has a parent; links outside the resources
// open externally.
HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("%1 Help").arg(applicationTitle()));
    browser_ = new QTextBrowser;
    browser_->setOpenExternalLinks(true);
    browser_->setSearchPaths({QStringLiteral(":/designer/help")});
    browser_->setSource(QUrl(QStringLiteral("qrc:/designer/help/index.html")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    resize(640, 560);
}

HelpWindow* HelpWindow::showHelp(QWidget* owner) {
    QWidget* top = owner->window();
    // Only a direct child of the owner's top-level window is reused. A new one becomes such a
    // child, so the next call finds it and it is deleted with that window.
    auto* window = top->findChild<HelpWindow*>(QString(), Qt::FindDirectChildrenOnly);
    if (!window) window = new HelpWindow(top);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

}  // namespace kv::designer
