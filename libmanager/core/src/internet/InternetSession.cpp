// The blocking HTTP/1.1 client of the Internet exchange.
//
// One request per connection ("Connection: close"). The connection is made
// with a non-blocking socket polled in short slices, then handed to a
// QTcpSocket for the request and the answer, whose waits are sliced the same
// way: between slices the cancel flag and the time-out are checked, so a
// cancel is answered within a slice whatever the server does. (A sliced
// QTcpSocket::waitForConnected cannot be used: a wait that runs out abandons
// the connection attempt.)
#include "codewell/internet/InternetExchange.h"

#include "base/Progress.h"
#include "codewell/Messages.h"
#include "codewell/internet/InternetMessages.h"
#include "desktop/Settings.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QString>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kv::codewell::internet {

namespace {

// Every wait (the connect poll, each write and each read) lasts at most this many milliseconds, so
// cancel and the time-out are checked at least once per slice.
constexpr int kSliceMs = 50;
// The size of each write handed to the socket and the most taken by one read into the buffer.
constexpr std::size_t kPiece = 16 * 1024;
// readHead fails once more than this many unread bytes have arrived without the blank line that
// ends the head.
constexpr std::size_t kMaxHead = 64 * 1024;               // status line and headers
constexpr std::size_t kMaxLine = 8 * 1024;                // one chunk-size or trailer line
constexpr std::size_t kMaxMemoryBody = 64u * 1024u * 1024u;  // a download into memory larger than this fails
// Up to this many redirects are followed; one more redirect answer fails in request.
constexpr int kMaxRedirects = 5;

// Every failure here leaves as one codewellError carrying kMsgInternetError and the text.
[[noreturn]] void fail(const std::string& text) { throw codewellError(kMsgInternetError, {text}); }

// Lower-cases ASCII letters only; every other byte passes unchanged. Used for header names and the
// Transfer-Encoding value.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Strips only spaces and tabs from both ends; an all-blank view gives an empty string.
std::string trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t");
    return std::string(s.substr(b, e - b + 1));
}

// The reason phrase used when a failing answer carried none. An unlisted status gives an empty
// text, and the message then reads just "HTTP NNN".
const char* standardReason(int status) {
    switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
    }
}

// Where a request goes.
struct Target {
    QUrl url;
    std::string host;    // as it is connected to (no brackets around an IPv6 address)
    quint16 port = 80;
    std::string hostHeader;
    std::string object;  // path and query, percent-encoded
};

Target targetOf(const QUrl& url) {
    const std::string shown = url.toString().toStdString();
    if (!url.isValid() || url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0)
        fail("The address is not one this program can fetch (http:// only): " + shown);
    Target t;
    t.url = url;
    t.host = url.host(QUrl::FullyEncoded).toStdString();
    if (t.host.empty()) fail("The address names no server: " + shown);
    const int port = url.port(80);
    if (port <= 0 || port > 65535) fail("The address has an invalid port: " + shown);
    t.port = quint16(port);
    // A colon in the host can only come from an IPv6 address, which the Host header must put in
    // brackets; the default port 80 is left out of the header.
    const bool v6 = t.host.find(':') != std::string::npos;
    t.hostHeader = (v6 ? "[" + t.host + "]" : t.host) + (port == 80 ? "" : ":" + std::to_string(port));
    t.object = url.path(QUrl::FullyEncoded).toStdString();
    if (t.object.empty() || t.object[0] != '/') t.object.insert(0, "/");
    if (url.hasQuery()) t.object += "?" + url.query(QUrl::FullyEncoded).toStdString();
    return t;
}

// Tolerant mode accepts common mistakes in an address instead of rejecting it.
QUrl parseUrl(const std::string& text) { return QUrl(QString::fromStdString(text), QUrl::TolerantMode); }

// Closes the descriptor on destruction unless release() has handed it on. connectTo relies on this
// for every early return and for a cancel or time-out thrown in mid-poll.
class FdGuard {
public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int release() { return std::exchange(fd_, -1); }
    int get() const { return fd_; }

private:
    int fd_;
};

