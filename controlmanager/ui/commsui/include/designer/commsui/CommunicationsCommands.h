// The Communications menu of the system designer with its windows: the
// progress window, the cable prompt, the device-type question, the
// "Communications Error" dialog, "Firmware Version Info", the firmware file
// choice and the download list. The workflows of comms/Transfers.h run with
// the interface thread's event loop turning, so the windows never stall.
#pragma once

#include "model/SystemDocument.h"
#include "platform/HidBackend.h"

#include <QObject>
#include <QWidget>

#include <optional>

namespace kv::designer {

class CommunicationsCommands : public QObject {
    Q_OBJECT
public:
    // `window` parents the dialogs; `backend` (real units or the simulator)
    // outlives this object.
    CommunicationsCommands(QWidget* window, platform::HidBackend& backend, QObject* parent = nullptr);
    ~CommunicationsCommands() override;

    // Send To Device...: the program of `slot`. True when it was sent; a
    // failure has been shown.
    bool sendToDevice(model::SystemDocument& system, int slot);
    // Receive From Device...: the received program becomes a new device of
    // `system`; its slot, or nullopt when nothing was received.
    std::optional<int> receiveFromDevice(model::SystemDocument& system);
    // Get Firmware Version...
    void getFirmwareVersion();
    // Update Firmware...: asks for the file. True when a unit was updated.
    bool updateFirmware();
    // The download list of `system`, with a "Send" button in each row.
    void showDownloadList(model::SystemDocument& system);

private:
    QWidget* window_;
    platform::HidBackend& backend_;
};

}  // namespace kv::designer
