/*
 * Lets the user choose the serial port for communications. Each port in the range gets a radio
 * button, enabled only if the port can be opened now, and the port stored in the settings is
 * checked. OK writes the checked port back to the settings; Cancel leaves them as they were.
 */
#include "codewell/app/CommSetupDialog.h"

#include "desktop/CommPorts.h"
#include "platform/SerialPort.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kv::codewell {

bool comPortOpenable(const desktop::Settings& settings, int port) {
    try {
        // A port counts as usable when opening it succeeds. An opening that throws a MessageError
        // counts as unusable, so it does not end the dialog.
        return platform::SerialPort::open(desktop::comPortDevicePath(settings, port)) != nullptr;
    } catch (const MessageError&) {
        return false;
    }
}

CommSetupDialog::CommSetupDialog(desktop::Settings& settings, QWidget* parent) : QDialog(parent), settings_(settings) {
    setObjectName(QStringLiteral("CommunicationsSetup"));
    setWindowTitle(QStringLiteral("Communications Setup"));

    auto* box = new QGroupBox(QStringLiteral("Serial Port"));
    auto* boxLayout = new QVBoxLayout(box);
    auto* group = new QButtonGroup(this);
    const int stored = desktop::lastComPort(settings_);
    for (int port = desktop::kFirstComPort; port <= desktop::kLastComPort; ++port) {
        auto* button = new QRadioButton(QString::fromStdString(desktop::comPortName(port)));
        button->setObjectName(QString::fromStdString(desktop::comPortName(port)));
        button->setEnabled(comPortOpenable(settings_, port));
        button->setChecked(port == stored);
        group->addButton(button, port);
        boxLayout->addWidget(button);
        // ports_ is indexed by port number minus one, and chosenPort adds the one back when
        // mapping a checked button to its port.
        ports_[std::size_t(port - 1)] = button;
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

int CommSetupDialog::chosenPort() const {
    for (std::size_t i = 0; i < ports_.size(); ++i)
        if (ports_[i]->isChecked()) return int(i) + 1;
    // With no button checked, the first port is returned, and so OK stores it.
    return desktop::kFirstComPort;
}

void CommSetupDialog::accept() {
    desktop::setLastComPort(settings_, chosenPort());
    QDialog::accept();
}

}  // namespace kv::codewell