// What the body of an answer is handed to, piece by piece.
using BodySink = std::function<void(const char*, std::size_t)>;

// The status line and headers of one answer, as readHead splits them.
struct ResponseHead {
    int status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    // A linear search that returns the first header with this name, or null. The name must be
    // given in lower case, because the stored names are.
    const std::string* find(std::string_view name) const {
        for (const auto& h : headers)
            if (h.first == name) return &h.second;
        return nullptr;
    }
};

}  // namespace

// The message number for a phase is kStatusResolving plus the phase's underlying value, so the
// message numbers must follow the order of Phase.
int statusMessage(Phase phase) { return kStatusResolving + static_cast<int>(phase); }

std::string combineUrl(const std::string& prefix, const std::string& fileName) {
    return parseUrl(prefix).resolved(parseUrl(fileName)).toString(QUrl::FullyEncoded).toStdString();
}

// Reads the configured address under programKey's settings and falls back to kDefaultConfigUrl.
std::string configUrlSetting(desktop::SettingsStore& store, std::string_view programKey) {
    const desktop::Settings settings(store, std::string(programKey));
    return settings.ReadSettingString(kConfigUrlSubKey, kConfigUrlValue, kDefaultConfigUrl, kUrlWidth, false);
}

// ---- one connection ---------------------------------------------------------------

struct InternetSession::Impl {
    // Told of each phase as it starts; it may be empty.
    PhaseSink sink;
    // Shared with whoever cancels; it may be null, and then nothing cancels.
    std::shared_ptr<std::atomic<bool>> cancel;
    std::string agent;
    // An idle limit: checkTime measures it from the last progress, not from the start of the
    // request.
    std::chrono::milliseconds timeout = kDefaultNetworkTimeout;

    void phase(Phase p) const {
        if (sink) sink(p);
    }
    // Throws Cancelled once the flag is set; it is called between slices and after name
    // resolution.
    void checkCancel() const {
        if (cancel && cancel->load()) throw Cancelled();
    }

    // One request and its answer's head; the body is read by readBody.
    class Exchange;

    void request(const std::string& method, std::string url, std::string_view body, const BodySink& out,
                 std::size_t limit);
};

// One connection and one answer. Calls must come in the order connect, send, readHead, then
// readBody and close. buffer_ holds bytes read ahead of pos_ and is shared by the head, line and
// body reads. s_ and target_ are references and must outlive the Exchange.
class InternetSession::Impl::Exchange {
public:
    // The idle clock starts at construction, so name resolution counts against the time-out.
    Exchange(const Impl& s, const Target& t) : s_(s), target_(t) { touch(); }
    // Aborts a socket that is still open when an exception leaves request.
    ~Exchange() {
        if (socket_) socket_->abort();
    }

