// Placeholder until the design view lands: shows the picture only.
#include "designer/view/DesignView.h"

#include "designer/KeypadGeometry.h"
#include "designer/KeypadHitTest.h"

#include <QPainter>

namespace kv::designer {

ToolPalette::ToolPalette(QObject* parent) : QObject(parent) {}
QList<QAction*> ToolPalette::actions() const { return actions_; }
Tool ToolPalette::current() const { return current_; }
void ToolPalette::setCurrent(Tool tool) {
    current_ = tool;
    emit toolChanged(tool);
}

CMZA1DesignView::CMZA1DesignView(model::DeviceDocument& document, ToolPalette& palette, QWidget* parent)
    : QWidget(parent), document_(document), palette_(palette) {}
CMZA1DesignView::~CMZA1DesignView() = default;

int CMZA1DesignView::deviceType() const { return int(document_.device().deviceType); }
QSize CMZA1DesignView::pictureSize() const {
    const DeviceLayout* layout = findLayout(deviceType());
    return layout ? QSize(layout->width, layout->height) : QSize(100, 100);
}
QSize CMZA1DesignView::sizeHint() const { return pictureSize(); }
void CMZA1DesignView::setPage(int page) {
    page_ = page;
    emit pageChanged(page);
    update();
}
int CMZA1DesignView::buttonAt(QPoint) const { return 0; }
QImage CMZA1DesignView::render() const {
    QImage image(pictureSize(), QImage::Format_ARGB32);
    image.fill(Qt::gray);
    return image;
}
void CMZA1DesignView::removeSelection() { selection_.clear(); }
void CMZA1DesignView::deleteSelectedMacros() {}
void CMZA1DesignView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, render());
}

}  // namespace kv::designer
