// The Communications menu of the system designer with its windows: the
// progress window, the cable prompt, the device-type question, the
// "Communications Error" dialog, "Firmware Version Info", the firmware file
// choice and the download list. The workflows of comms/Transfers.h run with
// the interface thread's event loop turning, so the windows never stall.
//
// How a transfer runs. The workflow itself runs on the interface thread, so
// the SystemDocument (single-threaded) is only ever touched there; each
// transport operation runs on a worker while an EventLoopWaiter keeps the
// event loop turning. Progress reaches the "Communications" window by queued
// calls. The window is application-modal while it is up, and the commands
// refuse to start while one is running (busy()), so nothing else starts in
// the meantime; its Cancel stops the transfer at the next report.
//
// Everything that asks or tells the user goes through a CommunicationsAsker:
// its default implementation shows the real dialogs; tests and benchmarks
// give one that answers by itself.
//
// Failures: a failure of the unit or the cable shows the "Communications
// Error" dialog (number, text, cause, "Troubleshooting Help"); any other
// failure (a firmware file refused, all pages empty, a system that cannot
// take the received device) shows its message. A cancel shows nothing.
// Nothing is recorded in the system unless the transfer went through.
//
// Threads: the interface thread.
#pragma once

#include "base/MessageError.h"
#include "comms/FirmwareFile.h"
#include "comms/Transfers.h"
#include "model/SystemDocument.h"
#include "platform/HidBackend.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace kv::designer {

class EventLoopWaiter;
class ProgressWindow;

// Questions, notices and choices of the communications commands. Each
// default shows the real window, modal to `parent`.
class CommunicationsAsker {
public:
    virtual ~CommunicationsAsker() = default;

    // The cable prompt (CablePrompt): true once `present` said the unit is
    // there, false when the user cancelled.
    virtual bool waitForUnit(QWidget* parent, const QString& text, std::function<bool()> present);
    // An OK/Cancel question (26502, 21122); true is OK.
    virtual bool confirm(QWidget* parent, const Message& question, const QString& text);
    // A notice that does not end the work (21123, 21124, 21131).
    virtual void notify(QWidget* parent, const Message& notice, const QString& text);
    // A failure. `communications`: of the unit or the cable, shown in the
    // "Communications Error" dialog; else a message box of the message's kind.
    // `text` holds the number and the text, `cause` what the layer below said.
    virtual void showError(QWidget* parent, const Message& error, const QString& text, const QString& cause,
                           bool communications);
    virtual void showFirmwareVersion(QWidget* parent, const comms::FirmwareIdentity& identity);
    // The ".kfw" file to load ("Select New Firmware Image"); empty when none.
    virtual QString chooseFirmwareFile(QWidget* parent);
    // Opens a help page or a link (QDesktopServices::openUrl).
    virtual void openUrl(const QUrl& url);
};

class CommunicationsCommands : public QObject {
    Q_OBJECT
public:
    // `window` parents the dialogs; `backend` (real units or the simulator)
    // outlives this object. Whether the progress window shows its retry
    // counters is read from "Debug"/"Extended COM Errors" here.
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

    // A transfer is running; every command refuses to start meanwhile.
    bool busy() const { return busy_; }

    // Not owned; null goes back to the real dialogs. Set between commands.
    void setAsker(CommunicationsAsker* asker);
    CommunicationsAsker& asker() { return *asker_; }
    void setRetriesShown(bool shown) { showRetries_ = shown; }
    // The version firmware files are checked against, and the name they
    // state for this program.
    void setProgramVersion(comms::ProgramVersion version) { programVersion_ = version; }
    static constexpr const char* kProgramName = "MZAMan";

    // The text of `m` from the string table of the communications windows,
    // with the number when `withNumber`.
    static QString messageText(const Message& m, bool withNumber = false);

Q_SIGNALS:
    // A transfer opened its progress window (not shown until the first
    // exchange begins); it is destroyed when the transfer ends.
    void progressWindowCreated(kv::designer::ProgressWindow* window);

private:
    comms::TransferPrompts prompts(bool* askedToConnect = nullptr);
    QWidget* dialogParent() const;
    // Runs `work` with a progress window up; false when it was cancelled or
    // failed (and the failure has been shown).
    bool transfer(const std::function<void(comms::LinkProgress&)>& work);
    void showFailure(const std::exception_ptr& failure);
    std::optional<int> presentType();

    QWidget* window_;
    platform::HidBackend& backend_;
    std::unique_ptr<EventLoopWaiter> waiter_;
    std::unique_ptr<comms::UnitPort> port_;
    CommunicationsAsker defaultAsker_;
    CommunicationsAsker* asker_ = &defaultAsker_;
    bool showRetries_ = false;
    comms::ProgramVersion programVersion_;
    bool busy_ = false;
};

}  // namespace kv::designer