    void connect() {
        s_.phase(Phase::Resolving);
        std::vector<QHostAddress> addresses;
        QHostAddress literal;
        // A literal address skips name resolution.
        if (literal.setAddress(QString::fromStdString(target_.host))) {
            addresses.push_back(literal);
        } else {
            // This lookup blocks without slices, so a cancel is only seen after it returns.
            const QHostInfo info = QHostInfo::fromName(QString::fromStdString(target_.host));
            s_.checkCancel();
            for (const QHostAddress& a : info.addresses())
                if (a.protocol() == QAbstractSocket::IPv4Protocol || a.protocol() == QAbstractSocket::IPv6Protocol)
                    addresses.push_back(a);
            if (info.error() != QHostInfo::NoError || addresses.empty())
                fail("The server name could not be resolved: " + target_.host);
        }
        s_.phase(Phase::Resolved);
        s_.phase(Phase::Connecting);
        int lastError = 0;
        int fd = -1;
        // Addresses are tried in the order the lookup gave them. The first one that connects wins,
        // and lastError keeps the error of the last failure for the message.
        for (const QHostAddress& a : addresses) {
            fd = connectTo(a, lastError);
            if (fd >= 0) break;
        }
        if (fd < 0) {
            const std::string where = target_.host + ":" + std::to_string(target_.port);
            if (lastError == ECONNREFUSED) fail("The server refused the connection (" + where + ").");
            fail("A connection with the server could not be established (" + where + "): " +
                 std::strerror(lastError));
        }
        socket_ = std::make_unique<QTcpSocket>();
        // On success the QTcpSocket takes over the descriptor. If it refuses, the descriptor is
        // still owned here and is closed here.
        if (!socket_->setSocketDescriptor(fd, QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
            ::close(fd);
            fail("The connection could not be used: " + socket_->errorString().toStdString());
        }
        s_.phase(Phase::Connected);
    }

    void send(std::string_view data) {
        s_.phase(Phase::Sending);
        // Writes at most kPiece bytes at a time and waits for each piece to drain. The socket's
        // buffer therefore holds at most one piece, and cancel is seen between pieces.
        for (std::size_t done = 0; done < data.size();) {
            const qint64 n = socket_->write(data.data() + done, qint64(std::min(data.size() - done, kPiece)));
            if (n < 0) socketFailed();
            done += std::size_t(n);
            flush();
        }
        flush();
        s_.phase(Phase::Sent);
    }

    // Reads until the blank line that ends the head. The status line is parsed strictly and the
    // header lines loosely. Bytes after the head stay in buffer_ for readBody.
    ResponseHead readHead() {
        s_.phase(Phase::Receiving);
        std::size_t end;
        while ((end = buffer_.find("\r\n\r\n", pos_)) == std::string::npos) {
            if (buffer_.size() - pos_ > kMaxHead) fail("The server's answer has an oversized header.");
            if (!fill()) fail("The connection with the server was closed before an answer arrived.");
        }
        std::istringstream lines(buffer_.substr(pos_, end - pos_));
        // pos_ moves past the head and its CR LF CR LF to the first byte of the body.
        pos_ = end + 4;
        ResponseHead head;
        std::string line;
        std::getline(lines, line);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // "HTTP/1.x NNN reason"
        if (line.rfind("HTTP/1.", 0) != 0 || line.size() < 12 || line[8] != ' ' ||
            !std::all_of(line.begin() + 9, line.begin() + 12, [](char c) { return c >= '0' && c <= '9'; }) ||
            (line.size() > 12 && line[12] != ' '))
            fail("The server's answer could not be understood.");
        // Characters 9 to 11 were checked to be digits, so stoi cannot fail. "HTTP/1.1 404 Not
        // Found" gives 404 with the reason "Not Found".
        head.status = std::stoi(line.substr(9, 3));
        head.reason = line.size() > 13 ? trim(std::string_view(line).substr(13)) : std::string();
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const auto colon = line.find(':');
            // A line without a colon, or one that starts with a colon, is skipped rather than
            // failing.
            if (colon == std::string::npos || colon == 0) continue;
            head.headers.emplace_back(lower(line.substr(0, colon)), trim(std::string_view(line).substr(colon + 1)));
        }
        return head;
    }

    // The body after `head`, by its framing: chunked, Content-Length, or up
    // to the close of the connection. More than `limit` bytes fail.
    void readBody(const ResponseHead& head, const BodySink& out, std::size_t limit) {
        // total counts every body byte. A piece that would take it past limit fails before it
        // reaches out, so the sink never gets more than limit bytes.
        std::size_t total = 0;
        auto deliver = [&](const char* data, std::size_t n) {
            total += n;
            if (total > limit) fail("The server's answer is larger than this program takes.");
            if (n) out(data, n);
        };
        const std::string* te = head.find("transfer-encoding");
        // Chunked framing takes precedence when Content-Length is present too.
        if (te && lower(*te).find("chunked") != std::string::npos) {
            for (;;) {
                const std::string sizeLine = readLine();
                // The size is in hex: "1a;name=x" gives 26. The zero-size chunk ends the data.
                const std::size_t size = chunkSize(sizeLine);
                if (size == 0) break;
                // A single chunk larger than limit fails before any of it is read.
                if (size > limit) fail("The server's answer is larger than this program takes.");
                readExact(size, deliver, [&](std::size_t got) {
                    fail("The connection with the server was closed before the whole answer arrived (" +
                         std::to_string(total + got) + " bytes received).");
                });
                // The data of each chunk must be followed by exactly CR LF, which readLine returns
                // as an empty line.
                if (!readLine().empty()) fail("The server's answer could not be understood (chunk framing).");
            }
            // Trailer lines are read and dropped up to the empty line.
            while (!readLine().empty()) {
                // trailers
            }
        } else if (const std::string* cl = head.find("content-length")) {
            const std::optional<std::size_t> length = decimal(*cl);
            // Content-Length must be plain decimal digits; a length over limit fails before any of
            // the body is read.
            if (!length) fail("The server's answer could not be understood (Content-Length).");
            if (*length > limit) fail("The server's answer is larger than this program takes.");
            readExact(*length, deliver, [&](std::size_t got) {
                fail("The connection with the server was closed before the whole answer arrived (" +
                     std::to_string(got) + " of " + std::to_string(*length) + " bytes received).");
            });
        } else {
            // With no framing, everything up to the server's close is the body.
            for (;;) {
                if (pos_ < buffer_.size()) {
                    deliver(buffer_.data() + pos_, buffer_.size() - pos_);
                    consumeAll();
                }
                if (!fill()) break;
            }
        }
        s_.phase(Phase::Received);
    }

