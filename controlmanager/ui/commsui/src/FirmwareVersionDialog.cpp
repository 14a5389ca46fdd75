/*
 * Shows a modal, read-only form with the maker, product and firmware version from a unit's
 * identity, and an OK button that accepts the dialog. The three getters return the label texts, so
 * callers can read what is displayed.
 */
#include "designer/commsui/FirmwareVersionDialog.h"

#include "base/Cp1252.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kv::designer {

FirmwareVersionDialog::FirmwareVersionDialog(QWidget* parent, const comms::FirmwareIdentity& identity)
    : QDialog(parent) {
    setWindowTitle(tr("Firmware Version Info"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // The names come from the unit as Windows-1252 text.
    maker_ = new QLabel(QString::fromStdString(cp1252::toUtf8(identity.maker)), this);
    product_ = new QLabel(QString::fromStdString(cp1252::toUtf8(identity.product)), this);
    // The version string is used as is, without the Windows-1252 conversion applied to the two
    // names.
    version_ = new QLabel(QString::fromStdString(identity.version), this);
    form->addRow(tr("Manufacturer:"), maker_);
    form->addRow(tr("Product:"), product_);
    form->addRow(tr("Firmware Version:"), version_);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

QString FirmwareVersionDialog::manufacturer() const { return maker_->text(); }
QString FirmwareVersionDialog::product() const { return product_->text(); }
QString FirmwareVersionDialog::firmwareVersion() const { return version_->text(); }

}  // namespace kv::designer
