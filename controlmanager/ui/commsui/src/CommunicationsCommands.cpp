/*
 * Implements the communications commands and the real dialogs behind CommunicationsAsker. Each
 * command marks the object busy with a Busy guard and may first ask which device type is present.
 * It then runs its transport work inside transfer(), which keeps a ProgressWindow and a
 * WindowProgress alive for the work and turns any exception except a cancel into one shown
 * failure. The prompts the workflows raise go to the current asker, parented over whatever modal
 * window is up. Message texts come from one string table that combines the link, compiler and
 * system-file messages.
 */
#include "designer/commsui/CommunicationsCommands.h"

#include "base/Cp1252.h"
#include "base/Progress.h"
#include "comms/Messages.h"
#include "comms/UsbHidManager.h"
#include "comms/UsbUnitPort.h"
#include "compiler/Messages.h"
#include "desktop/CommPorts.h"
#include "desktop/Settings.h"
#include "desktop/SettingsStore.h"
#include "designer/commsui/CablePrompt.h"
#include "designer/commsui/CommunicationsErrorDialog.h"
#include "designer/commsui/DownloadDialog.h"
#include "designer/commsui/EventLoopWaiter.h"
#include "designer/commsui/FirmwareVersionDialog.h"
#include "designer/commsui/ProgressWindow.h"
#include "model/SystemMessages.h"
#include "platform/HidBackend.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

#include <cstdio>

