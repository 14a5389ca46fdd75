/*
 * Google Tests for the pointer hook, driven through Qt. Each test points the hook at its own
 * shared-memory object through KORVANE_POINTWATCH_SHM, then builds a window with two Recorder
 * children side by side, installs the hook and simulates platform pointer events. It then compares
 * the (which, other) pairs each Recorder collected with the counts, number and last window that
 * sharedState() reports. Client runs pwclient over stdin/stdout lines so that sharing across
 * processes can be checked.
 */
#include "pwhook/Pointwatch.h"
#include "pwhook/PointwatchEvent.h"
#include "pwhook/PointwatchState.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMouseEvent>
#include <QProcess>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using kv::pwhook::installedHere;
using kv::pwhook::kPointerEntered;
using kv::pwhook::kPointerLeft;
using kv::pwhook::PointwatchEvent;
using kv::pwhook::sharedState;
using kv::pwhook::windowHandleOf;

namespace {

using Notes = std::vector<std::pair<int, quint64>>;

// A widget that keeps the notifications posted to it.
class Recorder : public QWidget {
public:
    using QWidget::QWidget;
    // Shared by every Recorder and set by install(); while it is 0, nothing is recorded and every
    // event goes on to QWidget.
    static inline unsigned int type = 0;
    Notes notes;

protected:
    // Matching is by event type number only; the cast relies on every event of that number being a
    // PointwatchEvent.
    bool event(QEvent* e) override {
        if (type != 0 && unsigned(e->type()) == type) {
            const auto* pe = static_cast<PointwatchEvent*>(e);
            notes.emplace_back(pe->which(), pe->other());
            return true;
        }
        return QWidget::event(e);
    }
};

// A second client process (tests/client/pwclient.cpp).
class Client {
public:
    // The client runs on the offscreen platform, and its stderr is forwarded so that its failures
    // show in the test output.
    Client() {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        proc_.setProcessEnvironment(env);
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_.start(KV_PWCLIENT, {});
    }
    // If the client is still running, it is asked to quit, and it is killed if it has not ended
    // after 20 s.
    ~Client() {
        if (proc_.state() == QProcess::NotRunning) return;
        send("quit");
        if (!proc_.waitForFinished(20000)) proc_.kill();
    }
    void send(const char* command) { proc_.write(QByteArray(command) + "\n"); }
    // The 20 s deadline covers all partial reads together; on silence this returns "<no answer>",
    // so the comparison fails instead of the test hanging.
    std::string line() {
        QDeadlineTimer deadline(20000);
        while (!proc_.canReadLine()) {
            if (!proc_.waitForReadyRead(int(deadline.remainingTime()))) return "<no answer>";
        }
        return proc_.readLine().trimmed().toStdString();
    }
    std::string ask(const char* command) {
        send(command);
        return line();
    }
    // True only when the client ends within 20 s with exit code 0.
    bool waitForEnd() { return proc_.waitForFinished(20000) && proc_.exitCode() == 0; }

private:
    QProcess proc_;
};

// The line pwclient prints for init, e.g. numberLine(7) gives "number 7".
std::string numberLine(unsigned int n) { return "number " + std::to_string(n); }

// Each test has its own shared object, so tests never see each other's state
// nor that of a desktop session of the user.
class PointwatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The serial persists across tests, so the second test in pid 4321 gets
        // "/kvo-pw-test-4321-2"; the unlink drops any leftover object from an earlier run with the
        // same pid.
        static int serial = 0;
        name_ = "/kvo-pw-test-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
        ::shm_unlink(name_.c_str());
        // This is set before any install, so the hook opens this name rather than the default
        // per-user name.
        qputenv("KORVANE_POINTWATCH_SHM", QByteArray::fromStdString(name_));

