// The command library server as a client sees it: real HTTP requests over
// loopback TCP to a running korvane-sim. Submission bodies are made here
// with zlib's CRC-32 and a Base64 encoder of the test's own.
#include <testsupport/SimProcess.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;
using kv::test::SimProcess;

namespace {

// complete holds only when a Content-Length header is present and equals the bytes received, so a
// cut or unsized body reads as incomplete. Without a blank line after the head the Reply stays
// zero: status 0, no headers.
struct Reply {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    bool complete = false;  // the body reached Content-Length
};

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(std::uint16_t(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends `raw` and reads the answer until the server closes the connection.
Reply request(int port, const std::string& raw) {
    const int fd = connectTo(port);
    if (fd < 0) {
        ADD_FAILURE() << "cannot connect to port " << port;
        return {};
    }
    // send may take only part of the request; MSG_NOSIGNAL turns a server that already closed into
    // an error return instead of SIGPIPE.
    std::size_t sent = 0;
    while (sent < raw.size()) {
        const ssize_t n = ::send(fd, raw.data() + sent, raw.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += std::size_t(n);
    }
    std::string in;
    // One 20-second budget for the whole answer, so a server that never closes fails the test
    // instead of hanging it; reading ends at close, error or timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        // The time left is measured again before each poll, so many small pieces cannot stretch
        // the wait past the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) break;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, std::size_t(n));
    }
    ::close(fd);
    Reply r;
    // The head ends at the first empty line; without one the status stays 0.
    const auto headEnd = in.find("\r\n\r\n");
    if (headEnd == std::string::npos) return r;
    std::istringstream head(in.substr(0, headEnd));
    std::string line;
    std::getline(head, line);
    // The status is the number after the first space: "HTTP/1.1 404 Not Found" gives 404.
    std::istringstream(line.substr(line.find(' ') + 1)) >> r.status;
    while (std::getline(head, line)) {
        // getline splits at '\n' only, so each header line still ends in the '\r' of CRLF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto colon = line.find(':');
        std::string name = line.substr(0, colon);
        for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        // The value starts two characters after the colon, one space expected: "Content-Length:
        // 1500" gives "1500". A name seen twice keeps its last value.
        r.headers[name] = line.substr(colon + 2);
    }
    // The body is kept raw: everything after the blank line, with no chunked decoding.
    r.body = in.substr(headEnd + 4);
    r.complete = r.headers.count("content-length") && std::stoul(r.headers["content-length"]) == r.body.size();
    return r;
}

// Sends part of a request and closes without reading anything, as a client that goes away
// mid-body; the ASSERT returns from this function only, not from the test.
void sendAndLeave(int port, const std::string& raw) {
    const int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL), ssize_t(raw.size()));
    ::close(fd);
}

Reply get(int port, const std::string& path) {
    // Connection: close asks the server to end the connection after the answer, which is what
    // request() reads until.
    return request(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

// The Content-Length here is what the server reads the submission body up to.
Reply post(int port, const std::string& path, const std::string& body) {
    return request(port, "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body);
}

// Standard alphabet with '=' padding and no line breaks. One byte 0x41 gives g = 0x410000, indexes
// 16 and 16, so "QQ=="; three bytes give four characters with no padding.
std::string base64(const std::vector<std::uint8_t>& data) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 3) {
        const std::uint32_t b0 = data[i], b1 = i + 1 < data.size() ? data[i + 1] : 0,
                            b2 = i + 2 < data.size() ? data[i + 2] : 0;
        const std::uint32_t g = b0 << 16 | b1 << 8 | b2;
        out += abc[g >> 18 & 63];
        out += abc[g >> 12 & 63];
        out += i + 1 < data.size() ? abc[g >> 6 & 63] : '=';
        out += i + 2 < data.size() ? abc[g & 63] : '=';
    }
    return out;
}

// Upper-case, zero-padded to eight digits: 0x1A gives "0000001A".
std::string hex8(std::uint32_t v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

std::uint32_t crcOf(const std::vector<std::uint8_t>& d) {
    // crc32(0, nullptr, 0) yields zlib's starting value, so this is the plain CRC-32 of the bytes
    // in one call.
    return std::uint32_t(::crc32(::crc32(0, nullptr, 0), d.data(), uInt(d.size())));
}

void putU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    // Little-endian: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

void putText(std::vector<std::uint8_t>& b, std::size_t at, const std::string& s) {
    // No terminator is written; the zero-filled block supplies it, and the text must fit in its
    // field.
    std::copy(s.begin(), s.end(), b.begin() + std::ptrdiff_t(at));
}

// The user block of a submission of `remotes` remotes of a library of `libraryLength` bytes.
std::vector<std::uint8_t> userBlock(std::uint32_t remotes, std::uint32_t libraryLength) {
    // 12 bytes of header (remote count, block length, library length), 720 per remote and 824 for
    // the user part: 836 + 720 * remotes, 2276 for two remotes.
    std::vector<std::uint8_t> b(836 + 720 * remotes, 0);
    putU32(b, 0, remotes);
    putU32(b, 4, std::uint32_t(b.size()));
    putU32(b, 8, libraryLength);
    for (std::uint32_t i = 0; i < remotes; ++i) {
        // Each remote record holds text fields at offsets 0, 128, 168 and 208.
        const std::size_t at = 12 + 720 * i;
        putText(b, at, "Acme / TV / X" + std::to_string(i + 1));
        putText(b, at + 128, "TV-100");
        putText(b, at + 168, "RC-5");
        putText(b, at + 208, "Works well");
    }
    // The user part follows the last remote record: name at 0, company at 80, a 32-bit value at
    // 820.
    const std::size_t u = 12 + 720 * remotes;
    putText(b, u, "Ann");
    putText(b, u + 80, "Shop");
    putU32(b, u + 820, 2);
    return b;
}

// Each marker line is followed by its value and a blank line; the body ends with the END marker
// and CRLF.
std::string body(const std::string& c1, const std::string& d1, const std::string& c2, const std::string& d2) {
    return "%%%LibraryCRC%%%\r\n" + c1 + "\r\n\r\n%%%LibraryData%%%\r\n" + d1 + "\r\n\r\n%%%UserCRC%%%\r\n" + c2 +
           "\r\n\r\n%%%UserData%%%\r\n" + d2 + "\r\n\r\n%%%END%%%\r\n";
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class LibraryServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Named by process id and test name, so parallel runs and tests never share a folder;
        // removed first in case an earlier run left one behind.
        root_ = fs::temp_directory_path() /
                ("kv-libserver-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "libs" / "acme");
        write("motd.rtf", "{\\rtf1 Welcome}");
        write("index.txt", "Acme#TV#X1#acme/x1.cml#12#2004-06-01#X1#RC-5#Ann^Shop#Works^well\n");
        // Larger than a few 512-byte pieces, with every byte value.
        for (int i = 0; i < 1500; ++i) library_.push_back(std::uint8_t(i * 7));
        // Byte i is i * 7 modulo 256; 7 is odd, so every 256 consecutive bytes hold each value
        // once.
        write("libs/acme/x1.cml", std::string(library_.begin(), library_.end()));
    }
    void TearDown() override { fs::remove_all(root_); }

    void write(const std::string& name, const std::string& content) {
        // The temporary stream is flushed and closed at the end of the statement, so the server
        // sees the whole file on its next request.
        std::ofstream(root_ / name, std::ios::binary) << content;
    }
    // Each fault becomes its own --fail pair; a port of 0 or less from SimProcess fails the test
    // but still returns the process.
    std::unique_ptr<SimProcess> start(const std::vector<std::string>& faults = {}) {
        std::vector<std::string> args{"library-server", "--root", root_.string()};
        for (const auto& f : faults) args.insert(args.end(), {"--fail", f});
        auto sim = std::make_unique<SimProcess>(KV_SIM, args);
        EXPECT_GT(sim->libraryPort(), 0);
        return sim;
    }
    // Both CRCs are taken over the raw bytes, not over their Base64 text.
    std::string goodBody(std::uint32_t remotes = 2) const {
        const auto user = userBlock(remotes, std::uint32_t(library_.size()));
        return body(hex8(crcOf(library_)), base64(library_), hex8(crcOf(user)), base64(user));
    }

    fs::path root_;
    std::vector<std::uint8_t> library_;
};

TEST_F(LibraryServerTest, ServesTheFolderAndNothingOutsideIt) {
    auto sim = start();
    const int port = sim->libraryPort();
    struct Case {
        std::string path;
        int status;
        std::string content;  // checked when the status is 200
    } cases[] = {
        {"/motd.rtf", 200, "{\\rtf1 Welcome}"},
        {"/index.txt", 200, "Acme#TV#X1#acme/x1.cml#12#2004-06-01#X1#RC-5#Ann^Shop#Works^well\n"},
        {"/libs/acme/x1.cml", 200, std::string(library_.begin(), library_.end())},
        {"/libs/acme/%78%31.cml?v=1", 200, std::string(library_.begin(), library_.end())},
        {"/libs/acme/none.cml", 404, ""},
        {"/libs", 404, ""},
        {"/../" + root_.filename().string() + "/motd.rtf", 404, ""},
        {"/libs/%2e%2e/motd.rtf", 404, ""},
        {"/submissions/1/user.bin", 404, ""},
        {"/%zz", 400, ""},
    };
    // Every answer, errors included, must carry a Content-Length matching its body; the content is
    // compared only for 200 answers.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Reply r = get(port, c.path);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.complete);
        if (c.status == 200) {
            EXPECT_EQ(r.body, c.content);
        }
    }
    // Methods other than GET and POST get 405, and a line that is not a request gets 400.
    EXPECT_EQ(request(port, "DELETE /motd.rtf HTTP/1.1\r\n\r\n").status, 405);
    EXPECT_EQ(request(port, "nonsense\r\n\r\n").status, 400);
}

TEST_F(LibraryServerTest, MadeUpConfigurationFollowsTheFaults) {
    struct Case {
        std::string fault;
        bool submitHost;
        std::string minProto, curProto;
    } cases[] = {
        {"", true, "1", "1"},
        {"incomplete-config", false, "1", "1"},
        {"newer-protocol", true, "2", "2"},
        {"newer-available", true, "1", "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        auto sim = start(c.fault.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.fault});
        // Every URL in the made-up configuration names the loopback address and the port actually
        // bound.
        const std::string base = "127.0.0.1:" + std::to_string(sim->libraryPort());
        const Reply r = get(sim->libraryPort(), "/library.ini");
        ASSERT_EQ(r.status, 200);
        std::map<std::string, std::string> keys;
        std::istringstream in(r.body);
        std::string line;
        std::getline(in, line);
        // Each line ends in CRLF, and getline leaves the '\r'.
        EXPECT_EQ(line, "[Internet Library]\r");
        while (std::getline(in, line)) {
            // An empty line, such as one after the last key, fails the test.
            ASSERT_FALSE(line.empty());
            ASSERT_EQ(line.back(), '\r');
            line.pop_back();
            // Splits at the first '=', so a value may itself contain '='.
            keys[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
        }
        EXPECT_EQ(keys["MOTDFile"], "http://" + base + "/motd.rtf");
        EXPECT_EQ(keys["LibIndex"], "http://" + base + "/index.txt");
        EXPECT_EQ(keys["LibFilePrefix"], "http://" + base + "/libs/");
        EXPECT_EQ(keys["SubmitScript"], "/submit");
        // incomplete-config leaves SubmitHost out entirely rather than empty.
        EXPECT_EQ(keys.count("SubmitHost"), c.submitHost ? 1u : 0u);
        if (c.submitHost) {
            EXPECT_EQ(keys["SubmitHost"], base);
        }
        EXPECT_EQ(keys["MinProtoVer"], c.minProto);
        EXPECT_EQ(keys["CurProtoVer"], c.curProto);
        // What was made up is served again from the folder's own file.
        if (c.fault.empty()) {
            // A library.ini placed in the folder is served as it is; it is removed again so the
            // later cases, which share this folder, get the made-up one.
            write("library.ini", "[Internet Library]\r\nMinProtoVer=1\r\n");
            EXPECT_EQ(get(sim->libraryPort(), "/library.ini").body, "[Internet Library]\r\nMinProtoVer=1\r\n");
            fs::remove(root_ / "library.ini");
        }
    }
}

TEST_F(LibraryServerTest, BrokenAndSlowResponses) {
    // Three faults at once: a cut body for one path, a 404 for an existing file, and pauses on the
    // rest.
    auto sim = start({"close-mid-body:/libs/acme/x1.cml", "404:/motd.rtf", "slow:100"});
    const int port = sim->libraryPort();

    const Reply broken = get(port, "/libs/acme/x1.cml");
    EXPECT_EQ(broken.status, 200);
    // The header still announces all 1500 bytes although the body is cut short.
    EXPECT_EQ(broken.headers.at("content-length"), "1500");
    EXPECT_FALSE(broken.complete);
    EXPECT_LT(broken.body.size(), 1500u);
    // What arrived must be a prefix of the file.
    EXPECT_EQ(broken.body, std::string(library_.begin(), library_.begin() + std::ptrdiff_t(broken.body.size())));

    EXPECT_EQ(get(port, "/motd.rtf").status, 404);

    // A 1500-byte body goes out in three pieces, each after a pause.
    write("big.txt", std::string(1500, 'x'));
    const auto t0 = std::chrono::steady_clock::now();
    const Reply slow = get(port, "/big.txt");
    // 1500 bytes in 512-byte pieces are 512, 512 and 476: three pauses of 100 ms make at least 300
    // ms.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
    EXPECT_TRUE(slow.complete);
    EXPECT_EQ(slow.body, std::string(1500, 'x'));
}

TEST_F(LibraryServerTest, StoresCheckedSubmissions) {
    auto sim = start();
    const int port = sim->libraryPort();
    const Reply r = post(port, "/submit", goodBody(2));
    EXPECT_EQ(r.status, 200) << r.body;
    // Submissions are stored in folders numbered from 1.
    const fs::path dir = root_ / "submissions" / "1";
    EXPECT_EQ(readFile(dir / "library.cml"), std::string(library_.begin(), library_.end()));
    const auto user = userBlock(2, std::uint32_t(library_.size()));
    EXPECT_EQ(readFile(dir / "user.bin"), std::string(user.begin(), user.end()));
    // 836 + 720 * 2 = 2276.
    EXPECT_EQ(readFile(dir / "user.bin").size(), 2276u);
    const std::string info = readFile(dir / "info.txt");
    EXPECT_NE(info.find("Remote: Acme / TV / X2\nEquipment model: TV-100\nRemote model: RC-5\nComments: Works well"),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("Name: Ann\nCompany: Shop\n"), std::string::npos) << info;

    // Every length of the last Base64 group ("==", "=", none) and the next number.
    for (std::size_t extra : {1u, 2u}) {
        // The library grows from 1500 bytes (1500 mod 3 = 0, no padding) to 1501 ("==") and 1502
        // ("="), stored as submissions 2 and 3.
        library_.push_back(std::uint8_t(extra));
        EXPECT_EQ(post(port, "/submit", goodBody(1)).status, 200);
        EXPECT_EQ(readFile(root_ / "submissions" / std::to_string(1 + extra) / "library.cml").size(), library_.size());
    }
}

TEST_F(LibraryServerTest, RefusesBadSubmissions) {
    auto sim = start();
    const int port = sim->libraryPort();
    const auto user = userBlock(1, std::uint32_t(library_.size()));
    const std::string c1 = hex8(crcOf(library_)), d1 = base64(library_), c2 = hex8(crcOf(user)), d2 = base64(user);
    auto withUser = [&](std::vector<std::uint8_t> u) { return body(c1, d1, hex8(crcOf(u)), base64(u)); };
    // If the CRC has no hex letters, lower-casing changes nothing, so a non-hex digit 'g' is sent
    // instead to reach the same check.
    auto lowerHex = c1;
    for (char& c : lowerHex) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::vector<std::uint8_t> shortUser = user;
    shortUser.pop_back();
    // The length field is updated and withUser recomputes the CRC, so only the rule tying the
    // block size to the remote count can refuse it.
    putU32(shortUser, 4, std::uint32_t(shortUser.size()));
    struct Case {
        const char* what;
        std::string body;
        const char* reason;
    } cases[] = {
        {"library CRC off by one bit", body(hex8(crcOf(library_) ^ 1), d1, c2, d2), "library CRC"},
        {"user CRC of the library", body(c1, d1, c1, d2), "user CRC"},
        {"lower-case CRC", lowerHex == c1 ? body("0000000g", d1, c2, d2) : body(lowerHex, d1, c2, d2), "hexadecimal"},
        {"Base64 with a line break", body(c1, d1.substr(0, 76) + "\r\n" + d1.substr(76), c2, d2), "marker"},
        {"Base64 with a stray character", body(c1, "*" + d1.substr(1), c2, d2), "Base64"},
        {"padding inside the data", body(c1, "QQ==" + d1, c2, d2), "Base64"},
        {"no END marker", body(c1, d1, c2, d2).substr(0, body(c1, d1, c2, d2).size() - 2), "END"},
        {"user block a byte short", withUser(shortUser), "length"},
        {"other library length", withUser(userBlock(1, 7)), "library length"},
        {"no remotes", withUser(userBlock(0, std::uint32_t(library_.size()))), "length"},
    };
    // Each bad body must get 400 with a reason naming the broken part.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply r = post(port, "/submit", c.body);
        EXPECT_EQ(r.status, 400);
        EXPECT_NE(r.body.find(c.reason), std::string::npos) << r.body;
    }
    // A client that goes away mid-body is dropped and nothing is stored for it.
    const std::string good = body(c1, d1, c2, d2);
    // Only 100 bytes of a body announced as longer are sent before the client leaves.
    sendAndLeave(port, "POST /submit HTTP/1.1\r\nContent-Length: " + std::to_string(good.size()) + "\r\n\r\n" +
                           good.substr(0, 100));
    // A POST to any path but /submit is 404, and the server still answers after the dropped
    // client.
    EXPECT_EQ(post(port, "/other", good).status, 404);
    EXPECT_EQ(post(port, "/submit", good).status, 200);
    EXPECT_TRUE(fs::exists(root_ / "submissions" / "1"));
    // Neither the dropped nor the refused bodies took a number: the good one is 1 and there is no
    // 2.
    EXPECT_FALSE(fs::exists(root_ / "submissions" / "2"));
}

TEST_F(LibraryServerTest, RefusedSubmissionsAreNotStored) {
    auto sim = start({"submit-500"});
    const Reply r = post(sim->libraryPort(), "/submit", goodBody());
    EXPECT_EQ(r.status, 500);
    EXPECT_TRUE(r.complete);
    // With submit-500 the whole answer still arrives, and not even the submissions folder is made.
    EXPECT_FALSE(fs::exists(root_ / "submissions"));
}

}  // namespace