namespace kv::designer {
namespace {

// Every message the communications windows show: the links' and transfers',
// the compiler's (a design that does not fit, all pages empty) and the
// system file's (a received device the system cannot take).
const StringTable& windowMessages() {
    // Built once on first use, from the entries of the three tables.
    static const StringTable table({comms::commsMessages().entries(), compiler::compilerMessages().entries(),
                                    model::systemMessages().entries()});
    return table;
}

// Stored texts are in code page 1252 and are converted to UTF-8 before they become a QString.
QString fromStored(const std::string& text) { return QString::fromStdString(cp1252::toUtf8(text)); }

// Failures of the unit, the cable or the USB layer, as opposed to a refused
// file or a system that cannot take a device.
bool isCommunicationsFailure(int id) {
    // Three inclusive id ranges: the link's, the HID layer's and the USB transfers'. An id in any
    // of them gets the Communications Error dialog.
    return (id >= comms::kMsgCannotOpenPort && id <= comms::kMsgCommsFailed) ||
           (id >= platform::kMsgHidCannotEnumerate && id <= platform::kMsgHidReportTooLong) ||
           (id >= comms::kMsgUsbConnectCable && id <= comms::kMsgUsbFileLength);
}

QMessageBox::Icon iconOf(MessageKind kind) {
    switch (kind) {
    case MessageKind::Error: return QMessageBox::Critical;
    case MessageKind::Warning: return QMessageBox::Warning;
    case MessageKind::Question: return QMessageBox::Question;
    case MessageKind::Information: return QMessageBox::Information;
    }
    // Reached only for a kind value outside the four named ones.
    return QMessageBox::NoIcon;
}

comms::ProgramVersion ownVersion() {
    int major = 0, minor = 0;
    char digits[3] = {};
    // Reads a major number and at most two minor digits, and a single minor digit counts as tens.
    // So "3.7" gives 3 and 70, "3.05" gives 3 and 5, and "3.125" gives 3 and 12. With no digits
    // after the point the minor stays 0.
    if (std::sscanf(KV_VERSION, "%d.%2[0-9]", &major, digits) >= 1 && digits[0]) {
        minor = (digits[0] - '0') * 10 + (digits[1] ? digits[1] - '0' : 0);
    }
    return {major, minor};
}

bool retriesWanted() {
    // A fresh settings store, read once when the commands are built; setRetriesShown changes the
    // choice later.
    desktop::SettingsStore store;
    const desktop::Settings settings(store, std::string(desktop::kDesignerProgramKey));
    return desktop::extendedComErrors(settings);
}

}  // namespace

// ---- the real dialogs ------------------------------------------------------

bool CommunicationsAsker::waitForUnit(QWidget* parent, const QString& text, std::function<bool()> present) {
    CablePrompt prompt(parent, text, std::move(present));
    // Any result other than Accepted, such as closing by Cancel or Escape, counts as cancelled.
    return prompt.exec() == QDialog::Accepted;
}

bool CommunicationsAsker::confirm(QWidget* parent, const Message& question, const QString& text) {
    QMessageBox box(iconOf(windowMessages().kind(question.id)), QObject::tr("Communications"), text,
                    QMessageBox::Ok | QMessageBox::Cancel, parent);
    // A question that warns (the firmware update erases the program) is
    // answered Cancel by a careless Enter.
    box.setDefaultButton(windowMessages().kind(question.id) == MessageKind::Warning ? QMessageBox::Cancel
                                                                                    : QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok;
}

void CommunicationsAsker::notify(QWidget* parent, const Message& notice, const QString& text) {
    QMessageBox box(iconOf(windowMessages().kind(notice.id)), QObject::tr("Communications"), text, QMessageBox::Ok,
                    parent);
    box.exec();
}

void CommunicationsAsker::showError(QWidget* parent, const Message& error, const QString& text, const QString& cause,
                                    bool communications) {
    if (communications) {
        // The dialog's help button goes through this asker's openUrl, so a subclass that overrides
        // openUrl also receives the help page.
        CommunicationsErrorDialog dialog(parent, text, cause, [this](const QUrl& url) { openUrl(url); });
        dialog.exec();
        return;
    }
    QMessageBox box(iconOf(error.kind), QObject::tr("Communications"), text, QMessageBox::Ok, parent);
    // The cause is shown under the text as the box's informative text.
    box.setInformativeText(cause);
    box.exec();
}

void CommunicationsAsker::showFirmwareVersion(QWidget* parent, const comms::FirmwareIdentity& identity) {
    FirmwareVersionDialog dialog(parent, identity);
    dialog.exec();
}

QString CommunicationsAsker::chooseFirmwareFile(QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, QObject::tr("Select New Firmware Image"), QString(),
                                        QObject::tr("Firmware Files (*.kfw);;All Files (*)"));
}

void CommunicationsAsker::openUrl(const QUrl& url) { QDesktopServices::openUrl(url); }

// ---- the commands ----------------------------------------------------------

CommunicationsCommands::CommunicationsCommands(QWidget* window, platform::HidBackend& backend, QObject* parent)
    : QObject(parent),
      window_(window),
      backend_(backend),
      waiter_(std::make_unique<EventLoopWaiter>()),
      port_(std::make_unique<comms::UsbUnitPort>(backend, waiter_.get())),
      showRetries_(retriesWanted()),
      programVersion_(ownVersion()) {}

CommunicationsCommands::~CommunicationsCommands() = default;

// Null restores the built-in asker, so asker_ is never null.
void CommunicationsCommands::setAsker(CommunicationsAsker* asker) { asker_ = asker ? asker : &defaultAsker_; }

QString CommunicationsCommands::messageText(const Message& m, bool withNumber) {
    Message bare = m;
    // The cause is cleared so the table gives only the message's own text; showFailure passes the
    // cause separately. For id 5 and text "x", the numbered form is "[5] x".
    bare.cause.clear();
    QString text = fromStored(windowMessages().text(bare));
    while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    return withNumber ? QStringLiteral("[%1] %2").arg(m.id).arg(text) : text;
}

QWidget* CommunicationsCommands::dialogParent() const {
    // Over whatever modal window is up (the download list, the progress
    // window), else over the main window.
    QWidget* modal = QApplication::activeModalWidget();
    return modal ? modal : window_;
}

comms::TransferPrompts CommunicationsCommands::prompts(bool* askedToConnect) {
    comms::TransferPrompts p;
    // The workflow passes the product ids it accepts and the model name. The prompt waits until
    // any one of those ids is present on the port.
    p.waitForUnit = [this](const std::vector<std::uint16_t>& ids, const std::string& modelName) {
        const QString text = messageText(Message(comms::kMsgUsbConnectCable, {modelName}));
        comms::UnitPort& port = *port_;
        // Asked on the prompt's checking thread; the port's backend may be
        // used from several threads.
        return asker_->waitForUnit(dialogParent(), text, [&port, ids] {
            for (std::uint16_t id : ids)
                if (port.isPresent(id)) return true;
            return false;
        });
    };
    p.confirm = [this, askedToConnect](const Message& question) {
        const bool ok = asker_->confirm(dialogParent(), question, messageText(question));
        // Records only an OK to the connect-device question. presentType uses it to tell a unit
        // that stays silent from a prompt that was cancelled.
        if (askedToConnect && question.id == comms::kMsgConnectDevice && ok) *askedToConnect = true;
        return ok;
    };
    p.notify = [this](const Message& notice) { asker_->notify(dialogParent(), notice, messageText(notice)); };
    return p;
}

void CommunicationsCommands::showFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const MessageError& e) {
        const Message& m = e.message();
        const bool known = windowMessages().find(m.id) != nullptr;
        // A message of a layer whose table this window does not carry keeps
        // the text it was raised with.
        const QString text = known ? messageText(m, true)
                                   : QStringLiteral("[%1] %2").arg(m.id).arg(fromStored(e.what()));
        const QString cause = known ? fromStored(m.cause) : QString();
        asker_->showError(dialogParent(), m, text, cause, isCommunicationsFailure(m.id));
    } catch (const std::exception& e) {
        // Any other standard exception is shown as a general communications failure, with its
        // what() both as the message's cause and as the dialog's cause text.
        const Message m(comms::kMsgCommsFailed, {}, e.what());
        asker_->showError(dialogParent(), m, messageText(m, true), QString::fromLocal8Bit(e.what()), true);
    }
}

