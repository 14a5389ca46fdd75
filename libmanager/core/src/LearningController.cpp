/*
 * Drives the code-learning page: it obtains a capture component from a factory, opens it with an
 * Events callback object and reflects the unit's state in status lines, a frequency indicator, a
 * progress value and a connection text. Units that report the alignment capability start in
 * alignment and may learn only once a carrier has been measured; other units go straight to
 * learning. Component callbacks arrive through Events, or through a socket notifier on the
 * component's notification descriptor, and update mode_, frequency_ (-1 while nothing is measured)
 * and the status. Each learned code is stored from the event loop into the selected row of the
 * CodeListModel, after which the selection moves on to the next row still lacking a code.
 */
#include "codewell/LearningController.h"

#include "base/Cp1252.h"
#include "base/MessageError.h"
#include "capture/KVOCode.h"
#include "ircode/RemoteRecord.h"
#include "platform/TaskAllocator.h"

#include <QSocketNotifier>

#include <cmath>
#include <string>

namespace kv::codewell {

namespace {

using platform::HRESULT;

// Upper bound that alignStateChange applies to a reported carrier frequency.
constexpr double kHighestCarrierKHz = 455.0;

}  // namespace

// Unknown ids come back as their number in text, so a missing entry still shows something.
QString learningText(int id) {
    switch (id) {
    case kStrPressAndHold: return QStringLiteral("Press and HOLD the");
    case kStrTransferring: return QStringLiteral("Transferring code...");
    case kStrLearnError: return QStringLiteral("An error occured while learning.");
    case kStrBlankStatus: return QStringLiteral(" ");
    case kStrCannotLoadCapture: return QStringLiteral("Unable to load Capture component.");
    case kStrFrequency: return QStringLiteral("Frequency:");
    case kStrConnectionNone: return QStringLiteral("Connection: None");
    case kStrConnectionUsb: return QStringLiteral("Connection: USB");
    case kStrConnectionSerial: return QStringLiteral("Connection: Serial");
    case kStrButtonOnSource: return QStringLiteral("button on the source remote.");
    case kStrTryAgain: return QStringLiteral("Please try again.");
    case kStrKiloHertz: return QStringLiteral("%3.1f KHz");
    case kStrNoSignal: return QStringLiteral("(no signal)");
    case kStrAlignFirst: return QStringLiteral("Please align the remote before learning codes from it.");
    case kMsgRealignNewRemote:
        return QStringLiteral("Please re-align the new remote before attempting to learn codes from it.");
    case kMsgLearnedCodeRefused: return QStringLiteral("The learned code could not be stored.");
    default: return QString::number(id);
    }
}

// Searches cyclically from begin for a row whose function has no code; with n=5 and begin=3 it
// tries rows 3, 4, 0, 1, 2. It returns -1 only for an empty list, and rows without a function are
// passed over.
int nextRowWithoutCode(const CodeListModel& list, int begin, bool fromTop) {
    const int n = list.rowCount();
    if (n <= 0) return -1;
    // An out-of-range start falls back to the top instead of failing.
    if (fromTop || begin < 0 || begin >= n) begin = 0;
    for (int k = 0; k < n; ++k) {
        const int row = (begin + k) % n;
        const ircode::FunctionBlock* f = list.function(row);
        if (f && !f->hasCode()) return row;
    }
    // When every row already has a code, the search still advances by one: with n=5, begin=4 gives
    // 0 and begin=2 gives 3.
    if (fromTop) return 0;
    return begin == n - 1 ? 0 : begin + 1;
}

// The returned factory retries creation once after registering the server library, and only when
// the first attempt reports the class as unregistered.
CaptureFactory componentCaptureFactory() {
    return [] {
        platform::ComPtr<capture::ICapture> c;
        HRESULT hr = platform::createInstance(capture::CLSID_Capture, nullptr, capture::IID_ICapture, c.put());
        if (hr == platform::REGDB_E_CLASSNOTREG &&
            platform::registerServer(std::string(capture::kCaptureServerLibrary)) == platform::S_OK)
            hr = platform::createInstance(capture::CLSID_Capture, nullptr, capture::IID_ICapture, c.put());
        // Any failure hands back an empty pointer, which the controller treats as an unloaded
        // component.
        if (platform::failed(hr)) c.reset();
        return c;
    };
}

// The callback object handed to Open. It lives as long as the controller and
// does not count references: the controller closes the component (which
// drops the component's reference) before it goes.
class LearningController::Events final : public capture::ICaptureEvents {
public:
    explicit Events(LearningController& owner) : owner_(owner) {}

