/*
 * Presents the in-use slots of a SystemDocument as a flat Qt list model, one row per occupied slot
 * in slot order. setSystem moves the change subscription from one document to the next, and every
 * change event calls refresh, which rebuilds the row-to-slot list inside a model reset. Because
 * empty slots get no row, a row number and a slot number differ once a slot is empty; slotAt and
 * rowOf convert between them. data answers each role from the slot's directory record and from
 * whether the document has the device open.
 */
#include "designer/app/WorkspaceModel.h"

#include "base/Cp1252.h"
#include "designer/app/ShellMessages.h"

#include <QFont>

namespace kv::designer {

WorkspaceModel::WorkspaceModel(QObject* parent) : QAbstractListModel(parent) {}

// Clearing the system unsubscribes the listener, so the lambda that captures this is no longer
// registered once the model is gone.
WorkspaceModel::~WorkspaceModel() { setSystem(nullptr); }

void WorkspaceModel::setSystem(model::SystemDocument* system) {
    // Unsubscribe from the old document before switching, or its changes would keep calling
    // refresh on this model.
    if (system_) system_->unsubscribe(listener_);
    system_ = system;
    if (system_) listener_ = system_->subscribe([this](const model::SystemChangeEvent&) { refresh(); });
    // Runs even for a null system, leaving the list with no rows.
    refresh();
}

void WorkspaceModel::refresh() {
    beginResetModel();
    slots_.clear();
    // Scans every slot in order. With 3 slots and only 0 and 2 in use, slots_ becomes {0, 2}, so
    // row 1 shows slot 2.
    if (system_)
        for (int slot = 0; slot < system_->file().slotCount(); ++slot)
            if (system_->file().inUse(slot)) slots_.push_back(slot);
    endResetModel();
}

// A flat list: only the invalid root index has children.
int WorkspaceModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(slots_.size()); }

int WorkspaceModel::slotAt(int row) const {
    // Out-of-range rows give -1, which data treats as no item.
    return row >= 0 && row < int(slots_.size()) ? slots_[std::size_t(row)] : -1;
}

// Linear search; a slot that is not in use has no row and gives nullopt.
std::optional<int> WorkspaceModel::rowOf(int slot) const {
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i] == slot) return int(i);
    return std::nullopt;
}

QVariant WorkspaceModel::data(const QModelIndex& index, int role) const {
    const int slot = slotAt(index.row());
    if (!system_ || slot < 0 || index.column() != 0) return {};
    const model::DirectoryRecord& record = system_->file().record(slot);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return QString::fromStdString(cp1252::toUtf8(record.deviceName));
    case Qt::DecorationRole: return deviceIcon(int(record.deviceType));
    case Qt::ToolTipRole: return QString::fromStdString(cp1252::toUtf8(system_->file().tooltip(slot)));
    case Qt::AccessibleDescriptionRole: return deviceTypeName(int(record.deviceType));
    case Qt::FontRole:
        // An opened device is shown in bold; any other device returns no font, so the view's
        // default is used.
        if (system_->openedDevice(slot)) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case SlotRole: return slot;
    case DeviceTypeRole: return int(record.deviceType);
    case OpenRole: return system_->openedDevice(slot) != nullptr;
    default: return {};
    }
}

QIcon WorkspaceModel::deviceIcon(int deviceType) {
    // Any type other than K2210 gets the MZA1 icon.
    if (deviceType == model::kDeviceTypeK2210) return QIcon(QStringLiteral(":/designer/icons/device-k2210.svg"));
    return QIcon(QStringLiteral(":/designer/icons/device-mza1.svg"));
}

}  // namespace kv::designer
