// cmltool capture: the capture component from the command line.
//
//   capture info                       connection, capabilities, version
//   capture align [--seconds N]        the carrier the unit sees, as it changes
//   capture learn [--count N] [--timeout S] [--put LIB MFR TYPE MODEL FUNCTION...]
//                                      learned codes as hex text with their
//                                      encoding; --put stores them (one
//                                      FUNCTION per code, in order)
//   capture register | unregister      the component's class registration
//
// The component is created by its class id through the registration in the
// settings store; when the class is not registered yet, the tool registers
// the server library found beside it first. Notices are delivered on this
// thread: the tool polls the component's descriptor and dispatches.
#include "Learned.h"
#include "LibraryAccess.h"
#include "Messages.h"

#include "capture/Capture.h"
#include "capture/Messages.h"
#include "ircode/Decoders.h"
#include "ircode/HexText.h"
#include "platform/Component.h"
#include "platform/TaskAllocator.h"
#include "tools/Args.h"
#include "tools/Command.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <vector>

#include <poll.h>

namespace {

using namespace kv::tools;
using namespace kv::tools::cml;
using kv::platform::ComPtr;
using kv::platform::HRESULT;
namespace capture = kv::capture;
namespace platform = kv::platform;
using Clock = std::chrono::steady_clock;

// Always throws; the HRESULT goes in as an unsigned 32-bit value so %08X shows all its bits.
[[noreturn]] void refused(const char* what, HRESULT hr) {
    fail(kMsgCaptureResult, {what, static_cast<std::uint32_t>(hr)});
}

// Tries the class once and registers the server library only when the class is not registered,
// then tries again; any other failure, or a success that leaves c empty, ends in
// kMsgCannotLoadCapture with the result in hex as cause.
ComPtr<capture::ICapture> createCapture() {
    ComPtr<capture::ICapture> c;
    HRESULT hr = platform::createInstance(capture::CLSID_Capture, nullptr, capture::IID_ICapture, c.put());
    if (hr == platform::REGDB_E_CLASSNOTREG) {
        // A failed registration leaves hr at REGDB_E_CLASSNOTREG, so the reported result is that
        // of the first attempt.
        if (platform::registerServer(std::string(capture::kCaptureServerLibrary)) == platform::S_OK)
            hr = platform::createInstance(capture::CLSID_Capture, nullptr, capture::IID_ICapture, c.put());
    }
    if (platform::failed(hr) || !c) fail(kMsgCannotLoadCapture, {}, "result 0x" + [&] {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%08X", static_cast<std::uint32_t>(hr));
        return std::string(buf);
    }());
    return c;
}

// The tool's callback object: what the component tells, kept for the loop.
class Events final : public capture::ICaptureEvents {
public:
    // Answers only IUnknown and the events interface, both with the same pointer, and counts the
    // reference it hands out.
    HRESULT QueryInterface(const platform::IID& iid, void** out) override {
        if (!out) return platform::E_POINTER;
        if (iid == platform::IID_IUnknown || iid == capture::IID_ICaptureEvents) {
            *out = static_cast<capture::ICaptureEvents*>(this);
            AddRef();
            return platform::S_OK;
        }
        *out = nullptr;
        return platform::E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return ++refs_; }
    // Lives on the tool's stack; the count only checks the component's use.
    std::uint32_t Release() override { return --refs_; }

    // The code is copied into learned before taskDelete frees the one the component handed over; a
    // null code is ignored.
    HRESULT OnCodeLearned(capture::KVOCode* code) override {
        if (code) {
            learned.push_back(*code);
            platform::taskDelete(code);
        }
        return platform::S_OK;
    }
    HRESULT OnTransferProgress(short) override { return platform::S_OK; }
    // Only counted; the learn loop prints one line per new error.
    HRESULT OnLearnError() override {
        ++learnErrors;
        return platform::S_OK;
    }
    // Each reading is appended; runAlign walks them by index so none is missed between passes.
    HRESULT OnAlignStateChange(double kHz, short flags) override {
        alignment.push_back({kHz, flags});
        return platform::S_OK;
    }
    // Ends Session::run at its next check.
    HRESULT OnCaptureAbort() override {
        aborted = true;
        return platform::S_OK;
    }