bool CommunicationsCommands::transfer(const std::function<void(comms::LinkProgress&)>& work) {
    std::exception_ptr failure;
    bool cancelled = false;
    {
        // Both live only inside this block. The window is therefore gone before a failure is
        // shown, and dialogParent() cannot pick it as the error's parent.
        WindowProgress progress;
        ProgressWindow window(dialogParent(), progress, showRetries_);
        progress.attach(&window);
        Q_EMIT progressWindowCreated(&window);
        try {
            work(progress);
        } catch (const Cancelled&) {
            cancelled = true;
        } catch (...) {
            failure = std::current_exception();
        }
        // Detached before the window is destroyed at the end of the block, so no later state is
        // forwarded to a destroyed window.
        progress.attach(nullptr);
        window.hide();
    }
    if (failure) showFailure(failure);
    // True only when the work returned normally; a cancel shows nothing and also gives false.
    return !failure && !cancelled;
}

std::optional<int> CommunicationsCommands::presentType() {
    bool asked = false;
    std::optional<int> type;
    try {
        // Failures while finding the type are shown here and give nullopt, the same result as
        // finding no unit.
        type = comms::presentDeviceType(*port_, prompts(&asked));
    } catch (...) {
        showFailure(std::current_exception());
        return std::nullopt;
    }
    // The user said the unit is ready and still none answers: say so rather
    // than end without a word.
    if (!type && asked)
        asker_->showError(dialogParent(), Message(comms::kMsgNoDevice),
                          messageText(Message(comms::kMsgNoDevice), true), QString(), true);
    return type;
}

namespace {
// Marks the commands busy for one command; false when one is running.
struct Busy {
    bool& flag;
    bool entered;
    // entered is true only for the outermost command. A nested one sees the flag already set,
    // leaves it as it is and refuses to run.
    explicit Busy(bool& f) : flag(f), entered(!f) { flag = true; }
    ~Busy() {
        if (entered) flag = false;
    }
};
}  // namespace

