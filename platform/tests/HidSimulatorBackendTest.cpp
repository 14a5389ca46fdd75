// The simulator backend against a scripted stand-in for the device side, so
// that the answers a well-behaved simulator never gives (wrong type, wrong
// lengths, silence, a hang-up) can be shown to fail cleanly.
#include "platform/HidBackend.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kv::platform {
namespace {

using namespace std::chrono_literals;

// Builds one message as the backend and the unit exchange it: a type byte, then the payload length
// in two bytes written by putLE16, then the payload. For example, frame('w', {65, 0}) is five
// bytes: 'w', the length 2 in two bytes, then 65 and 0.
Bytes frame(char type, Bytes payload) {
    Bytes m{std::uint8_t(type), 0, 0};
    putLE16(&m[1], std::uint16_t(payload.size()));
    m.insert(m.end(), payload.begin(), payload.end());
    return m;
}

struct Reply {
    // Send writes bytes exactly as given, so they may be malformed on purpose; HangUp closes the
    // connection instead of answering; Silent reads the request and writes nothing back.
    enum Kind { Send, HangUp, Silent } kind = Send;
    Bytes bytes;
};

// Listens on a socket; answers 'O' with "opened" and every other request
// with the next scripted reply.
class ScriptedUnit {
public:
    // The socket is bound and listening before the constructor returns, so the backend can connect
    // right away; the path is cut to fit sun_path with room left for the terminating zero.
    ScriptedUnit(const std::string& path, std::vector<Reply> script) : script_(std::move(script)) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 4) != 0)
            throw std::runtime_error("cannot listen");
        thread_ = std::thread([this] { run(); });
    }
    // Every poll in run and readAll gives up after 50 ms, so the thread sees stop_ within about
    // that time; it is joined before the listener is closed so it never polls a closed descriptor.
    ~ScriptedUnit() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }

private:
    // Short reads are continued until n bytes have arrived; false means 50 ms passed with nothing
    // readable, or end of stream or an error, and bytes already read are lost.
    static bool readAll(int fd, std::uint8_t* p, std::size_t n) {
        while (n > 0) {
            pollfd pfd{fd, POLLIN, 0};
            if (::poll(&pfd, 1, 50) == 0) return false;  // lets the destructor's stop be seen
            const ssize_t r = ::read(fd, p, n);
            if (r <= 0) return false;
            p += r;
            n -= std::size_t(r);
        }
        return true;
    }

    void run() {
        while (!stop_) {
            pollfd pfd{listener_, POLLIN, 0};
            if (::poll(&pfd, 1, 50) <= 0) continue;
            const int fd = ::accept(listener_, nullptr, nullptr);
            while (!stop_) {
                std::uint8_t head[3];
                // A header that does not arrive is not an error by itself, since the host may be
                // idle between requests; only a stop or a host that has gone away ends the
                // connection.
                if (!readAll(fd, head, 3)) {
                    if (stop_ || !alive(fd)) break;
                    continue;
                }
                Bytes payload(getLE16(&head[1]));
                if (!readAll(fd, payload.data(), payload.size())) break;
                // Open requests are answered with 'o' and one zero byte and use up no scripted
                // reply, so script entry zero always answers the first operation after open.
                if (head[0] == 'O') {
                    const Bytes a = frame('o', {0});
                    (void)!::write(fd, a.data(), a.size());
                    continue;
                }
                // Once the script is used up the connection is closed, so any further request from
                // the host meets a hang-up.
                if (next_ >= script_.size()) break;
                const Reply& r = script_[next_++];
                if (r.kind == Reply::HangUp) break;
                if (r.kind == Reply::Send) (void)!::write(fd, r.bytes.data(), r.bytes.size());
            }
            ::close(fd);
        }
    }

    // Called only after readAll timed out; readable at that moment with a zero timeout means end
    // of stream.
    static bool alive(int fd) {
        pollfd pfd{fd, POLLIN, 0};
        return ::poll(&pfd, 1, 0) == 0;  // readable now means the host hung up
    }

    std::vector<Reply> script_;
    std::size_t next_ = 0;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Returns the id of a MessageError thrown by f, or 0 if f returns normally; any other exception is
// not caught here.
int messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const MessageError& e) {
        return e.id();
    }
    return 0;
}