    // Filled by callbacks during DispatchNotifications on this thread and read by the done
    // predicates between dispatches, so no lock guards them.
    std::vector<capture::KVOCode> learned;
    std::vector<std::pair<double, short>> alignment;
    int learnErrors = 0;
    bool aborted = false;

private:
    // Starts at 1 for the stack owner, so the component's AddRef and Release never bring it to
    // zero while it is in use.
    std::atomic<std::uint32_t> refs_{1};
};

// An open component and the loop that delivers its notices here.
class Session {
public:
    // createCapture runs in the member initialiser; Open then hands the component the events
    // object. CAPTURE_E_OPENFAILED means no unit could be opened and is reported as a load
    // failure; other failures name Open, and a missing notifications interface is refused too.
    Session() : capture_(createCapture()) {
        const HRESULT hr = capture_->Open(&events_);
        if (hr == capture::CAPTURE_E_OPENFAILED) fail(kMsgCannotLoadCapture, {}, "no capture unit could be opened");
        if (platform::failed(hr)) refused("Open", hr);
        if (platform::failed(capture_->QueryInterface(capture::IID_ICaptureNotifications, notices_.put())))
            refused("its notifications", platform::E_NOINTERFACE);
    }
    ~Session() {
        // The notifications interface is released before Close is called on the component.
        notices_.reset();
        if (capture_) capture_->Close();
    }

    capture::ICapture& component() { return *capture_; }
    Events& events() { return events_; }

    // Delivers notices until `done` says so or the deadline passes.
    template <class Done>
    void run(Clock::time_point deadline, Done&& done) {
        // done is checked before each wait, so a predicate already met returns without polling; an
        // abort also ends the loop, leaving the caller to check aborted.
        while (!done() && !events_.aborted) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // The deadline is measured in whole milliseconds; zero or less left ends the run.
            if (left <= 0) return;
            int fd = -1;
            notices_->GetNotificationFd(&fd);
            pollfd p{fd, POLLIN, 0};
            // Each wait is capped at 200 ms, so done and the deadline are rechecked at least that
            // often even with no notices: 1500 ms left polls 200, 150 left polls 150. Notices are
            // dispatched, and the Events callbacks run, only when poll reports the descriptor
            // ready.
            if (::poll(&p, 1, int(std::min<long long>(left, 200))) > 0) notices_->DispatchNotifications(nullptr);
        }
    }

private:
    Events events_;
    ComPtr<capture::ICapture> capture_;
    ComPtr<capture::ICaptureNotifications> notices_;
};

std::string connectionText(int caps, unsigned long version) {
    (void)version;
    // A unit with the alignment capability is reported as USB, any other as serial.
    return cmltoolMessages().text(
        kv::Message((caps & capture::kCapsAlignment) ? kMsgConnectionUsb : kMsgConnectionSerial));
}

int runInfo(Args& a) {
    a.finish(0, 0);
    Session s;
    int caps = 0;
    unsigned long version = 0;
    s.component().GetCaps(&caps);
    s.component().GetVersion(&version);
    std::cout << connectionText(caps, version) << "\ncaps: " << caps
              << ((caps & capture::kCapsAlignment) ? " (measures the carrier, aligns)" : "") << "\nversion: " << version
              << '\n';
    return 0;
}

std::string frequencyText(double kHz, short flags) {
    // With bit 0 of flags clear the reading shows as no signal, whatever kHz holds.
    if (!(flags & 1)) return cmltoolMessages().text(kv::Message(kMsgNoSignal));
    return cmltoolMessages().text(kv::Message(kMsgFrequency, {kHz}));
}

int runAlign(Args& a) {
    // Seconds from 1 to 3600, 10 when the option is absent.
    const int seconds = int(parseNumber(a.option("--seconds", "10"), "--seconds", 1, 3600));
    a.finish(0, 0);
    Session s;
    const HRESULT hr = s.component().SetMode(capture::CMODE_ALIGN);
    if (platform::failed(hr)) refused("alignment (a serial unit has none)", hr);
    std::string last;
    std::size_t seen = 0;
    // The predicate always returns false, so the loop runs until the deadline or an abort.
    s.run(Clock::now() + std::chrono::seconds(seconds), [&] {
        // seen indexes the next unprinted reading; a reading prints only when its text differs
        // from the previous one, so a steady frequency prints once, and endl flushes each change
        // as it happens.
        for (; seen < s.events().alignment.size(); ++seen) {
            const auto& [kHz, flags] = s.events().alignment[seen];
            const std::string text = frequencyText(kHz, flags);
            if (text != last) std::cout << text << std::endl;
            last = text;
        }
        return false;
    });
    // An abort is reported only after the loop, so readings already seen are printed first.
    if (s.events().aborted) fail(kMsgCaptureAborted);
    return 0;
}