    // Aborts instead of shutting down, because "Connection: close" means nothing more comes over
    // this connection.
    void close() {
        s_.phase(Phase::Closing);
        socket_->abort();
        socket_.reset();
        s_.phase(Phase::Closed);
    }

private:
    // Any byte read or written, or a finished connect, restarts the idle clock.
    void touch() { lastProgress_ = std::chrono::steady_clock::now(); }

    void checkTime() const {
        if (std::chrono::steady_clock::now() - lastProgress_ > s_.timeout) fail("The operation timed out.");
    }

    [[noreturn]] void socketFailed() const {
        fail("The connection with the server failed: " + socket_->errorString().toStdString());
    }

    // A non-blocking connect polled in slices; the descriptor, or -1 with
    // the system's error in `error`.
    int connectTo(const QHostAddress& a, int& error) {
        // Builds the socket address by hand for the address's family, with the port and the IPv4
        // address in network byte order.
        sockaddr_storage ss{};
        socklen_t len = 0;
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            auto* in4 = reinterpret_cast<sockaddr_in*>(&ss);
            in4->sin_family = AF_INET;
            in4->sin_port = htons(target_.port);
            in4->sin_addr.s_addr = htonl(a.toIPv4Address());
            len = sizeof *in4;
        } else {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&ss);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(target_.port);
            const Q_IPV6ADDR v6 = a.toIPv6Address();
            std::memcpy(&in6->sin6_addr, v6.c, sizeof v6.c);
            len = sizeof *in6;
        }
        // The socket is non-blocking so that connect returns at once and the wait can be sliced;
        // close-on-exec keeps it out of child processes.
        FdGuard fd(::socket(ss.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (fd.get() < 0) {
            error = errno;
            return -1;
        }
        // A connect can finish at once, and then no polling is needed.
        if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&ss), len) == 0) return fd.release();
        if (errno != EINPROGRESS) {
            error = errno;
            return -1;
        }
        for (;;) {
            s_.checkCancel();
            checkTime();
            pollfd p{fd.get(), POLLOUT, 0};
            // Writable means the connect has finished, whether it worked or not; SO_ERROR tells
            // which.
            const int r = ::poll(&p, 1, kSliceMs);
            if (r < 0 && errno != EINTR) {
                error = errno;
                return -1;
            }
            // A slice that ran out, or an EINTR, goes back round to the cancel and time checks.
            if (r <= 0) continue;
            int so = 0;
            socklen_t soLen = sizeof so;
            // If the pending error cannot be read, getsockopt's own error is reported instead.
            if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &so, &soLen) != 0) so = errno;
            if (so != 0) {
                error = so;
                return -1;
            }
            touch();
            return fd.release();
        }
    }

    void flush() {
        // When waitForBytesWritten returns false with a time-out error, only the slice ran out;
        // any other error fails.
        while (socket_->bytesToWrite() > 0) {
            s_.checkCancel();
            checkTime();
            if (socket_->waitForBytesWritten(kSliceMs)) {
                touch();
            } else if (socket_->error() != QAbstractSocket::SocketTimeoutError) {
                socketFailed();
            }
        }
    }

    // Reads what arrives next into the buffer; false when the server closed
    // the connection and everything it sent has been taken.
    bool fill() {
        // Appends the result of at most one read and returns at once. When everything before pos_
        // has been used, the buffer is cleared first, so it does not grow over a long body.
        for (;;) {
            if (socket_->bytesAvailable() > 0) {
                char piece[kPiece];
                const qint64 n = socket_->read(piece, sizeof piece);
                if (n < 0) socketFailed();
                if (n > 0) {
                    if (pos_ == buffer_.size()) consumeAll();
                    buffer_.append(piece, std::size_t(n));
                    touch();
                    return true;
                }
            }
            // A socket that is no longer connected is an orderly end when the server closed, the
            // wait timed out or no error is known; any other error fails.
            if (socket_->state() != QAbstractSocket::ConnectedState) {
                const auto e = socket_->error();
                if (e == QAbstractSocket::RemoteHostClosedError || e == QAbstractSocket::SocketTimeoutError ||
                    e == QAbstractSocket::UnknownSocketError)
                    return false;
                socketFailed();
            }
            s_.checkCancel();
            checkTime();
            // A failed wait counts as an error only if the socket still reports connected, nothing
            // is waiting, and the error is neither a time-out nor the server closing. Otherwise
            // the loop checks again.
            if (!socket_->waitForReadyRead(kSliceMs)) {
                const auto e = socket_->error();
                if (e != QAbstractSocket::SocketTimeoutError && e != QAbstractSocket::RemoteHostClosedError &&
                    socket_->bytesAvailable() == 0 && socket_->state() == QAbstractSocket::ConnectedState)
                    socketFailed();
            }
        }
    }

    void consumeAll() {
        buffer_.clear();
        pos_ = 0;
    }

    // Returns the next line ended by CR LF, without the CR LF. A line over kMaxLine bytes, or a
    // close before the line ends, fails.
    std::string readLine() {
        std::size_t end;
        while ((end = buffer_.find("\r\n", pos_)) == std::string::npos) {
            if (buffer_.size() - pos_ > kMaxLine) fail("The server's answer could not be understood (line too long).");
            if (!fill()) fail("The connection with the server was closed before the whole answer arrived.");
        }
        std::string line = buffer_.substr(pos_, end - pos_);
        pos_ = end + 2;
        return line;
    }

    template <class Deliver, class Short>
    void readExact(std::size_t n, Deliver& deliver, const Short& closedEarly) {
        std::size_t got = 0;
        while (got < n) {
            if (pos_ == buffer_.size() && !fill()) closedEarly(got);
            const std::size_t take = std::min(n - got, buffer_.size() - pos_);
            deliver(buffer_.data() + pos_, take);
            pos_ += take;
            got += take;
        }
    }

    // Allows up to 18 digits, which stay below 10^18 and so cannot overflow a 64-bit size_t. A
    // sign, a space or any other character gives nullopt.
    static std::optional<std::size_t> decimal(const std::string& text) {
        if (text.empty() || text.size() > 18) return std::nullopt;
        std::size_t v = 0;
        for (char c : text) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + std::size_t(c - '0');
        }
        return v;
    }

    // Reads the hex digits before any ';' extension, with blanks trimmed. More than 15 digits,
    // which is at most 60 bits, or any non-hex character fails.
    static std::size_t chunkSize(const std::string& line) {
        const std::string digits = trim(std::string_view(line).substr(0, line.find(';')));
        if (digits.empty() || digits.size() > 15) fail("The server's answer could not be understood (chunk size).");
        std::size_t v = 0;
        for (char c : digits) {
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else fail("The server's answer could not be understood (chunk size).");
            v = v * 16 + std::size_t(d);
        }
        return v;
    }

    const Impl& s_;
    const Target& target_;
    std::unique_ptr<QTcpSocket> socket_;
    std::string buffer_;
    // The index of the first unread byte in buffer_; everything before it has been used.
    std::size_t pos_ = 0;
    std::chrono::steady_clock::time_point lastProgress_;
};

