// The command library server; see LibraryServer.h for what it serves.
#include "LibraryServer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kv::sim {

namespace fs = std::filesystem;

// ---- Checks of a submission -------------------------------------------------

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    // The 256-entry table is built once, on the first call, by putting each byte value through
    // eight shift-and-xor steps; later calls reuse it.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Reflected table-driven CRC-32 with the register started at all ones and inverted at the end;
    // an empty input gives 0 because the two inversions cancel.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Decodes standard Base64 with '+', '/' and required '=' padding. A length that is not a multiple
// of four, any other character, or padding anywhere except the end of the last group gives
// nullopt. An empty text decodes to an empty vector.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    // Each group of four characters carries 24 bits, built up six at a time in `group`. A pad
    // character still shifts, so the real bits stay at the top.
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int pad = 0;
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=') {
                // Padding only at the end of the last group, at most two.
                if (!last || k < 2) return std::nullopt;
                ++pad;
                group <<= 6;
                continue;
            }
            // A data character after a pad, as in "QQ=Q", is refused.
            if (pad) return std::nullopt;
            const int v = value(c);
            if (v < 0) return std::nullopt;
            group = (group << 6) | std::uint32_t(v);
        }
        // Example: "QQ==" gives group 0x410000 with pad 2, so only the top byte 0x41 is written.
        out.push_back(std::uint8_t(group >> 16));
        if (pad < 2) out.push_back(std::uint8_t(group >> 8));
        if (pad < 1) out.push_back(std::uint8_t(group));
    }
    return out;
}

namespace {

constexpr std::uint32_t kDescriptionSize = 720;
constexpr std::uint32_t kUserInfoSize = 824;
constexpr std::uint32_t kUserBlockFixed = 12 + kUserInfoSize;  // 836

// Little-endian 32-bit read; the caller has to keep at+3 inside the vector.
std::uint32_t readU32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

// Accepts exactly eight characters from 0-9 and A-F. Lower-case letters, signs and spaces are
// refused, so "0000abcd" fails while "0000ABCD" gives 0xABCD.
std::optional<std::uint32_t> parseHex8(std::string_view s) {
    if (s.size() != 8) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        v = v << 4 | std::uint32_t(d);
    }
    return v;
}

// Reads the body in order; every step either consumes what it expects or fails.
struct Cursor {
    std::string_view rest;
    // Consumes `literal` only when the remaining text starts with it; otherwise the cursor is left
    // where it was.
    bool take(std::string_view literal) {
        if (rest.substr(0, literal.size()) != literal) return false;
        rest.remove_prefix(literal.size());
        return true;
    }
    // Returns the text up to the next CR LF, which must be present; without one the cursor does
    // not move.
    std::optional<std::string_view> line() {
        const auto end = rest.find("\r\n");
        if (end == std::string_view::npos) return std::nullopt;
        const auto l = rest.substr(0, end);
        rest.remove_prefix(end);  // the CR LF is part of the next literal
        return l;
    }
};

}  // namespace