    HRESULT QueryInterface(const platform::IID& iid, void** out) override {
        if (!out) return platform::E_POINTER;
        *out = nullptr;
        if (iid != platform::IID_IUnknown && iid != capture::IID_ICaptureEvents) return platform::E_NOINTERFACE;
        *out = static_cast<capture::ICaptureEvents*>(this);
        return platform::S_OK;
    }
    // Reference counts are not tracked; events_ owns this object, and the component is closed
    // before events_ is destroyed.
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }

    // The code is freed right after codeLearned returns, so codeLearned must copy whatever it
    // needs from it.
    HRESULT OnCodeLearned(capture::KVOCode* code) override {
        if (code) {
            owner_.codeLearned(*code);
            platform::taskDelete(code);
        }
        return platform::S_OK;
    }
    HRESULT OnTransferProgress(short percent) override {
        owner_.transferProgress(percent);
        return platform::S_OK;
    }
    HRESULT OnLearnError() override {
        owner_.learnError();
        return platform::S_OK;
    }
    HRESULT OnAlignStateChange(double frequencyKHz, short flags) override {
        owner_.alignStateChange(frequencyKHz, flags);
        return platform::S_OK;
    }
    HRESULT OnCaptureAbort() override {
        owner_.captureAbort();
        return platform::S_OK;
    }

private:
    LearningController& owner_;
};

// The single-shot timer brings the prompt back three seconds after a learn error.
LearningController::LearningController(CodeListModel& list, CaptureFactory factory, QObject* parent)
    : QObject(parent), list_(list), events_(std::make_unique<Events>(*this)) {
    errorTimer_.setSingleShot(true);
    errorTimer_.setInterval(3000);
    connect(&errorTimer_, &QTimer::timeout, this, [this] {
        showStatus(kStrPressAndHold, {}, {});
        Q_EMIT changed();  // the page shows the prompt again
    });
    if (factory) capture_ = factory();
    if (!capture_) {
        showUnloaded();
        return;
    }
    // The notification interface is optional; a null notices_ means no socket notifier is ever
    // created.
    if (platform::failed(capture_->QueryInterface(capture::IID_ICaptureNotifications, notices_.put())))
        notices_.reset();
    // Puts the page into the disconnected state: blank status, "Connection: None" and no mode.
    disconnectUnit();
}

// The component is closed first, so it drops its pointer to events_ before that member is
// destroyed.
LearningController::~LearningController() {
    errorTimer_.stop();
    if (capture_) closeComponent();
    list_.setBusy(false);
    notices_.reset();
    capture_.reset();
}

bool LearningController::connected() const {
    if (!capture_) return false;
    char open = 0;
    // A failing IsOpen call counts as not connected.
    return platform::succeeded(capture_->IsOpen(&open)) && open != 0;
}

// --- Connection ----------------------------------------------------------------

void LearningController::setEnableCapture(bool on) {
    // Capture cannot start without a current remote; the changed signal lets the view clear the
    // box again.
    if (on && !remote_) {
        Q_EMIT changed();  // the page puts the box back
        return;
    }
    if (on)
        connectUnit();
    else
        disconnectUnit();
}

void LearningController::connectUnit() {
    if (!capture_) {
        showUnloaded();
        return;
    }
    // An already open unit only needs the box checked again.
    if (connected()) {
        enableChecked_ = true;
        Q_EMIT changed();
        return;
    }
    if (platform::failed(capture_->Open(events_.get()))) {
        showUnloaded();
        return;
    }
    int caps = 0;
    // Caps are required to choose the mode, so a failure undoes the Open.
    if (platform::failed(capture_->GetCaps(&caps))) {
        closeComponent();
        showUnloaded();
        return;
    }
    if (notices_) {
        int fd = -1;
        // A descriptor below zero means there are no notifications to watch.
        if (platform::succeeded(notices_->GetNotificationFd(&fd)) && fd >= 0) {
            notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            connect(notifier_, &QSocketNotifier::activated, this, [this] { dispatchNotifications(); });
        }
    }
    // Alignment-capable units show the buttons and the indicator; other units show the progress
    // bar.
    alignmentCapable_ = (caps & capture::kCapsAlignment) != 0;
    buttonsVisible_ = alignmentCapable_;
    indicatorVisible_ = alignmentCapable_;
    progressVisible_ = !alignmentCapable_;
    if (alignmentCapable_) {
        enterAlignment();
        setConnectionText(kStrConnectionUsb);
    } else {
        enterLearning();
        setConnectionText(kStrConnectionSerial);
    }
    enableChecked_ = true;
    updateBusy();
    Q_EMIT changed();
}

