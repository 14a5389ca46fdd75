// "Communications Setup" (Options > Set COM Port...): the serial port the
// capture hardware is opened on, COM1 to COM4. Each choice is enabled only
// when its port can be opened at the moment the dialog opens; the stored
// "Comm"/"Last Port" is chosen (port 1 when it is outside 1-4). OK stores
// the choice under the same value, where the capture component reads it.
//
// A port is COMn's device path from the settings (desktop/CommPorts.h); it
// can be opened when the serial layer opens it exclusively now (it exists,
// is a terminal and no other program holds it). The probe closes it at once.
//
// Threads: the interface thread.
#pragma once

#include "desktop/Settings.h"

#include <QDialog>

#include <array>

class QRadioButton;

namespace kv::codewell {

// True when COM`port` can be opened now.
bool comPortOpenable(const desktop::Settings& settings, int port);

class CommSetupDialog : public QDialog {
    Q_OBJECT
public:
    explicit CommSetupDialog(desktop::Settings& settings, QWidget* parent = nullptr);

    QRadioButton* portButton(int port) const { return ports_.at(std::size_t(port - 1)); }
    // The port chosen now.
    int chosenPort() const;

    void accept() override;

private:
    desktop::Settings& settings_;
    std::array<QRadioButton*, 4> ports_{};
};

}  // namespace kv::codewell