// The body must hold, in this order, the LibraryCRC, LibraryData, UserCRC and UserData parts, each
// a marker line followed by one value line and a blank line, then the END marker with nothing
// after it. On failure, `error` names the check that failed and nullopt is returned.
std::optional<Submission> parseSubmission(std::string_view body, std::string& error) {
    Cursor c{body};
    std::string_view c1, d1, c2, d2;
    // Takes one marker and the value line after it. The later heads begin with CR LF CR LF because
    // line() leaves the value's own CR LF, plus the blank line, for the next marker to consume.
    auto part = [&](std::string_view head, std::string_view& into, const char* what) {
        if (!c.take(head)) {
            error = std::string("expected ") + what + " marker";
            return false;
        }
        const auto l = c.line();
        if (!l) {
            error = std::string(what) + " is not ended by CR LF";
            return false;
        }
        into = *l;
        return true;
    };
    if (!part("%%%LibraryCRC%%%\r\n", c1, "LibraryCRC") ||
        !part("\r\n\r\n%%%LibraryData%%%\r\n", d1, "LibraryData") ||
        !part("\r\n\r\n%%%UserCRC%%%\r\n", c2, "UserCRC") ||
        !part("\r\n\r\n%%%UserData%%%\r\n", d2, "UserData"))
        return std::nullopt;
    if (!c.take("\r\n\r\n%%%END%%%\r\n") || !c.rest.empty()) {
        error = "expected the END marker and nothing after it";
        return std::nullopt;
    }
    const auto libCrc = parseHex8(c1), userCrc = parseHex8(c2);
    if (!libCrc || !userCrc) {
        error = "a CRC is not 8 upper-case hexadecimal digits";
        return std::nullopt;
    }
    auto library = decodeBase64(d1);
    auto user = decodeBase64(d2);
    if (!library || !user) {
        error = "a data part is not valid Base64";
        return std::nullopt;
    }
    // Both checksums cover the decoded bytes, not the Base64 text.
    if (crc32(library->data(), library->size()) != *libCrc) {
        error = "library CRC mismatch";
        return std::nullopt;
    }
    if (crc32(user->data(), user->size()) != *userCrc) {
        error = "user CRC mismatch";
        return std::nullopt;
    }
    // The user block is a 12-byte header of three little-endian words (at offsets 0, 4 and 8),
    // then n descriptions of 720 bytes, then a fixed 824-byte user record.
    if (user->size() < kUserBlockFixed) {
        error = "user block too short";
        return std::nullopt;
    }
    const std::uint32_t n = readU32(*user, 0);
    // Uses 64-bit arithmetic so a huge count cannot wrap. For n = 1 the block must be 836 + 720 =
    // 1556 bytes, for n = 2 it must be 2276, and the second header word must give the same total.
    const std::uint64_t expected = std::uint64_t(kUserBlockFixed) + std::uint64_t(kDescriptionSize) * n;
    if (n == 0 || readU32(*user, 4) != expected || user->size() != expected) {
        error = "user block length does not match its remote count";
        return std::nullopt;
    }
    // The third header word must equal the decoded library's byte count.
    if (readU32(*user, 8) != library->size()) {
        error = "user block gives another library length";
        return std::nullopt;
    }
    return Submission{std::move(*library), std::move(*user), n};
}

// Sets one test fault in `o` per call and returns false for an unknown mode. Repeated calls add
// up, so several faults can be combined. Modes that take a path need it to start with '/'.
bool parseLibraryFault(std::string_view mode, LibraryServerOptions& o) {
    auto after = [&](std::string_view prefix) -> std::optional<std::string> {
        if (mode.substr(0, prefix.size()) != prefix) return std::nullopt;
        return std::string(mode.substr(prefix.size()));
    };
    if (mode == "incomplete-config") o.incompleteConfig = true;
    else if (mode == "newer-protocol") o.newerRequired = true;
    else if (mode == "newer-available") o.newerAvailable = true;
    else if (mode == "submit-500") o.submitFails = true;
    else if (mode == "close-mid-body") o.closeMidBody.emplace_back();
    else if (auto p = after("close-mid-body:"); p && !p->empty() && (*p)[0] == '/') o.closeMidBody.push_back(*p);
    else if (auto p = after("404:"); p && !p->empty() && (*p)[0] == '/') o.notFound.push_back(*p);
    else if (mode == "chunked") o.chunked = true;
    else if (mode == "no-length") o.noLength = true;
    else if (auto p = after("redirect:"); p && !p->empty() && (*p)[0] == '/') o.redirect.push_back(*p);
    else if (auto p = after("redirect-loop:"); p && !p->empty() && (*p)[0] == '/') o.redirectLoop.push_back(*p);
    else if (auto p = after("slow:")) {
        // slow:MS takes a plain decimal from 0 to 60000. "slow:", "slow:-5" and "slow:10x" are
        // refused, and slow:0 means no pauses.
        char* end = nullptr;
        const long ms = std::strtol(p->c_str(), &end, 10);
        if (p->empty() || *end || ms < 0 || ms > 60000) return false;
        o.slowMs = int(ms);
    } else return false;
    return true;
}