        top_ = new QWidget;
        top_->resize(200, 100);
        // a_ covers x 0–99 and b_ covers x 100–199, so inA (50,50) is over a_ and inB (150,50) is
        // over b_.
        a_ = new Recorder(top_);
        a_->setGeometry(0, 0, 100, 100);
        b_ = new Recorder(top_);
        b_->setGeometry(100, 0, 100, 100);
        top_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(top_));
        // Qt drops a move to where the pointer already is; start each test
        // from a point no test moves to.
        QTest::mouseMove(window(), QPoint(199, 99));
    }

    // Every installation this process holds is taken back before the widgets go, so the next test
    // starts with nothing installed here.
    void TearDown() override {
        while (installedHere()) Pointwatch_UnInitialize();
        delete top_;
        ::shm_unlink(name_.c_str());
        qunsetenv("KORVANE_POINTWATCH_SHM");
        // Stops any later Recorder from recording under this test's number.
        Recorder::type = 0;
    }

    unsigned int install() {
        const unsigned int n = Pointwatch_Initialize();
        Recorder::type = n;
        return n;
    }

    QWindow* window() const { return top_->windowHandle(); }

    // A pointer move as the platform reports it, then the posted notifications.
    void moveTo(QPoint pos) {
        QTest::mouseMove(window(), pos);
        flush();
    }
    // processEvents delivers the move to the hook, and sendPostedEvents delivers the notifications
    // the hook posted in reply.
    static void flush() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }

    std::string name_;
    QWidget* top_ = nullptr;
    Recorder* a_ = nullptr;
    Recorder* b_ = nullptr;
    const QPoint inA{50, 50};
    const QPoint inB{150, 50};
};

TEST_F(PointwatchTest, MovesBetweenWidgetsNotifyTheWidgetLeftAndTheOneEntered) {
    ASSERT_NE(install(), 0u);
    const quint64 hA = windowHandleOf(a_), hB = windowHandleOf(b_);

    moveTo(inA);
    // On the first entry there is no previous window, so the other value is 0.
    EXPECT_EQ(a_->notes, (Notes{{kPointerEntered, 0}}));
    moveTo(inA + QPoint(7, 3));  // within one widget: nothing
    EXPECT_EQ(a_->notes.size(), 1u);

    moveTo(inB);
    // The widget left learns the handle of the widget entered, and the entered one learns the
    // handle it came from.
    EXPECT_EQ(a_->notes, (Notes{{kPointerEntered, 0}, {kPointerLeft, hB}}));
    EXPECT_EQ(b_->notes, (Notes{{kPointerEntered, hA}}));
    EXPECT_EQ(sharedState().lastWindow, hB);
}

