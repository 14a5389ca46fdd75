// The simulator backend: HID devices behind a Unix-domain stream socket.
//
// Every message, both ways, is a type byte, a 16-bit little-endian payload
// length and the payload. The host asks ('E' enumerate, 'O' open, 'W' output
// report, 'G' get feature report, 'R' read input report) and the device
// answers with the same letter in lower case. One request is outstanding at a
// time on a connection, so an answer belongs to the request before it -- as
// long as no answer was ever skipped; a connection whose answer was late or
// malformed is therefore closed at once.
#include "platform/HidBackend.h"
#include "platform/Messages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kv::platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kMaxPayload = 0xFFFF;

MessageError hidError(int id, std::vector<MessageArg> args, std::string cause = {}) {
    return MessageError(platformMessages(), Message(id, std::move(args), std::move(cause)));
}

// One connection to the simulator, with the path of what it talks to (the
// socket, or the device) for the messages.
class Connection {
public:
    Connection(int fd, std::string subject) : fd_(fd), subject_(std::move(subject)) {}
    ~Connection() { drop(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void setSubject(std::string subject) { subject_ = std::move(subject); }

    // Sends one request and returns the payload of its answer, which must be
    // of type `answer`. `wait` is how long the answer may take.
    Bytes exchange(char type, ByteSpan payload, char answer, milliseconds wait) {
        if (fd_ < 0) throw hidError(kMsgHidGone, {subject_});
        if (payload.size() > kMaxPayload) throw hidError(kMsgHidReportTooLong, {payload.size()});
        Bytes message(3);
        message[0] = std::uint8_t(type);
        putLE16(&message[1], std::uint16_t(payload.size()));
        message.insert(message.end(), payload.begin(), payload.end());
        sendAll(message);

        const auto deadline = Clock::now() + wait;
        std::uint8_t head[3];
        receiveAll(head, sizeof head, deadline, wait);
        if (head[0] != std::uint8_t(answer)) {
            drop();
            throw hidError(kMsgHidBadAnswer, {subject_},
                           std::string("answer '") + char(head[0] >= 0x20 && head[0] < 0x7F ? head[0] : '?') +
                               "' to '" + type + "'");
        }
        Bytes body(getLE16(&head[1]));
        receiveAll(body.data(), body.size(), deadline, wait);
        return body;
    }

    // Closes the connection; later exchanges fail as a device that is gone.
    void drop() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    const std::string& subject() const { return subject_; }

private:
    void sendAll(const Bytes& data) {
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                drop();
                throw hidError(kMsgHidGone, {subject_});
            }
            done += std::size_t(n);
        }
    }

    void receiveAll(std::uint8_t* p, std::size_t size, Clock::time_point deadline, milliseconds wait) {
        std::size_t done = 0;
        while (done < size) {
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
            pollfd pfd{fd_, POLLIN, 0};
            const int r = left > 0 ? ::poll(&pfd, 1, int(std::min<long long>(left, 1 << 30))) : 0;
            if (r < 0 && errno == EINTR) continue;
            if (r == 0) {
                drop();
                throw hidError(kMsgHidNoAnswer, {subject_, (long long)wait.count()});
            }
            const ssize_t n = r < 0 ? -1 : ::recv(fd_, p + done, size - done, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {  // the simulator closed the connection: unplugged
                drop();
                throw hidError(kMsgHidGone, {subject_});
            }
            done += std::size_t(n);
        }
    }

    int fd_;
    std::string subject_;
};

class SimulatorDevice final : public HidDevice {
public:
    SimulatorDevice(std::string path, std::unique_ptr<Connection> c, milliseconds answerTimeout)
        : HidDevice(std::move(path)), c_(std::move(c)), answerTimeout_(answerTimeout) {}

    std::size_t write(ByteSpan report) override {
        const Bytes a = c_->exchange('W', report, 'w', answerTimeout_);
        if (a.size() != 2) throw bad("the count of bytes taken is " + std::to_string(a.size()) + " bytes long");
        const std::size_t taken = getLE16(a.data());
        if (taken > report.size()) throw bad("took " + std::to_string(taken) + " bytes of " + std::to_string(report.size()));
        return taken;
    }

    std::size_t getFeatureReport(std::uint8_t reportId, std::span<std::uint8_t> buffer) override {
        if (buffer.size() > kMaxPayload) throw hidError(kMsgHidReportTooLong, {buffer.size()});
        std::uint8_t request[3] = {reportId, 0, 0};
        putLE16(&request[1], std::uint16_t(buffer.size()));
        const Bytes a = c_->exchange('G', request, 'g', answerTimeout_);
        if (a.empty()) throw hidError(kMsgHidCannotRead, {path()}, "the device gave no report");
        if (a.size() > buffer.size())
            throw bad("a report of " + std::to_string(a.size()) + " bytes for " + std::to_string(buffer.size()) + " asked");
        if (a[0] != reportId) throw bad("report id " + std::to_string(a[0]) + " for " + std::to_string(reportId));
        std::copy(a.begin(), a.end(), buffer.begin());
        return a.size();
    }

