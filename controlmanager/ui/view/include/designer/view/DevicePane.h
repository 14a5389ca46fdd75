// What a device window holds: the page selector ("Page 1" ... "Page 7") above
// the device's design view in a scroll area. The selector and the view's page
// follow each other both ways; the view sits centred when the window is
// larger than the picture and scrolls when it is smaller.
//
// Threads: the GUI thread only.
#pragma once

#include "designer/view/DesignView.h"

#include <QWidget>

class QScrollArea;
class QTabBar;

namespace kv::designer {

class DevicePane : public QWidget {
    Q_OBJECT
public:
    // `document` and `palette` outlive the pane.
    DevicePane(model::DeviceDocument& document, ToolPalette& palette, QWidget* parent = nullptr);

    CMZA1DesignView* view() const { return view_; }
    QTabBar* pageBar() const { return pages_; }
    QScrollArea* scrollArea() const { return scroll_; }

private:
    QTabBar* pages_;
    QScrollArea* scroll_;
    CMZA1DesignView* view_;
};

}  // namespace kv::designer
