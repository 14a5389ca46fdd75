// The device list of the "System Workspace" bar: one row per in-use slot of
// the open system, in slot order, showing the device's name and the icon of
// its type, with the directory's tooltip (name, model, last saved, last
// downloaded). A device whose window is open is shown in bold.
//
// The model follows its SystemDocument through the document's listener and
// resets on every change; it must be given nullptr (setSystem) before the
// document goes.
//
// Threads: the interface thread only, like the SystemDocument.
#pragma once

#include "model/SystemDocument.h"

#include <QAbstractListModel>
#include <QIcon>

#include <optional>
#include <vector>

namespace kv::designer {

class WorkspaceModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SlotRole = Qt::UserRole + 1, DeviceTypeRole, OpenRole };

    explicit WorkspaceModel(QObject* parent = nullptr);
    ~WorkspaceModel() override;

    void setSystem(model::SystemDocument* system);
    model::SystemDocument* system() const { return system_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The slot of a row, and the row of a slot (nullopt when not listed).
    int slotAt(int row) const;
    std::optional<int> rowOf(int slot) const;

    // The icon of a device type (controller, keypad).
    static QIcon deviceIcon(int deviceType);

private:
    void refresh();

    model::SystemDocument* system_ = nullptr;
    ListenerId listener_{};
    std::vector<int> slots_;
};

}  // namespace kv::designer
