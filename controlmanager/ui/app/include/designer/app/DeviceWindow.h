// The child window of one open device: the keypad design view of its device
// document in a scrolling area, titled with the device's name and marked
// while the device holds unsaved edits.
//
// The window never ends its device document itself: closing it (its close
// button, Device > Close) asks the main window to close the slot, which asks
// to save a changed device first; the main window then deletes this window
// while the document still exists.
//
// Threads: the interface thread only.
#pragma once

#include "designer/view/DesignView.h"
#include "model/DeviceDocument.h"

#include <QMdiSubWindow>

#include <functional>

namespace kv::designer {

class DeviceWindow : public QMdiSubWindow {
    Q_OBJECT
public:
    using CloseRequest = std::function<void(int slot)>;

    // `document` and `palette` outlive the window; `onClose` is called (from
    // the event loop, never inside the close event) when the user closes it.
    DeviceWindow(int slot, const QString& deviceName, model::DeviceDocument& document, ToolPalette& palette,
                 CloseRequest onClose, QWidget* parent = nullptr);
    ~DeviceWindow() override;

    int slot() const { return slot_; }
    int deviceType() const { return int(document_.device().deviceType); }
    model::DeviceDocument& document() const { return document_; }
    CMZA1DesignView* view() const { return view_; }

    const QString& deviceName() const { return deviceName_; }
    void setDeviceName(const QString& name);
    // Title and unsaved-edits mark again (after a save).
    void refresh();

Q_SIGNALS:
    // The document changed (an edit, an undo, a save).
    void documentChanged();

protected:
    void closeEvent(QCloseEvent* event) override;

private:

    int slot_;
    QString deviceName_;
    model::DeviceDocument& document_;
    CMZA1DesignView* view_;
    CloseRequest onClose_;
    ListenerId listener_{};
};

}  // namespace kv::designer