// Each attempt, the first and every redirect alike, gets a fresh Target and a fresh Exchange.
void InternetSession::Impl::request(const std::string& method, std::string url, std::string_view body,
                                    const BodySink& out, std::size_t limit) {
    std::string verb = method;
    QUrl current = parseUrl(url);
    // redirects counts the redirects already followed: redirects 0 to 4 are followed, and a
    // redirect answer at 5 fails.
    for (int redirects = 0;; ++redirects) {
        checkCancel();
        const Target target = targetOf(current);
        std::string head = verb + " " + target.object + " HTTP/1.1\r\n";
        head += "Host: " + target.hostHeader + "\r\n";
        head += "User-Agent: " + agent + "\r\n";
        // Only POST carries a body, so only POST gets a Content-Length.
        if (verb == "POST") head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";

        Exchange x(*this, target);
        x.connect();
        if (verb == "POST") {
            // The body is appended to the head, so both go out in one send.
            head.append(body);
        }
        x.send(head);
        const ResponseHead answer = x.readHead();
        const int status = answer.status;
        if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
            const std::string* location = answer.find("location");
            if (!location || location->empty()) fail("The server redirected without saying where to.");
            if (redirects == kMaxRedirects) fail("The server redirected too many times.");
            x.close();
            phase(Phase::Redirect);
            // A redirected POST is repeated as a GET, as browsers do, except
            // where the status asks for the same request again.
            if (verb == "POST" && status != 307 && status != 308) {
                verb = "GET";
                body = {};
            }
            // A relative Location is resolved against the address just fetched.
            current = current.resolved(parseUrl(*location));
            continue;
        }
        // Any other status outside 2xx fails, 1xx and 304 included, with the server's reason or a
        // standard one.
        if (status < 200 || status > 299) {
            const std::string reason = answer.reason.empty() ? standardReason(status) : answer.reason;
            fail("HTTP " + std::to_string(status) + (reason.empty() ? "" : " " + reason));
        }
        x.readBody(answer, out, limit);
        x.close();
        return;
    }
}

