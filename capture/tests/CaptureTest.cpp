/*
 * Tests the COM-style capture component end to end against a fake manager. createCapture builds
 * the component around a UnitOpener. Open calls that opener with the component's NotificationSink
 * and keeps the manager it returns, and Close or the last Release destroys that manager. FakeUnit
 * outlives each manager and records what the component asked of it, and its sink pointer lets a
 * test post notices the way a capture thread would. RecordingEvents stands in for the client
 * callback, so its reference count shows when the component holds or drops it.
 */
#include "capture/Capture.h"

#include "CaptureTestClient.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <future>
#include <thread>

namespace kv::capture {
namespace {

using namespace platform;
using test::newLearnedCode;
using test::RecordingEvents;

// A manager that stands for either unit: it answers as the unit would and
// lets the test post notices as its capture thread would.
struct FakeUnit {
    // Returned from every setMode; each mode is recorded in modes whether or not it is accepted.
    bool acceptsModes = true;
    std::uint32_t version = 1;
    std::vector<CaptureModes> modes;
    std::vector<double> carriers;
    // True only while a FakeManager built on this unit exists, so tests read it to see when the
    // component has destroyed its manager.
    bool alive = false;
    // The component's sink while a manager lives and null otherwise; a test calls it directly to
    // post notices.
    NotificationSink* sink = nullptr;
};

class FakeManager final : public CaptureManager {
public:
    FakeManager(FakeUnit& unit, NotificationSink& sink) : unit_(unit) {
        unit_.alive = true;
        unit_.sink = &sink;
    }
    ~FakeManager() override {
        unit_.alive = false;
        unit_.sink = nullptr;
    }
    bool setMode(CaptureModes mode) override {
        unit_.modes.push_back(mode);
        return unit_.acceptsModes;
    }
    CaptureModes currentMode() const override { return CMODE_DONTCARE; }
    void setCarrierFrequency(double khz) override { unit_.carriers.push_back(khz); }
    std::uint32_t protocolVersion() const override { return unit_.version; }

private:
    FakeUnit& unit_;
};

UnitOpener openerFor(FakeUnit& unit, CaptureConnection connection) {
    // The unit is captured by reference, so it must outlive every Open made through this opener;
    // each call builds a fresh manager bound to the sink the component passes in.
    return [&unit, connection](NotificationSink& sink) {
        return OpenedUnit{std::make_unique<FakeManager>(unit, sink), connection, nullptr};
    };
}

UnitOpener noUnit() {
    // Every Open through this opener fails as if no unit were attached, and the component must
    // turn the exception into an HRESULT.
    return [](NotificationSink&) -> OpenedUnit { throw CaptureOpenError("no capture unit"); };
}

ComPtr<ICapture> newCapture(UnitOpener opener) {
    ComPtr<ICapture> c;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
    // on failure the returned pointer stays empty.
    EXPECT_EQ(createCapture(std::move(opener), nullptr, IID_ICapture, c.put()), S_OK);
    return c;
}

struct State {
    char open;
    int caps;
    unsigned long version;
};
State stateOf(ICapture& c) {
    // Sentinels that no query returns in these tests, so an out-parameter left unwritten shows up
    // as a mismatch.
    State s{-1, -1, 99};
    EXPECT_EQ(c.IsOpen(&s.open), S_OK);
    EXPECT_EQ(c.GetCaps(&s.caps), S_OK);
    EXPECT_EQ(c.GetVersion(&s.version), S_OK);
    return s;
}

TEST(Capture, StatesThroughOpenAndClose) {
    struct Case {
        CaptureConnection connection;
        std::uint32_t version;
        int caps;
    } cases[] = {{kConnectionUsb, 1, 5}, {kConnectionSerial, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connection);
        FakeUnit unit;
        unit.version = c.version;
        RecordingEvents events;
        auto capture = newCapture(openerFor(unit, c.connection));

        State closed = stateOf(*capture);
        EXPECT_EQ(closed.open, 0);
        EXPECT_EQ(closed.caps, 1);
        EXPECT_EQ(closed.version, 0u);

        ASSERT_EQ(capture->Open(&events), S_OK);
        State open = stateOf(*capture);
        EXPECT_EQ(open.open, 1);
        EXPECT_EQ(open.caps, c.caps);
        EXPECT_EQ(open.version, c.version);
        EXPECT_TRUE(unit.alive);
        EXPECT_EQ(events.refs, 1u) << "the component holds the client's callback while open";
        EXPECT_EQ(capture->Open(&events), E_UNEXPECTED) << "a second Open changes nothing";
        EXPECT_EQ(events.refs, 1u);

        EXPECT_EQ(capture->Close(), S_OK);
        EXPECT_FALSE(unit.alive) << "Close destroys the manager";
        EXPECT_EQ(events.refs, 0u) << "and releases the callback";
        State after = stateOf(*capture);
        EXPECT_EQ(after.open, 0);
        EXPECT_EQ(after.caps, 1);
        EXPECT_EQ(after.version, 0u);
        EXPECT_EQ(capture->Close(), S_OK) << "closing a closed component is harmless";
    }
}

TEST(Capture, OpenWithNoUnitFailsAndStaysClosed) {
    RecordingEvents events;
    auto capture = newCapture(noUnit());
    // Open must map the opener's CaptureOpenError to this specific failure code and leave the
    // component closed, still reporting the closed capabilities.
    EXPECT_EQ(capture->Open(&events), hresult(0x80040201));
    State s = stateOf(*capture);
    EXPECT_EQ(s.open, 0);
    EXPECT_EQ(s.caps, 1);
    EXPECT_EQ(events.refs, 0u) << "no reference kept to the callback after a failed Open";
    EXPECT_EQ(capture->Open(nullptr), E_POINTER);
}

TEST(Capture, ModesAndUnsupportedMethods) {
    FakeUnit unit;
    RecordingEvents events;
    auto capture = newCapture(openerFor(unit, kConnectionSerial));
    EXPECT_EQ(capture->SetMode(CMODE_LEARN), E_NOTIMPL) << "closed: no unit to take the mode";
    // Set while closed, this frequency never reaches a unit: the carriers check below finds only
    // the 56.0 sent after Open.
    capture->SetCarrierFrequency(38.0);
    ASSERT_EQ(capture->Open(&events), S_OK);

    unit.acceptsModes = false;  // the serial unit refuses every mode
    // A refused mode still reaches the unit and is recorded, which is why modes holds CMODE_ALIGN
    // below.
    EXPECT_EQ(capture->SetMode(CMODE_ALIGN), E_NOTIMPL);
    unit.acceptsModes = true;
    EXPECT_EQ(capture->SetMode(CMODE_LEARN), S_OK);
    EXPECT_EQ(unit.modes, (std::vector<CaptureModes>{CMODE_ALIGN, CMODE_LEARN}));
    EXPECT_EQ(capture->SetCarrierFrequency(56.0), S_OK);
    EXPECT_EQ(unit.carriers, std::vector<double>{56.0});

    CaptureModes mode = CMODE_IDLE;
    // GetMode and TestCode answer E_NOTIMPL even while the component is open.
    EXPECT_EQ(capture->GetMode(&mode), E_NOTIMPL);
    KVOCode code;
    EXPECT_EQ(capture->TestCode(&code), E_NOTIMPL);
    capture->Close();
}

TEST(Capture, AnswersItsOwnInterfacesOnly) {
    auto capture = newCapture(noUnit());
    struct Case {
        IID iid;
        HRESULT hr;
    } cases[] = {{IID_IUnknown, S_OK}, {IID_ICapture, S_OK}, {IID_ICaptureNotifications, S_OK},
                 {IID_ICaptureEvents, E_NOINTERFACE}, {IID_IClassFactory, E_NOINTERFACE}};
    for (const auto& c : cases) {
        // Preset to a non-null value, so a failing query must visibly clear it to nullptr.
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(capture->QueryInterface(c.iid, &p), c.hr) << c.iid.toString();
        // A successful query adds a reference, which is released at once so the object's count
        // returns to where it was.
        if (c.hr == S_OK)
            static_cast<IUnknown*>(p)->Release();
        else
            EXPECT_EQ(p, nullptr);
    }
    // Every interface of one object reaches the same identity.
    ComPtr<IUnknown> a, b;
    ASSERT_EQ(capture->QueryInterface(IID_IUnknown, a.put()), S_OK);
    ComPtr<ICaptureNotifications> n;
    ASSERT_EQ(capture->QueryInterface(IID_ICaptureNotifications, n.put()), S_OK);
    ASSERT_EQ(n->QueryInterface(IID_IUnknown, b.put()), S_OK);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(capture->QueryInterface(IID_ICapture, nullptr), E_POINTER);
}

// An aggregating object's unknown controls the inner object's lifetime and
// answers for it.
class Outer final : public IUnknown {
public:
    // Only IUnknown is answered here; every other query goes to the inner object's non-delegating
    // unknown, which is how the aggregate exposes ICapture.
    HRESULT QueryInterface(const IID& iid, void** out) override {
        if (iid == IID_IUnknown) {
            AddRef();
            *out = static_cast<IUnknown*>(this);
            return S_OK;
        }
        ++delegated;
        return inner ? inner->QueryInterface(iid, out) : E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return ++refs; }
    // Release never frees: Outer lives on the stack, and refs only lets the test see which
    // object's count a query moved.
    std::uint32_t Release() override { return --refs; }
    IUnknown* inner = nullptr;
    std::uint32_t refs = 1;
    int delegated = 0;
};

TEST(Capture, Aggregation) {
    Outer outer;
    void* p = reinterpret_cast<void*>(1);
    // With an outer object, only IUnknown may be requested; any other IID fails, clears the
    // out-pointer and leaves no capture object alive.
    EXPECT_EQ(createCapture(noUnit(), &outer, IID_ICapture, &p), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(liveCaptureObjects(), 0u);

    // The inner object's own unknown is stored in outer.inner and is the one reference that keeps
    // the inner object alive.
    ASSERT_EQ(createCapture(noUnit(), &outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
    ComPtr<ICapture> capture;
    ASSERT_EQ(outer.QueryInterface(IID_ICapture, capture.put()), S_OK);
    EXPECT_EQ(outer.refs, 2u) << "the inner object's interfaces count on the outer object";
    ComPtr<IUnknown> viaInner;
    ASSERT_EQ(capture->QueryInterface(IID_IUnknown, viaInner.put()), S_OK);
    EXPECT_EQ(viaInner.get(), static_cast<IUnknown*>(&outer)) << "identity is the outer object's";
    viaInner.reset();
    capture.reset();
    EXPECT_EQ(outer.refs, 1u);
    // Releasing the delegating interfaces moved only the outer count; the inner object stays alive
    // until its own unknown is released.
    EXPECT_EQ(liveCaptureObjects(), 1u);
    outer.inner->Release();
    EXPECT_EQ(liveCaptureObjects(), 0u);
}

// The last reference to an open component closes it: its manager (and the
// capture thread it owns) does not outlive it, and the callback is released.
TEST(Capture, LastReleaseOfAnOpenComponentClosesIt) {
    FakeUnit unit;
    RecordingEvents events;
    auto capture = newCapture(openerFor(unit, kConnectionUsb));
    ASSERT_EQ(capture->Open(&events), S_OK);
    // A notice is posted but never dispatched, so the final release must close the component while
    // a notice is still queued.
    unit.sink->codeLearned(newLearnedCode(1));
    capture.reset();
    EXPECT_FALSE(unit.alive);
    EXPECT_EQ(events.refs, 0u);
    EXPECT_EQ(liveCaptureObjects(), 0u);
}

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    // A zero timeout makes this a non-blocking check for pending data on the notification fd.
    return ::poll(&p, 1, 0) == 1;
}

// Notices reach the client through the component's queue, on the opening
// thread; a callback may close the component and drop it while it runs.
TEST(Capture, DeliveryThroughTheComponent) {
    FakeUnit unit;
    RecordingEvents events;
    auto capture = newCapture(openerFor(unit, kConnectionUsb));
    ComPtr<ICaptureNotifications> notes;
    ASSERT_EQ(capture->QueryInterface(IID_ICaptureNotifications, notes.put()), S_OK);
    int fd = 0;
    ASSERT_EQ(notes->GetNotificationFd(&fd), S_OK);
    EXPECT_EQ(fd, -1) << "closed";
    ASSERT_EQ(capture->Open(&events), S_OK);
    ASSERT_EQ(notes->GetNotificationFd(&fd), S_OK);
    ASSERT_GE(fd, 0);

    // Posted from another thread, as a capture thread would; join ensures the notice is queued
    // before the fd is checked.
    std::thread([&] { unit.sink->codeLearned(newLearnedCode(26000)); }).join();
    EXPECT_TRUE(readable(fd));
    unsigned delivered = 0;
    // Dispatching from any thread other than the one that opened the component is refused and
    // delivers nothing.
    auto off = std::async(std::launch::async, [&] { return notes->DispatchNotifications(&delivered); });
    EXPECT_EQ(off.get(), RPC_E_WRONG_THREAD);
    EXPECT_EQ(notes->DispatchNotifications(&delivered), S_OK);
    EXPECT_EQ(delivered, 1u);
    ASSERT_EQ(events.taken().size(), 1u);
    // The callback ran on the test thread, which is the thread that called Open and
    // DispatchNotifications.
    EXPECT_EQ(events.taken()[0].thread, std::this_thread::get_id());

    // The unit goes; the client closes and lets go of the component from
    // inside the callback, with a learned code still behind the abort.
    events.onAbort = [&] {
        capture->Close();
        capture.reset();
    };
    unit.sink->captureAbort();
    // Queued behind the abort; delivered stays at 1 because the abort callback closes the
    // component before this notice is reached.
    unit.sink->codeLearned(newLearnedCode(27000));
    EXPECT_EQ(notes->DispatchNotifications(&delivered), S_OK);
    EXPECT_EQ(delivered, 1u);
    EXPECT_FALSE(unit.alive);
    EXPECT_EQ(events.refs, 0u);
    // notes held the last reference after capture.reset ran inside the callback, so the object is
    // destroyed only now.
    notes.reset();
    EXPECT_EQ(liveCaptureObjects(), 0u);
}

}  // namespace
}  // namespace kv::capture