// The notifier is retired before Close because its descriptor is owned by the component.
void LearningController::closeComponent() {
    // The descriptor belongs to the component and goes with Close.
    if (notifier_) {
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    if (connected()) capture_->Close();
}

void LearningController::disconnectUnit() {
    errorTimer_.stop();
    if (capture_) closeComponent();
    // The next connection sets its mode afresh: a serial unit must be put
    // back into learning, a USB unit back into alignment.
    mode_ = Mode::None;
    // -1 marks that no carrier has been measured; the checks compare against -0.5.
    frequency_ = -1.0;
    indicatorOn_ = false;
    progress_ = 0;
    buttonsVisible_ = indicatorVisible_ = progressVisible_ = false;
    enableChecked_ = false;
    showStatus(kStrBlankStatus, {}, {});
    setConnectionText(kStrConnectionNone);
    updateBusy();
    Q_EMIT changed();
}

void LearningController::showUnloaded() {
    errorTimer_.stop();
    mode_ = Mode::None;
    progress_ = 0;
    buttonsVisible_ = indicatorVisible_ = progressVisible_ = false;
    enableChecked_ = false;
    showStatus(kStrCannotLoadCapture, {}, {});
    setConnectionText(kStrConnectionNone);
    updateBusy();
    Q_EMIT changed();
}

// --- Modes ---------------------------------------------------------------------

void LearningController::align() {
    // Only alignment-capable units may switch modes; a serial unit stays in learning.
    if (!connected() || !alignmentCapable_) return;
    enterAlignment();
}

void LearningController::learn() {
    if (!connected() || !alignmentCapable_) return;
    enterLearning();
}

void LearningController::enterAlignment() {
    // Skipped only when already aligning with a measured carrier; while frequency_ is -1, the mode
    // is sent to the unit again.
    if (mode_ == Mode::Align && frequency_ >= -0.5) return;
    if (connected()) capture_->SetMode(capture::CMODE_ALIGN);
    errorTimer_.stop();
    indicatorVisible_ = true;
    progressVisible_ = false;
    indicatorOn_ = false;
    mode_ = Mode::Align;
    showStatus(kStrFrequency,
               frequency_ < -0.5 ? learningText(kStrNoSignal) : QString::asprintf("%3.1f KHz", frequency_), {});
    updateBusy();
    Q_EMIT changed();
}

void LearningController::enterLearning() {
    if (mode_ == Mode::Learn) return;
    // On alignment-capable units, learning is refused until alignStateChange has recorded a
    // frequency.
    if (alignmentCapable_ && frequency_ < -0.5) {
        Q_EMIT message(Sound::Exclamation, learningText(kStrAlignFirst));
        Q_EMIT changed();  // "Learn" goes back up
        return;
    }
    indicatorVisible_ = false;
    progressVisible_ = !alignmentCapable_;
    if (connected()) capture_->SetMode(capture::CMODE_LEARN);
    mode_ = Mode::Learn;
    showPrompt();
    updateBusy();
    Q_EMIT changed();
}

// --- The view's operations ---------------------------------------------------------

void LearningController::setCurrentRemote(const std::optional<ircode::RemoteKey>& remote) {
    if (!remote) {
        disconnectUnit();
        remote_.reset();
        Q_EMIT changed();
        return;
    }
    // Only a change from an earlier remote counts as different; names are compared without case in
    // CP1252.
    const bool different =
        remote_ && !(cp1252::equalNoCase(remote_->manufacturer, remote->manufacturer) &&
                     cp1252::equalNoCase(remote_->type, remote->type) &&
                     cp1252::equalNoCase(remote_->model, remote->model));
    remote_ = remote;
    connectUnit();
    const int first = nextRowWithoutCode(list_, 0, true);
    selectedRow_ = first;
    if (first >= 0) Q_EMIT selectRowRequested(first);
    // A new source remote on an alignment unit resets frequency_ to -1, which forces a fresh
    // alignment and blocks learning until it succeeds.
    if (capture_ && alignmentCapable_) {
        // Another source remote: its carrier must be measured again.
        frequency_ = -1.0;
        if (connected()) enterAlignment();
    } else if (different) {
        Q_EMIT message(Sound::Information, learningText(kMsgRealignNewRemote));
    }
    // The selected row may have changed, so the prompt is rebuilt with the new function name.
    if (status_ == kStrPressAndHold) showPrompt();
    Q_EMIT changed();
}

void LearningController::setSelectedRow(int row) {
    // Any out-of-range row clears the selection, and the prompt then shows no function name.
    selectedRow_ = row >= 0 && row < list_.rowCount() ? row : -1;
    if (status_ == kStrPressAndHold) {
        showPrompt();
        Q_EMIT changed();
    }
}

void LearningController::dispatchNotifications() {
    if (notices_) notices_->DispatchNotifications(nullptr);
}

// --- Callbacks -----------------------------------------------------------------

void LearningController::codeLearned(const capture::KVOCode& code) {
    std::uint8_t version = 0;
    if (alignmentCapable_) {
        unsigned long v = 0;
        // Only the low byte of the version is used, so 0x1234 gives 0x34.
        if (platform::succeeded(capture_->GetVersion(&v))) version = static_cast<std::uint8_t>(v & 0xFF);
    }
    ircode::FunctionBlock block;
    try {
        block = capture::functionFromLearnedCode(code, version);
    } catch (const ircode::RecordError&) {
        // Counts that do not fit the record: nothing usable was learned.
        learnError();
        return;
    }
    progress_ = 0;
    showPrompt();
    Q_EMIT changed();
    // Stored from the event loop, not from inside the component's dispatch.
    QMetaObject::invokeMethod(this, [this, block] { storeLearned(block); }, Qt::QueuedConnection);
}

void LearningController::transferProgress(int percent) {
    // Clamps to 0..100, so 120 becomes 100 and -5 becomes 0.
    progress_ = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    showStatus(kStrTransferring, {}, {});
    Q_EMIT changed();
}

void LearningController::learnError() {
    progress_ = 0;
    showStatus(kStrLearnError, {}, learningText(kStrTryAgain));
    // The timer later calls showStatus with the prompt id and empty lines, which rebuilds the full
    // prompt.
    errorTimer_.start();
    Q_EMIT sound(Sound::Error);
    Q_EMIT changed();
}

void LearningController::alignStateChange(double frequencyKHz, int flags) {
    // With bit 0 clear, only the indicator goes off; frequency_ keeps its last value.
    if ((flags & 1) == 0) {
        indicatorOn_ = false;
        Q_EMIT changed();
        return;
    }
    if (frequencyKHz > kHighestCarrierKHz) frequencyKHz = kHighestCarrierKHz;
    const double previous = frequency_;
    frequency_ = frequencyKHz;
    indicatorOn_ = true;
    // A change below 0.1 leaves the text alone, so 38.00 followed by 38.05 keeps "38.0 KHz"; the
    // first reading after -1 always rewrites it.
    if (std::fabs(frequencyKHz - previous) >= 0.1 || status_ != kStrFrequency)
        showStatus(kStrFrequency, QString::asprintf("%3.1f KHz", frequencyKHz), {});
    Q_EMIT changed();
}

void LearningController::captureAbort() {
    // Queued so the component is closed outside its own callback.
    QMetaObject::invokeMethod(this, [this] { disconnectUnit(); }, Qt::QueuedConnection);
}

void LearningController::storeLearned(const ircode::FunctionBlock& block) {
    // The row used is the one selected when the store runs, not when the code was learned.
    const int row = selectedRow_;
    if (row < 0 || row >= list_.rowCount()) return;
    try {
        if (!list_.replaceCode(row, block)) return;
    } catch (const MessageError& e) {
        Q_EMIT message(Sound::Exclamation,
                       learningText(kMsgLearnedCodeRefused) + QLatin1Char('\n') + QString::fromStdString(e.what()));
        return;
    }
    // The search continues after the stored row rather than from the top, wrapping at the end.
    const int next = nextRowWithoutCode(list_, row, false);
    selectedRow_ = next;
    if (next >= 0) Q_EMIT selectRowRequested(next);
    if (status_ == kStrPressAndHold) showPrompt();
    Q_EMIT sound(Sound::Information);
    Q_EMIT changed();
}

// --- Texts ---------------------------------------------------------------------

QString LearningController::selectedName() const {
    const ircode::FunctionBlock* f = list_.function(selectedRow_);
    // Function names are CP1252 and are converted to UTF-8 for display.
    return f ? QString::fromStdString(cp1252::toUtf8(f->name)) : QString();
}

void LearningController::showPrompt() {
    showStatus(kStrPressAndHold, selectedName(), learningText(kStrButtonOnSource));
}

void LearningController::showStatus(int status, QString main, QString third) {
    // The prompt id with empty lines is completed with the selected name and the source-remote
    // line.
    if (status == kStrPressAndHold && main.isEmpty() && third.isEmpty()) {
        main = selectedName();
        third = learningText(kStrButtonOnSource);
    }
    status_ = status;
    statusLine_ = learningText(status);
    mainLine_ = std::move(main);
    thirdLine_ = std::move(third);
}

void LearningController::setConnectionText(int id) {
    QString text = learningText(id);
    // The signal is emitted only when the text actually changes.
    if (text == connectionText_) return;
    connectionText_ = std::move(text);
    Q_EMIT connectionTextChanged(connectionText_);
}

// The list is locked only while a connected unit is learning.
void LearningController::updateBusy() { list_.setBusy(mode_ == Mode::Learn && connected()); }

}  // namespace kv::codewell