// Each case scripts one answer for the operation under test and then a valid write answer. In
// "answer cut short", the two length bytes 65, 0 announce a 65-byte payload but only two bytes
// follow, so the backend waits out its time-out.
TEST(HidSimulatorBackend, EveryAnswerIsCheckedAndABrokenConnectionStaysBroken) {
    struct Case {
        const char* what;
        char op;  // W or G
        Reply reply;
        int message;
        bool dropped;  // the connection is closed afterwards
    } const cases[] = {
        {"answer of another type", 'W', {Reply::Send, frame('g', {65, 0})}, kMsgHidBadAnswer, true},
        {"count of three bytes", 'W', {Reply::Send, frame('w', {65, 0, 0})}, kMsgHidBadAnswer, true},
        {"more taken than sent", 'W', {Reply::Send, frame('w', {66, 0})}, kMsgHidBadAnswer, true},
        {"report longer than asked", 'G', {Reply::Send, frame('g', Bytes(66, 0))}, kMsgHidBadAnswer, true},
        {"report of another id", 'G', {Reply::Send, frame('g', Bytes(65, 1))}, kMsgHidBadAnswer, true},
        {"answer cut short", 'G', {Reply::Send, Bytes{'g', 65, 0, 0, 0}}, kMsgHidNoAnswer, true},
        {"no answer", 'W', {Reply::Silent, {}}, kMsgHidNoAnswer, true},
        {"hang-up", 'G', {Reply::HangUp, {}}, kMsgHidGone, true},
        {"empty report", 'G', {Reply::Send, frame('g', {})}, kMsgHidCannotRead, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir("hidbackend");
        // The second reply reports 65 bytes taken, matching the 65-byte report, so the follow-up
        // write returns normally whenever the first answer left the connection open.
        ScriptedUnit unit(dir.file("s"), {c.reply, {Reply::Send, frame('w', {65, 0})}});
        // The 300 ms time-out bounds how long the Silent and cut-short cases wait.
        auto backend = makeSimulatorHidBackend(dir.file("s"), 300ms);
        auto device = backend->open("unit");
        Bytes report(65, 0);
        auto op = [&] {
            if (c.op == 'W')
                device->write(report);
            else
                device->getFeatureReport(0, report);
        };
        EXPECT_EQ(messageOf(op), c.message);
        // A connection that is dropped fails at once; one that is not takes
        // the next answer in turn.
        EXPECT_EQ(messageOf([&] { device->write(report); }), c.dropped ? kMsgHidGone : 0);
    }
}

// One enumeration record: a count of 1, six 16-bit fields (ids, release, three report lengths), a
// path length of 4 and the path bytes. cut drops the last path byte and trailing adds one extra
// byte; the three enumerate calls take the three replies in order.
TEST(HidSimulatorBackend, EnumerationIsParsedAndChecked) {
    ByteWriter one;
    one.u8(1);
    for (std::uint16_t v : {0x13BD, 0x100C, 0x0102, 65, 64, 63}) one.le16(v);
    one.u8(4);
    one.append(reinterpret_cast<const std::uint8_t*>("pad1"), 4);
    Bytes trailing = one.buffer();
    trailing.push_back(0);
    Bytes cut = one.buffer();
    cut.pop_back();

    TempDir dir("hidbackend");
    ScriptedUnit unit(dir.file("s"), {{Reply::Send, frame('e', one.buffer())},
                                      {Reply::Send, frame('e', cut)},
                                      {Reply::Send, frame('e', trailing)}});
    auto backend = makeSimulatorHidBackend(dir.file("s"), 2s);
    const auto list = backend->enumerate();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].vendorId, 0x13BD);
    EXPECT_EQ(list[0].productId, 0x100C);
    EXPECT_EQ(list[0].release, 0x0102);
    EXPECT_EQ(list[0].inputReportLength, 65);
    EXPECT_EQ(list[0].outputReportLength, 64);
    EXPECT_EQ(list[0].featureReportLength, 63);
    EXPECT_EQ(list[0].path, "pad1");
    EXPECT_EQ(messageOf([&] { backend->enumerate(); }), kMsgHidBadAnswer);
    EXPECT_EQ(messageOf([&] { backend->enumerate(); }), kMsgHidBadAnswer);
}

// When nothing listens at the socket path, enumerate returns an empty list rather than throwing,
// while open reports that no such device exists.
TEST(HidSimulatorBackend, NothingListeningIsNothingPluggedIn) {
    TempDir dir("hidbackend");
    auto backend = makeSimulatorHidBackend(dir.file("none"));
    EXPECT_TRUE(backend->enumerate().empty());
    EXPECT_EQ(messageOf([&] { backend->open("x"); }), kMsgHidNoSuchDevice);
}

}  // namespace
}  // namespace kv::platform