bool CommunicationsCommands::sendToDevice(model::SystemDocument& system, int slot) {
    Busy busy(busy_);
    if (!busy.entered) return false;
    bool sent = false;
    // Built before the transfer, so the prompts the work captures by reference stay valid for its
    // whole run.
    const comms::TransferPrompts p = prompts();
    const bool ok = transfer([&](comms::LinkProgress& progress) {
        sent = comms::SendToDevice(system, slot, *port_, progress, p);
    });
    // Both must hold: the transfer ended without a failure or a cancel, and the workflow reported
    // the program sent.
    return ok && sent;
}

std::optional<int> CommunicationsCommands::receiveFromDevice(model::SystemDocument& system) {
    Busy busy(busy_);
    if (!busy.entered) return std::nullopt;
    // The type is asked before the progress window opens, so its prompts and failures come while
    // no transfer is running.
    const std::optional<int> type = presentType();
    if (!type) return std::nullopt;
    std::optional<comms::ReceivedProgram> received;
    const comms::TransferPrompts p = prompts();
    if (!transfer([&](comms::LinkProgress& progress) {
            received = comms::ReceiveFromDevice(*type, *port_, progress, p);
        }))
        return std::nullopt;
    // A rebuilt program, or one with no design name, gets the fixed name; otherwise the design's
    // own name is kept.
    const std::string name =
        received->rebuilt || received->designName.empty() ? std::string("Recevied File") : received->designName;
    try {
        const std::optional<int> slot = system.addDevice(received->device, name);
        if (!slot)
            throw MessageError(model::systemMessages(), Message(model::kMsgCannotAddDevice));
        return slot;
    } catch (...) {
        showFailure(std::current_exception());
        return std::nullopt;
    }
}

void CommunicationsCommands::getFirmwareVersion() {
    Busy busy(busy_);
    if (!busy.entered) return;
    const std::optional<int> type = presentType();
    if (!type) return;
    std::optional<comms::FirmwareIdentity> identity;
    if (!transfer([&](comms::LinkProgress& progress) {
            identity = comms::CheckFirmwareVersion(comms::productIdOf(*type), *port_, progress, kProgramName);
            // A missing identity is turned into a failure inside the work. It is then shown
            // through transfer(), and the dialog below is never given an empty identity.
            if (!identity)
                throw MessageError(comms::commsMessages(), Message(comms::kMsgCommsFailed, {},
                                                                   "the unit sent no identification block"));
        }))
        return;
    asker_->showFirmwareVersion(dialogParent(), *identity);
}

bool CommunicationsCommands::updateFirmware() {
    Busy busy(busy_);
    if (!busy.entered) return false;
    const QString path = asker_->chooseFirmwareFile(dialogParent());
    if (path.isEmpty()) return false;
    QFile file(path);
    // A file that cannot be opened is shown with the reader's error text as the cause, before any
    // unit is asked for.
    if (!file.open(QIODevice::ReadOnly)) {
        showFailure(std::make_exception_ptr(MessageError(
            comms::commsMessages(), Message(comms::kMsgCannotReadFirmware, {}, file.errorString().toStdString()))));
        return false;
    }
    const QByteArray contents = file.readAll();
    // The whole file is read into memory; the workflow checks it against programVersion_ and
    // kProgramName.
    const Bytes bytes(contents.begin(), contents.end());
    bool updated = false;
    const comms::TransferPrompts p = prompts();
    const bool ok = transfer([&](comms::LinkProgress& progress) {
        updated = comms::UpdateFirmware(bytes, programVersion_, kProgramName, *port_, progress, p);
    });
    return ok && updated;
}

void CommunicationsCommands::showDownloadList(model::SystemDocument& system) {
    // Refused during a transfer. Each row's Send runs sendToDevice, which takes the busy flag for
    // that one send.
    if (busy_) return;
    DownloadDialog dialog(dialogParent(), system, [this, &system](int slot) { return sendToDevice(system, slot); });
    dialog.exec();
}

}  // namespace kv::designer
