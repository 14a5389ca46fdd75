// "Firmware Version Info": what a unit says about itself -- "Manufacturer:",
// "Product:" and "Firmware Version:".
//
// Threads: the interface thread.
#pragma once

#include "comms/Transfers.h"

#include <QDialog>

class QLabel;

namespace kv::designer {

class FirmwareVersionDialog : public QDialog {
    Q_OBJECT
public:
    FirmwareVersionDialog(QWidget* parent, const comms::FirmwareIdentity& identity);

    QString manufacturer() const;
    QString product() const;
    QString firmwareVersion() const;

private:
    QLabel* maker_;
    QLabel* product_;
    QLabel* version_;
};

}  // namespace kv::designer
