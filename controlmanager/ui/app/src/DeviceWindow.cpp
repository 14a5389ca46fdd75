#include "designer/app/DeviceWindow.h"

#include "designer/app/WorkspaceModel.h"

#include <QCloseEvent>
#include "designer/view/DevicePane.h"

#include <QTimer>

namespace kv::designer {

DeviceWindow::DeviceWindow(int slot, const QString& deviceName, model::DeviceDocument& document,
                           ToolPalette& palette, CloseRequest onClose, QWidget* parent)
    : QMdiSubWindow(parent), slot_(slot), deviceName_(deviceName), document_(document), onClose_(std::move(onClose)) {
    // The page selector and the keypad picture in a scroll area.
    auto* pane = new DevicePane(document, palette);
    view_ = pane->view();
    setWidget(pane);
    setWindowIcon(WorkspaceModel::deviceIcon(deviceType()));
    setAccessibleName(deviceName);
    listener_ = document_.subscribe([this](const model::DeviceChangeEvent&) {
        setWindowModified(document_.modified());
        Q_EMIT documentChanged();
    });
    refresh();
}

DeviceWindow::~DeviceWindow() { document_.unsubscribe(listener_); }

void DeviceWindow::setDeviceName(const QString& name) {
    deviceName_ = name;
    setAccessibleName(name);
    refresh();
}

void DeviceWindow::refresh() {
    setWindowTitle(deviceName_ + QStringLiteral("[*]"));
    setWindowModified(document_.modified());
}

void DeviceWindow::closeEvent(QCloseEvent* event) {
    // The main window decides (it may ask to save) and deletes this window;
    // that must not happen inside this window's own event.
    event->ignore();
    QTimer::singleShot(0, this, [this] {
        // A copy: the request may delete this window and its members.
        const CloseRequest request = onClose_;
        if (request) request(slot_);
    });
}

}  // namespace kv::designer
