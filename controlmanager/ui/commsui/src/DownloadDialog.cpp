/*
 * Lists each device row from a system document's download status in a three-column tree: device
 * name, status text and a Send button. Each row's slot number is stored on the name cell under a
 * user role, so rowOf, sendRow and callers can map between rows and slots. Pressing Send runs the
 * send callback for that slot. Only when the callback reports success is the slot marked sent and
 * the row's status text refreshed from the status rows.
 */
#include "designer/commsui/DownloadDialog.h"

#include "base/Cp1252.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kv::designer {
namespace {
enum Column { kDevice, kStatus, kDownload };
// Stored on the Device column's cell; rowOf and sendRow read it back from there.
constexpr int kSlotRole = Qt::UserRole;
}  // namespace

DownloadDialog::DownloadDialog(QWidget* parent, model::SystemDocument& system, std::function<bool(int)> send)
    : QDialog(parent), send_(std::move(send)), status_(system) {
    setWindowTitle(tr("Send To Device"));
    auto* layout = new QVBoxLayout(this);
    list_ = new QTreeWidget(this);
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHeaderLabels({tr("Device"), tr("Status"), tr("Download")});
    list_->setAccessibleName(tr("Devices"));
    list_->header()->setStretchLastSection(false);
    list_->setColumnWidth(kDevice, 240);
    list_->setColumnWidth(kStatus, 110);
    list_->setColumnWidth(kDownload, 75);
    // The minimum width fits the three fixed columns (240 + 110 + 75 = 425), both frame edges and
    // a small margin, because the last column does not stretch.
    list_->setMinimumWidth(240 + 110 + 75 + 2 * list_->frameWidth() + 4);
    layout->addWidget(list_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    fill();
}

void DownloadDialog::fill() {
    list_->clear();
    for (const comms::DownloadStatusRow& r : status_.rows()) {
        auto* item = new QTreeWidgetItem(list_);
        // Device names are held as Windows-1252 bytes and are converted to UTF-8 before reaching
        // Qt.
        const QString name = QString::fromStdString(cp1252::toUtf8(r.deviceName));
        item->setText(kDevice, name);
        item->setText(kStatus, QString::fromUtf8(comms::statusText(r.status)));
        if (!r.problem.empty()) item->setToolTip(kStatus, QString::fromStdString(r.problem));
        item->setData(kDevice, kSlotRole, r.slot);
        auto* button = new QPushButton(tr("Send"), list_);
        button->setAccessibleName(tr("Send %1").arg(name));
        // The row index is captured when the button is made. fill clears and rebuilds every row,
        // so each index stays matched to its button.
        const int row = list_->indexOfTopLevelItem(item);
        connect(button, &QPushButton::clicked, this, [this, row] { sendRow(row); });
        list_->setItemWidget(item, kDownload, button);
    }
}

int DownloadDialog::rowOf(int slot) const {
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        if (list_->topLevelItem(i)->data(kDevice, kSlotRole).toInt() == slot) return i;
    // Returns -1 when no row carries the slot.
    return -1;
}

QString DownloadDialog::statusText(int row) const {
    const QTreeWidgetItem* item = list_->topLevelItem(row);
    return item ? item->text(kStatus) : QString();
}

QPushButton* DownloadDialog::sendButton(int row) const {
    QTreeWidgetItem* item = list_->topLevelItem(row);
    return item ? qobject_cast<QPushButton*>(list_->itemWidget(item, kDownload)) : nullptr;
}

void DownloadDialog::sendRow(int row) {
    QTreeWidgetItem* item = list_->topLevelItem(row);
    if (!item || !send_) return;
    list_->setCurrentItem(item);
    const int slot = item->data(kDevice, kSlotRole).toInt();
    // A refused or failed send leaves the status untouched, but the row has already been made
    // current.
    if (!send_(slot)) return;
    status_.markSent(slot);
    if (const comms::DownloadStatusRow* r = status_.row(slot))
        item->setText(kStatus, QString::fromUtf8(comms::statusText(r->status)));
}

}  // namespace kv::designer
