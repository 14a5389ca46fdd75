#include "designer/view/DevicePane.h"

#include <QScrollArea>
#include <QTabBar>
#include <QVBoxLayout>

namespace kv::designer {

DevicePane::DevicePane(model::DeviceDocument& document, ToolPalette& palette, QWidget* parent)
    : QWidget(parent), pages_(new QTabBar(this)), scroll_(new QScrollArea(this)),
      view_(new CMZA1DesignView(document, palette)) {
    pages_->setDocumentMode(true);
    pages_->setExpanding(false);
    pages_->setAccessibleName(tr("Pages"));
    for (int page = 1; page <= model::kPageCount; ++page) pages_->addTab(tr("Page %1").arg(page));
    pages_->setCurrentIndex(view_->page());

    // Resizable: the view takes the whole viewport (and centres the picture
    // in it) but never less than the picture, so smaller windows scroll.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidget(view_);
    scroll_->setFocusProxy(view_);
    setFocusProxy(view_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pages_);
    layout->addWidget(scroll_, 1);

    connect(pages_, &QTabBar::currentChanged, view_, &CMZA1DesignView::setPage);
    connect(view_, &CMZA1DesignView::pageChanged, pages_, &QTabBar::setCurrentIndex);
}

}  // namespace kv::designer