// ---- the session --------------------------------------------------------------------

InternetSession::InternetSession(PhaseSink sink, std::shared_ptr<std::atomic<bool>> cancel, std::string agent)
    : impl_(std::make_unique<Impl>()) {
    impl_->sink = std::move(sink);
    impl_->cancel = std::move(cancel);
    impl_->agent = std::move(agent);
}

InternetSession::~InternetSession() = default;

void InternetSession::setTimeout(std::chrono::milliseconds timeout) { impl_->timeout = timeout; }

// Collects the whole body in memory, up to kMaxMemoryBody bytes.
Bytes InternetSession::download(const std::string& url) {
    Bytes out;
    impl_->request("GET", url, {}, [&](const char* data, std::size_t n) { out.insert(out.end(), data, data + n); },
                   kMaxMemoryBody);
    return out;
}

// No size limit applies here. On any failure, a cancel included, the partial file is removed and
// the exception passes on.
void InternetSession::downloadToFile(const std::string& url, const std::string& path) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) fail("Cannot create " + path + ": " + std::strerror(errno));
    try {
        impl_->request("GET", url, {},
                       [&](const char* data, std::size_t n) {
                           file.write(data, std::streamsize(n));
                           if (!file) fail("Cannot write " + path + ": " + std::strerror(errno));
                       },
                       std::numeric_limits<std::size_t>::max());
        // Closing flushes the stream, so a failure there is reported as a write failure too.
        file.close();
        if (!file) fail("Cannot write " + path + ": " + std::strerror(errno));
    } catch (...) {
        file.close();
        std::remove(path.c_str());
        throw;
    }
}

void InternetSession::post(const std::string& host, const std::string& object, std::string_view body) {
    const std::string url = "http://" + host + (object.empty() || object[0] != '/' ? "/" : "") + object;
    impl_->request("POST", url, body, [](const char*, std::size_t) {}, kMaxMemoryBody);
}

}  // namespace kv::codewell::internet