    std::size_t readInput(std::span<std::uint8_t> buffer, std::optional<milliseconds> timeout) override {
        std::uint8_t request[4];
        std::uint32_t ms = 0xFFFFFFFF;
        if (timeout) ms = std::uint32_t(std::clamp<long long>(timeout->count(), 0, 0xFFFFFFFE));
        putLE32(request, ms);
        // With no time-out the device may stay silent for ever; the wait is
        // still bounded by the largest time-out the protocol can carry.
        const milliseconds wait = milliseconds(timeout ? ms : 0xFFFFFFFEu) + answerTimeout_;
        const Bytes a = c_->exchange('R', request, 'r', wait);
        if (a.size() > buffer.size())
            throw bad("an input report of " + std::to_string(a.size()) + " bytes for " + std::to_string(buffer.size()));
        std::copy(a.begin(), a.end(), buffer.begin());
        return a.size();
    }

private:
    MessageError bad(std::string what) {
        c_->drop();
        return hidError(kMsgHidBadAnswer, {path()}, std::move(what));
    }

    std::unique_ptr<Connection> c_;
    milliseconds answerTimeout_;
};

class SimulatorBackend final : public HidBackend {
public:
    SimulatorBackend(std::string socketPath, milliseconds answerTimeout)
        : socketPath_(std::move(socketPath)), answerTimeout_(answerTimeout) {}

    std::vector<HidDeviceInfo> enumerate() override {
        auto c = connect();
        if (!c) return {};
        const Bytes a = c->exchange('E', {}, 'e', answerTimeout_);
        std::vector<HidDeviceInfo> out;
        try {
            ByteReader r(a);
            const unsigned count = r.u8();
            for (unsigned i = 0; i < count; ++i) {
                HidDeviceInfo d;
                d.vendorId = r.le16();
                d.productId = r.le16();
                d.release = r.le16();
                d.inputReportLength = r.le16();
                d.outputReportLength = r.le16();
                d.featureReportLength = r.le16();
                const ByteSpan path = r.take(r.u8());
                d.path.assign(path.begin(), path.end());
                out.push_back(std::move(d));
            }
            if (!r.atEnd()) throw hidError(kMsgHidBadAnswer, {socketPath_}, "bytes after the device list");
        } catch (const ShortRead&) {
            throw hidError(kMsgHidBadAnswer, {socketPath_}, "the device list ends early");
        }
        return out;
    }

    std::unique_ptr<HidDevice> open(const std::string& path) override {
        auto c = connect();
        if (!c) throw hidError(kMsgHidNoSuchDevice, {path});
        c->setSubject(path);
        const auto p = reinterpret_cast<const std::uint8_t*>(path.data());
        const Bytes a = c->exchange('O', ByteSpan(p, path.size()), 'o', answerTimeout_);
        if (a.size() != 1) throw hidError(kMsgHidBadAnswer, {path}, "open status of " + std::to_string(a.size()) + " bytes");
        if (a[0] == 1) throw hidError(kMsgHidNoSuchDevice, {path});
        if (a[0] != 0) throw hidError(kMsgHidCannotOpen, {path}, "status " + std::to_string(a[0]));
        return std::make_unique<SimulatorDevice>(path, std::move(c), answerTimeout_);
    }

private:
    // A new connection; none when nothing listens on the socket (no units
    // plugged in).
    std::unique_ptr<Connection> connect() {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (socketPath_.size() >= sizeof addr.sun_path)
            throw hidError(kMsgHidNoSimulator, {socketPath_}, "the path is too long for a socket");
        std::memcpy(addr.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) throw hidError(kMsgHidNoSimulator, {socketPath_}, std::strerror(errno));
        auto c = std::make_unique<Connection>(fd, socketPath_);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            if (errno == ENOENT || errno == ECONNREFUSED) return nullptr;
            throw hidError(kMsgHidNoSimulator, {socketPath_}, std::strerror(errno));
        }
        return c;
    }

    std::string socketPath_;
    milliseconds answerTimeout_;
};

}  // namespace

std::unique_ptr<HidBackend> makeSimulatorHidBackend(std::string socketPath, milliseconds answerTimeout) {
    return std::make_unique<SimulatorBackend>(std::move(socketPath), answerTimeout);
}

}  // namespace kv::platform