TEST_F(PointwatchTest, ButtonsWheelAndNonMovesNeverNotify) {
    ASSERT_NE(install(), 0u);
    moveTo(inA);
    a_->notes.clear();

    // Sent straight to the window, the way the platform delivers them, at a
    // point over B: only a move there may notify.
    const QPointF at(inB), global(top_->mapToGlobal(inB));
    const std::vector<std::function<void()>> others = {
        [&] {
            QMouseEvent e(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(window(), &e);
        },
        [&] {
            QMouseEvent e(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(window(), &e);
        },
        [&] {
            QMouseEvent e(QEvent::MouseButtonDblClick, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(window(), &e);
            QMouseEvent r(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(window(), &r);
        },
        [&] {
            QWheelEvent e(at, global, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
            QCoreApplication::sendEvent(window(), &e);
        },
    };
    // After each event, neither widget may have received anything.
    for (size_t i = 0; i < others.size(); ++i) {
        others[i]();
        flush();
        EXPECT_TRUE(a_->notes.empty()) << "event " << i;
        EXPECT_TRUE(b_->notes.empty()) << "event " << i;
    }

    // A move at the same point must then notify b_, with a_ as the previous widget, which shows
    // the point was reachable all along.
    QMouseEvent move(QEvent::MouseMove, at, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window(), &move);
    flush();
    EXPECT_EQ(b_->notes, (Notes{{kPointerEntered, windowHandleOf(a_)}}));
}

TEST_F(PointwatchTest, ADestroyedWidgetIsNeverPostedTo) {
    ASSERT_NE(install(), 0u);
    moveTo(inA);
    // The handle is taken before deletion so that it can be compared with what b_ hears later.
    const quint64 oldA = windowHandleOf(a_);
    delete a_;
    a_ = nullptr;

    // Neither leaving the window nor moving on reaches the old widget; the
    // widget entered still learns where the pointer came from.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(window(), &leave);
    flush();
    moveTo(inB);
    // The old handle still reaches b_ as the previous window, even though its widget is gone.
    EXPECT_EQ(b_->notes, (Notes{{kPointerEntered, oldA}}));
}

TEST_F(PointwatchTest, LeavingTheWindowTellsTheLastWidget) {
    ASSERT_NE(install(), 0u);
    moveTo(inA);

    // Out of the program's windows: the widget learns it was left.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(window(), &leave);
    flush();
    // Leaving to nothing owned by this program gives kPointerLeft with other 0.
    EXPECT_EQ(a_->notes, (Notes{{kPointerEntered, 0}, {kPointerLeft, 0}}));
    moveTo(inA + QPoint(1, 1));  // and back in: entered again
    EXPECT_EQ(a_->notes.back(), (std::pair<int, quint64>{kPointerEntered, 0}));

    // Into another window of the program: the widget learns where it went.
    Recorder other;
    other.resize(60, 60);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    a_->notes.clear();
    // A Leave followed by a move into a second top-level window, as the platform would report it.
    QCoreApplication::sendEvent(window(), &leave);
    QTest::mouseMove(other.windowHandle(), QPoint(30, 30));
    flush();
    EXPECT_EQ(a_->notes, (Notes{{kPointerLeft, windowHandleOf(&other)}}));
    EXPECT_EQ(other.notes, (Notes{{kPointerEntered, windowHandleOf(a_)}}));
}

TEST_F(PointwatchTest, InstallationsAreCountedAndTheLastRemovalUninstalls) {
    // With nothing installed, the count stays at 0 rather than going negative.
    Pointwatch_UnInitialize();  // nothing installed: changes nothing
    EXPECT_FALSE(installedHere());
    EXPECT_EQ(sharedState().referenceCount, 0);

    const unsigned int n = install();
    ASSERT_NE(n, 0u);
    // A second install in the same process returns the same number and raises the count from 1 to
    // 2.
    EXPECT_EQ(Pointwatch_Initialize(), n);
    EXPECT_EQ(sharedState().referenceCount, 2);
    EXPECT_EQ(sharedState().number, n);

    Pointwatch_UnInitialize();
    EXPECT_EQ(sharedState().referenceCount, 1);
    ASSERT_TRUE(installedHere());
    moveTo(inA);
    EXPECT_EQ(a_->notes, (Notes{{kPointerEntered, 0}}));
    EXPECT_EQ(sharedState().lastWindow, windowHandleOf(a_));

    // The count goes from 1 to 0, so the last window is cleared and later moves notify nobody.
    Pointwatch_UnInitialize();
    EXPECT_FALSE(installedHere());
    EXPECT_EQ(sharedState().referenceCount, 0);
    EXPECT_EQ(sharedState().lastWindow, 0u);
    moveTo(inB);
    EXPECT_EQ(a_->notes.size(), 1u);
    EXPECT_TRUE(b_->notes.empty());

    // Taking back one more than was installed still leaves 0.
    Pointwatch_UnInitialize();
    EXPECT_EQ(sharedState().referenceCount, 0);

    // The number stays this process's: installing again does not register another.
    EXPECT_EQ(install(), n);
    EXPECT_EQ(sharedState().referenceCount, 1);
}

TEST_F(PointwatchTest, AFailedInitializeReturnsZeroAndChangesNothing) {
    // The object is created exclusively with the given size and mode; a failed ASSERT leaves only
    // the lambda.
    const auto create = [&](off_t size, mode_t mode) {
        const int fd = ::shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ASSERT_EQ(::fchmod(fd, mode), 0);
        ::close(fd);
    };
    // Gives -1 when nothing exists under name_, so a case that creates nothing compares -1 with
    // -1.
    const auto sizeNow = [&] {
        struct stat st {};
        const int fd = ::shm_open(name_.c_str(), O_RDONLY, 0);
        const bool ok = fd >= 0 && ::fstat(fd, &st) == 0;
        if (fd >= 0) ::close(fd);
        return ok ? st.st_size : off_t(-1);
    };
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases = {
        {"no shared memory under that name", [] { qputenv("KORVANE_POINTWATCH_SHM", "/no/such/place"); }},
        {"an object of another layout", [&] { create(8, 0600); }},
        {"an object others may write", [&] { create(4096, 0666); }},
    };
    // Each case starts with no object under name_ and the variable set to name_; arrange then
    // redirects the variable or creates an object.
    for (const Case& c : cases) {
        ::shm_unlink(name_.c_str());
        qputenv("KORVANE_POINTWATCH_SHM", QByteArray::fromStdString(name_));
        c.arrange();
        const off_t before = sizeNow();
        EXPECT_EQ(Pointwatch_Initialize(), 0u) << c.what;
        EXPECT_FALSE(installedHere()) << c.what;
        // sharedState found no usable object.
        EXPECT_FALSE(sharedState().present) << c.what;
        // A refused object is not resized.
        EXPECT_EQ(sizeNow(), before) << c.what;
    }
    qputenv("KORVANE_POINTWATCH_SHM", QByteArray::fromStdString(name_));
    ::shm_unlink(name_.c_str());
    EXPECT_NE(install(), 0u);  // and it recovers once the name is usable
}

TEST(PointwatchHandle, IsStableAndNamesOneLiveWidget) {
    // A null widget has handle 0.
    EXPECT_EQ(windowHandleOf(nullptr), 0u);
    auto first = std::make_unique<QWidget>();
    QWidget second;
    const quint64 h = windowHandleOf(first.get());
    EXPECT_NE(h, 0u);
    EXPECT_EQ(windowHandleOf(first.get()), h);
    EXPECT_NE(windowHandleOf(&second), h);
    first.reset();
    // A widget made later (possibly at the same address) is not the old one.
    for (int i = 0; i < 4; ++i) {
        QWidget later;
        EXPECT_NE(windowHandleOf(&later), h);
    }
}

TEST_F(PointwatchTest, ClientsInTwoProcessesShareTheCountTheNumberAndTheLastWindow) {
    const unsigned int n = install();
    ASSERT_NE(n, 0u);
    Client other;
    // The process started separately gets the same notification number.
    ASSERT_EQ(other.ask("init"), numberLine(n));
    EXPECT_EQ(sharedState().referenceCount, 2);

    // From A here into the other program's widget: it is told where the
    // pointer came from; A learns it was left when the pointer leaves this
    // program's window, and where it went.
    moveTo(inA);
    other.send("enter");
    const std::string handleLine = other.line();
    ASSERT_EQ(handleLine.rfind("handle ", 0), 0u) << handleLine;
    // substr(7) skips the "handle " prefix.
    const quint64 theirs = std::stoull(handleLine.substr(7));
    // The other widget saw exactly one notification, naming A's handle, which it can only have
    // learned from the shared last window.
    EXPECT_EQ(other.line(), "got 1 " + std::to_string(windowHandleOf(a_)));
    EXPECT_EQ(other.line(), "end");
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(window(), &leave);
    flush();
    // A is told the other process's widget, again through the shared last window.
    EXPECT_EQ(a_->notes, (Notes{{kPointerEntered, 0}, {kPointerLeft, theirs}}));

    // The other client removes its installation: the hook stays here.
    EXPECT_EQ(other.ask("uninit"), "ok");
    EXPECT_EQ(sharedState().referenceCount, 1);
    moveTo(inB);
    // The last window is still theirs, so b_ is told it came from there.
    EXPECT_EQ(b_->notes, (Notes{{kPointerEntered, theirs}}));
}

TEST_F(PointwatchTest, ClientsStartingTogetherAgreeAndEndedClientsAreGivenBack) {
    std::vector<std::unique_ptr<Client>> clients;
    // All three clients start before any of them calls init, so their installs race on the empty
    // object.
    for (int i = 0; i < 3; ++i) clients.push_back(std::make_unique<Client>());
    for (auto& c : clients) c->send("init");
    std::vector<std::string> answers;
    for (auto& c : clients) answers.push_back(c->line());
    ASSERT_EQ(answers[0].rfind("number ", 0), 0u) << answers[0];
    EXPECT_NE(answers[0], "number 0");
    // All three agree on one nonzero number.
    for (const auto& a : answers) EXPECT_EQ(a, answers[0]);
    EXPECT_EQ(sharedState().referenceCount, 3);

    // They end without taking their installations back.
    for (auto& c : clients) {
        c->send("quit");
        EXPECT_TRUE(c->waitForEnd());
    }
    // The clients ended without taking anything back, so the count still includes their three
    // installations.
    EXPECT_EQ(sharedState().referenceCount, 3);

    const unsigned int n = install();
    EXPECT_EQ(numberLine(n), answers[0]);
    // A count of 1 after one new install shows that the three installations of the clients that
    // ended were reclaimed.
    EXPECT_EQ(sharedState().referenceCount, 1);
}

}  // namespace