// ---- The server -------------------------------------------------------------

namespace {

constexpr std::size_t kPiece = 512;                    // response bodies go out in pieces of this size
constexpr std::size_t kMaxHead = 16 * 1024;            // request line and headers
constexpr std::size_t kMaxBody = 64u * 1024u * 1024u;  // a submission larger than this is refused
constexpr int kIdleMs = 10000;                         // a client silent this long is dropped

struct Request {
    std::string method, path;
    std::string body;
};

// `location` is set only for redirects, and respond() turns it into the Location header.
struct Response {
    int status = 200;
    std::string type = "text/plain";
    std::string body;
    std::string location;  // of a redirect

    Response(int s, std::string t, std::string b, std::string where = {})
        : status(s), type(std::move(t)), body(std::move(b)), location(std::move(where)) {}
};

constexpr std::string_view kMoved = "/moved";  // where redirect:PATH sends PATH

// Only the statuses this server sends have names; any other code gets "Error".
const char* reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    default: return "Error";
    }
}

std::string lower(std::string s) {
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Percent-decodes the path of a request target; nullopt when it is malformed.
std::optional<std::string> decodePath(std::string_view target) {
    target = target.substr(0, target.find('?'));
    if (target.empty() || target[0] != '/') return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] != '%') {
            out += target[i];
            continue;
        }
        // A '%' needs two hex digits after it: "/a%2" is refused and "/a%20b" decodes to "/a b".
        if (i + 2 >= target.size() || !std::isxdigit(static_cast<unsigned char>(target[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(target[i + 2])))
            return std::nullopt;
        out += char(std::stoi(std::string(target.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    // Decoded NUL bytes and backslashes are refused; "." and ".." segments are left for handle()
    // to reject.
    if (out.find('\0') != std::string::npos || out.find('\\') != std::string::npos) return std::nullopt;
    return out;
}

// Reads up to `size` bytes from `at`, stopping at the first zero byte, so a full field with no
// terminator yields all `size` characters. parseSubmission's length check keeps these reads inside
// the user block.
std::string cString(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t size) {
    std::string s;
    for (std::size_t i = at; i < at + size && b[i]; ++i) s += char(b[i]);
    return s;
}

// An HTTP/1.1 server on the loopback address. One accept thread starts a thread for each
// connection. Each connection serves exactly one request and is then closed, and the faults in the
// options shape the replies.
class LibraryServer : public Simulator {
public:
    explicit LibraryServer(const LibraryServerOptions& o) : o_(o) {}
    ~LibraryServer() override { stop(); }

    void start() override {
        // The root must already be a folder. Every failure here throws, and nothing is left
        // listening.
        if (!fs::is_directory(o_.root)) throw std::runtime_error("library server root " + o_.root + " is not a folder");
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listenFd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
        const int one = 1;
        ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // With port 0 the kernel picks a free port, and getsockname reads it back into port_ for
        // announcement() and configuration().
        a.sin_port = htons(std::uint16_t(o_.port));
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 16) != 0) {
            const std::string why = std::strerror(errno);
            ::close(listenFd_);
            listenFd_ = -1;
            throw std::runtime_error("library server cannot listen on port " + std::to_string(o_.port) + ": " + why);
        }
        socklen_t len = sizeof a;
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // The pipe exists only so that stop() can wake acceptLoop out of its poll by writing one
        // byte.
        if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    void stop() override {
        // Does nothing when start never ran or stop already finished, so the destructor can call
        // it again after an explicit stop.
        if (!acceptor_.joinable()) return;
        {
            // Under the lock, stopping_ is set and each open connection socket is shut down, so
            // serve threads blocked in poll or recv return.
            std::lock_guard lock(mutex_);
            stopping_ = true;
            for (auto& c : connections_)
                if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
        }
        // Wakes the connection threads sleeping in pause().
        stopped_.notify_all();
        const char x = 1;
        [[maybe_unused]] const auto w = ::write(wake_[1], &x, 1);
        // The acceptor is joined before the connection threads, so no Connection can be added
        // while the list is walked below without the lock.
        acceptor_.join();
        for (auto& c : connections_) c.thread.join();
        connections_.clear();
        ::close(listenFd_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

    std::string announcement() const override { return "library-server " + std::to_string(port_); }

private:
    // Kept in a std::list so the reference each thread captures stays valid while other entries
    // are added or erased. fd becomes -1 once the thread closes it, so stop() never shuts down a
    // closed descriptor.
    struct Connection {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void acceptLoop() {
        for (;;) {
            pollfd p[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            // EINTR falls through to the checks below; any other poll failure ends the loop.
            if (::poll(p, 2, -1) < 0 && errno != EINTR) return;
            // Any activity on the wake pipe means stop() was called.
            if (p[1].revents) return;
            if (!(p[0].revents & POLLIN)) continue;
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard lock(mutex_);
            // Reap the connections that ended, so a long demo does not pile up threads.
            for (auto it = connections_.begin(); it != connections_.end();) {
                if (it->done) {
                    it->thread.join();
                    it = connections_.erase(it);
                } else ++it;
            }
            // A connection accepted after stop began is closed at once.
            if (stopping_) {
                ::close(fd);
                return;
            }
            auto& c = connections_.emplace_back();
            c.fd = fd;
            // The thread closes its own socket and marks itself done under mutex_, the same lock
            // under which stop() reads fd and acceptLoop reaps done entries.
            c.thread = std::thread([this, &c] {
                serve(c.fd);
                std::lock_guard l(mutex_);
                ::close(c.fd);
                c.fd = -1;
                c.done = true;
            });
        }
    }

    // Reads at least one byte more into `buf`; false on end, error, silence or stop.
    bool readMore(int fd, std::string& buf) {
        // Waits up to kIdleMs for data. A timeout, a poll error, a recv error and a recv of 0
        // bytes (the peer closed) all return false.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kIdleMs) <= 0) return false;
        char tmp[4096];
        const ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
        if (n <= 0) return false;
        buf.append(tmp, std::size_t(n));
        return true;
    }

    // Loops until every byte is out, retrying on EINTR. MSG_NOSIGNAL turns a closed peer into a
    // false return instead of a SIGPIPE.
    bool sendAll(int fd, const char* data, std::size_t size) {
        while (size) {
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                return false;
            }
            data += n;
            size -= std::size_t(n);
        }
        return true;
    }

    // Waits `ms`, or less when the server stops; false when it stops.
    bool pause(int ms) {
        std::unique_lock lock(mutex_);
        // The predicate lets only stopping_ end the wait early. wait_for returns true when
        // stopping, hence the negation.
        return !stopped_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
    }

    // Reads the head up to the blank line, parses the request line and headers, and reads exactly
    // Content-Length body bytes. It then hands the request to handle() and sends the reply through
    // respond().
    void serve(int fd) {
        std::string buf;
        std::size_t headEnd;
        while ((headEnd = buf.find("\r\n\r\n")) == std::string::npos) {
            // The size check runs before each read, so an accepted head can exceed kMaxHead by up
            // to one 4096-byte read.
            if (buf.size() > kMaxHead) return respond(fd, "", {431, "text/plain", "request head too large\r\n"});
            if (!readMore(fd, buf)) return;
        }
        std::istringstream head(buf.substr(0, headEnd));
        std::string line;
        std::getline(head, line);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Request r;
        std::string target, version;
        // Missing words stay empty: "GET" alone leaves an empty target, which decodePath refuses.
        std::istringstream(line) >> r.method >> target >> version;
        const auto path = decodePath(target);
        if (r.method.empty() || !path || version.rfind("HTTP/1.", 0) != 0)
            return respond(fd, "", {400, "text/plain", "malformed request line\r\n"});
        r.path = *path;
        std::size_t length = 0;
        while (std::getline(head, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            const std::string name = lower(line.substr(0, colon));
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            // Any Transfer-Encoding header is refused, so a request body is only taken by length.
            if (name == "transfer-encoding")
                return respond(fd, r.path, {501, "text/plain", "send a Content-Length\r\n"});
            if (name == "content-length") {
                char* end = nullptr;
                errno = 0;
                const unsigned long long v = std::strtoull(value.c_str(), &end, 10);
                // strtoull would accept "-1" by wrapping it, hence the explicit '-' check. errno
                // catches values too large for unsigned long long, and *end catches trailing text
                // such as "12x".
                if (value.empty() || *end || errno || value[0] == '-')
                    return respond(fd, r.path, {400, "text/plain", "bad Content-Length\r\n"});
                if (v > kMaxBody) return respond(fd, r.path, {413, "text/plain", "body too large\r\n"});
                // A repeated Content-Length header overrides the earlier one.
                length = std::size_t(v);
            }
        }
        // Bytes read past the head already belong to the body. Anything beyond `length` is cut off
        // by the resize below, so extra data after the body is ignored.
        r.body = buf.substr(headEnd + 4);
        while (r.body.size() < length)
            if (!readMore(fd, r.body)) return;  // the client went away mid-body: nothing to answer
        r.body.resize(length);
        // HEAD gets the same status and headers as GET, Content-Length included, but no body.
        respond(fd, r.path, handle(r), r.method == "HEAD");
    }

    // The checks run in a fixed order: redirect faults first, then the /moved prefix is removed,
    // then 404 faults, then POST /submit, then the method check, then the file lookup.
    Response handle(Request r) {
        for (const auto& p : o_.redirectLoop)
            if (p == r.path) return {302, "text/plain", "moved\r\n", p};
        for (const auto& p : o_.redirect)
            if (p == r.path) return {r.method == "POST" ? 307 : 302, "text/plain", "moved\r\n", std::string(kMoved) + p};
        // "/moved/index.txt" is served as "/index.txt". The redirect lists are matched before this
        // strip, so the moved path is not redirected again.
        if (r.path.rfind(std::string(kMoved) + "/", 0) == 0) r.path.erase(0, kMoved.size());
        for (const auto& p : o_.notFound)
            if (p == r.path) return {404, "text/plain", "not found\r\n"};
        if (r.method == "POST") {
            if (r.path != "/submit") return {404, "text/plain", "not found\r\n"};
            return submit(r.body);
        }
        if (r.method != "GET" && r.method != "HEAD") return {405, "text/plain", "method not allowed\r\n"};
        // A library.ini stored in the root takes precedence over the generated one.
        if (r.path == "/library.ini" && !fs::exists(fs::path(o_.root) / "library.ini"))
            return {200, "text/plain", configuration()};
        // Only files below the root, and not the stored submissions.
        fs::path file = o_.root;
        bool first = true;
        // Walks the path one segment at a time. Empty segments from "//" are skipped; "." or ".."
        // anywhere, or "submissions" as the first segment, gives 404. For example, "/libs//a.cml"
        // maps to root/libs/a.cml.
        for (std::size_t pos = 1; pos <= r.path.size();) {
            const std::size_t slash = std::min(r.path.find('/', pos), r.path.size());
            const std::string part = r.path.substr(pos, slash - pos);
            pos = slash + 1;
            if (part.empty()) continue;
            if (part == "." || part == ".." || (first && part == "submissions"))
                return {404, "text/plain", "not found\r\n"};
            first = false;
            file /= part;
        }
        std::error_code ec;
        // Directories (including the root itself, for "/") and missing files give 404.
        if (!fs::is_regular_file(file, ec)) return {404, "text/plain", "not found\r\n"};
        std::ifstream in(file, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        if (!in) return {500, "text/plain", "cannot read the file\r\n"};
        // The content type is chosen by extension with case ignored, so ".RTF" also gives
        // application/rtf.
        const std::string ext = lower(file.extension().string());
        const std::string type = ext == ".rtf" ? "application/rtf"
                                 : ext == ".txt" || ext == ".ini" ? "text/plain"
                                                                  : "application/octet-stream";
        return {200, type, content.str()};
    }

    // Builds the library.ini served when the root has none, with URLs that point back at this
    // server's actual port. incomplete-config leaves out SubmitHost; newer-protocol sets both
    // versions to 2, while newer-available raises only CurProtoVer.
    std::string configuration() const {
        const std::string base = "http://127.0.0.1:" + std::to_string(port_);
        std::string s = "[Internet Library]\r\n";
        s += "MOTDFile=" + base + "/motd.rtf\r\n";
        s += "LibIndex=" + base + "/index.txt\r\n";
        s += "LibFilePrefix=" + base + "/libs/\r\n";
        s += "SubmitScript=/submit\r\n";
        if (!o_.incompleteConfig) s += "SubmitHost=127.0.0.1:" + std::to_string(port_) + "\r\n";
        s += std::string("MinProtoVer=") + (o_.newerRequired ? "2" : "1") + "\r\n";
        s += std::string("CurProtoVer=") + (o_.newerRequired || o_.newerAvailable ? "2" : "1") + "\r\n";
        return s;
    }

    // Validates the body, then stores it under root/submissions/N, where N is one more than the
    // highest numbered entry there. Three files are written: library.cml, user.bin and info.txt,
    // the last holding the decoded text fields.
    Response submit(const std::string& body) {
        if (o_.submitFails) return {500, "text/plain", "submissions are not taken now\r\n"};
        std::string error;
        const auto s = parseSubmission(body, error);
        if (!s) return {400, "text/plain", "submission refused: " + error + "\r\n"};
        // storeMutex_ is held while the number is chosen and the folder is made, so two concurrent
        // submissions cannot take the same N.
        std::lock_guard lock(storeMutex_);
        const fs::path all = fs::path(o_.root) / "submissions";
        std::error_code ec;
        fs::create_directories(all, ec);
        long n = 0;
        // Entries whose names are not wholly a decimal number are ignored; when there are none,
        // the first submission gets 1.
        for (const auto& e : fs::directory_iterator(all, ec)) {
            char* end = nullptr;
            const std::string name = e.path().filename().string();
            const long v = std::strtol(name.c_str(), &end, 10);
            if (!name.empty() && !*end) n = std::max(n, v);
        }
        const fs::path dir = all / std::to_string(n + 1);
        // create_directory fails when the folder already exists, which gives 500 instead of
        // overwriting a stored submission.
        if (!fs::create_directory(dir, ec)) return {500, "text/plain", "cannot store the submission\r\n"};
        auto write = [&](const char* name, const void* data, std::size_t size) {
            std::ofstream out(dir / name, std::ios::binary);
            out.write(static_cast<const char*>(data), std::streamsize(size));
            return bool(out);
        };
        std::ostringstream info;
        for (std::uint32_t i = 0; i < s->remotes; ++i) {
            // Each 720-byte description starts after the 12-byte header and holds four
            // zero-terminated fields of 128, 40, 40 and 512 bytes.
            const std::size_t at = 12 + std::size_t(i) * kDescriptionSize;
            info << "Remote: " << cString(s->userBlock, at, 128) << "\n"
                 << "Equipment model: " << cString(s->userBlock, at + 128, 40) << "\n"
                 << "Remote model: " << cString(s->userBlock, at + 168, 40) << "\n"
                 << "Comments: " << cString(s->userBlock, at + 208, 512) << "\n\n";
        }
        // The user record follows the last description: six text fields of 80, 80, 340, 32, 32 and
        // 256 bytes (820 in all), then a 32-bit number at 820, which fills the 824 bytes.
        const std::size_t u = 12 + std::size_t(s->remotes) * kDescriptionSize;
        info << "Name: " << cString(s->userBlock, u, 80) << "\n"
             << "Company: " << cString(s->userBlock, u + 80, 80) << "\n"
             << "Address: " << cString(s->userBlock, u + 160, 340) << "\n"
             << "Phone: " << cString(s->userBlock, u + 500, 32) << "\n"
             << "Fax: " << cString(s->userBlock, u + 532, 32) << "\n"
             << "E-Mail: " << cString(s->userBlock, u + 564, 256) << "\n"
             << "Show: " << readU32(s->userBlock, u + 820) << "\n";
        const std::string text = info.str();
        if (!write("library.cml", s->library.data(), s->library.size()) ||
            !write("user.bin", s->userBlock.data(), s->userBlock.size()) ||
            !write("info.txt", text.data(), text.size()))
            return {500, "text/plain", "cannot store the submission\r\n"};
        return {200, "text/plain", "accepted " + std::to_string(n + 1) + "\r\n"};
    }

    // Sends the status line and headers, then the body in kPiece-sized pieces, applying the
    // chunked, no-length, close-mid-body and slow faults. Each reply carries Connection: close,
    // and serve's caller closes the socket afterwards.
    void respond(int fd, const std::string& path, const Response& r, bool headOnly = false) {
        std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n";
        head += "Content-Type: " + r.type + "\r\n";
        if (!r.location.empty()) head += "Location: " + r.location + "\r\n";
        if (o_.chunked) head += "Transfer-Encoding: chunked\r\n";
        else if (!o_.noLength) head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        if (!sendAll(fd, head.data(), head.size()) || headOnly) return;
        std::size_t limit = r.body.size();
        for (const auto& p : o_.closeMidBody)
            if (p.empty() || p == path) limit = r.body.size() / 2;
        for (std::size_t at = 0; at < limit;) {
            // slow pauses before every piece, so a 2048-byte body with slow:100 takes at least 400
            // ms; stopping the server ends the reply at once.
            if (o_.slowMs && !pause(o_.slowMs)) return;
            const std::size_t n = std::min(kPiece, limit - at);
            if (o_.chunked) {
                char size[16];
                // Chunk sizes are lower-case hex: a full 512-byte piece is announced as "200\r\n".
                const int len = std::snprintf(size, sizeof size, "%zx\r\n", n);
                if (!sendAll(fd, size, std::size_t(len))) return;
            }
            if (!sendAll(fd, r.body.data() + at, n)) return;
            if (o_.chunked && !sendAll(fd, "\r\n", 2)) return;
            at += n;
        }
        // A chunked body ends with its empty last chunk; one cut short has none.
        if (o_.chunked && limit == r.body.size() && !sendAll(fd, "0\r\n\r\n", 5)) return;
        // Closing before Content-Length is reached is the broken connection.
        ::shutdown(fd, SHUT_WR);
        // Let the client read everything before the socket closes, so the
        // close does not turn into a reset that could lose the data.
        std::string drain;
        // Draining stops after 64 KiB, when the client closes, or after kIdleMs of silence.
        while (drain.size() < 65536 && readMore(fd, drain)) {
        }
    }

    const LibraryServerOptions o_;
    int listenFd_ = -1;
    // wake_[0] is the read end polled by acceptLoop; stop() writes to wake_[1].
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::thread acceptor_;
    std::mutex mutex_;  // connections_, stopping_
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::list<Connection> connections_;
    std::mutex storeMutex_;  // numbering of the stored submissions
};

}  // namespace

// Returns an unstarted server. start() must run before the port in announcement() and in the
// generated configuration is the real one.
std::unique_ptr<Simulator> makeLibraryServer(const LibraryServerOptions& options) {
    return std::make_unique<LibraryServer>(options);
}

}  // namespace kv::sim