int runLearn(Args& a) {
    // --count from 1 to 1000, default 1; --timeout from 1 to 3600 seconds, default 30.
    const int count = int(parseNumber(a.option("--count", "1"), "--count", 1, 1000));
    const int timeout = int(parseNumber(a.option("--timeout", "30"), "--timeout", 1, 3600));
    // Each value is the word right after --put, the library; the key parts and functions come as
    // positional words.
    std::vector<std::string> put = a.options("--put");
    // --put LIB MFR TYPE MODEL FUNCTION... : the positional words after it.
    a.finish(0, 1000);
    std::optional<PutTarget> target;
    std::vector<std::string> functions;
    if (!put.empty()) {
        if (put.size() > 1) throw UsageError("--put may be given once");
        // Three key parts and at least one function name, e.g. --put L M T X Power Mute gives key
        // M, T, X and functions Power and Mute.
        if (a.posCount() < 4) throw UsageError("--put takes LIB MFR TYPE MODEL FUNCTION...");
        target = PutTarget{put[0], keyArgs(a.pos(0), a.pos(1), a.pos(2)), {}};
        for (std::size_t i = 3; i < a.posCount(); ++i) functions.push_back(functionArg(a.pos(i)));
        // One function per learned code: with --count 2 exactly two function names are needed.
        if (int(functions.size()) != count)
            throw UsageError("--put names " + std::to_string(functions.size()) + " functions for --count " +
                             std::to_string(count));
        // The library is checked free before the unit is opened, so a busy library fails before
        // any learning.
        beforeWrite(target->library);
    } else if (a.posCount()) {
        // Without --put no positional word is accepted.
        throw UsageError("unexpected " + a.pos(0));
    }

    Session s;
    unsigned long version = 0;
    // The unit's version is passed, narrowed to 8 bits, to every conversion of its codes.
    s.component().GetVersion(&version);
    s.component().SetMode(capture::CMODE_LEARN);  // a serial unit always listens
    std::size_t shown = 0;
    int errorsShown = 0;
    s.run(Clock::now() + std::chrono::seconds(timeout), [&] {
        // Errors are printed to standard error as they are counted, each once, without ending the
        // loop.
        for (; errorsShown < s.events().learnErrors; ++errorsShown)
            std::cerr << "cmltool: [" << capture::kMsgLearnFailed << "] "
                      << cmltoolMessages().text(kv::Message(capture::kMsgLearnFailed))
                      << '\n';
        for (; shown < s.events().learned.size(); ++shown) {
            const capture::KVOCode& code = s.events().learned[shown];
            const kv::ircode::FunctionBlock f = capture::functionFromLearnedCode(code, std::uint8_t(version));
            std::cout << kv::ircode::writeHexText(f) << '\t' << kv::ircode::encodingText(f) << std::endl;
            // The code at position i takes functions[i], and each is stored as it arrives, so
            // codes learned before a timeout are already in the library.
            if (target) {
                target->function = functions[shown];
                storeLearned(*target, code, std::uint8_t(version));
            }
        }
        // Learning stops once count codes have arrived.
        return int(s.events().learned.size()) >= count;
    });
    // The count is checked first, so a run that reached it just as the unit aborted still
    // succeeds; otherwise an abort is reported in place of the timeout message.
    if (int(s.events().learned.size()) >= count) return 0;
    if (s.events().aborted) fail(kMsgCaptureAborted);
    fail(kMsgNothingLearned, {timeout});
}

int runRegister(Args& a) {
    a.finish(0, 0);
    const HRESULT hr = platform::registerServer(std::string(capture::kCaptureServerLibrary));
    // Only S_OK counts as success here; any other result, success codes included, is refused with
    // its value.
    if (hr != platform::S_OK) refused("registration", hr);
    return 0;
}

int runUnregister(Args& a) {
    a.finish(0, 0);
    const HRESULT hr = platform::unregisterServer(std::string(capture::kCaptureServerLibrary));
    if (hr != platform::S_OK) refused("unregistration", hr);
    return 0;
}

// Each registration pairs the command word and usage with its run function.
CommandRegistration regInfo{{"capture info", "", "the capture unit's connection, capabilities and version", runInfo}};
CommandRegistration regAlign{{"capture align", "[--seconds N]",
                              "shows the carrier frequency the USB capture unit sees as it changes", runAlign}};
CommandRegistration regLearn{
    {"capture learn", "[--count N] [--timeout S] [--put LIB MFR TYPE MODEL FUNCTION...]",
     "learns codes from the capture unit and prints each as hex text with its encoding; --put stores them", runLearn}};
CommandRegistration regRegister{{"capture register", "", "registers the capture component's class", runRegister}};
CommandRegistration regUnregister{
    {"capture unregister", "", "removes the capture component's class registration", runUnregister}};

}  // namespace
