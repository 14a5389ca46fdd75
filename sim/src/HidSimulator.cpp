// The simulated USB units: the MZA1 controller (13BD:100B), the K2210 keypad
// (13BD:100C) and, on request, a second controller with the same ids and the
// capture unit (13BD:1002, HidCaptureUnit.cpp), behind the HID socket. The
// wire protocol and the device behaviour are described in sim/README.md;
// this file is written from that description alone.
//
// Threads: one thread accepts connections, one thread serves each
// connection. A device's state (its unit's state, its report counter) is
// shared by the connections open on it and kept under the device's lock.
#include "HidCaptureUnit.h"
#include "Simulator.h"

#include "base/Bytes.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kv::sim {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kVendorId = 0x13BD;
constexpr std::uint16_t kRelease = 0x0100;
constexpr std::size_t kReportLength = 65;
constexpr std::size_t kDataPerReport = 63;
constexpr std::uint8_t kIdentityRegion = 0x81;
constexpr std::size_t kIdentityLength = 128;

// The family's firmware loader: the code that, written to region 5 ahead of
// a bank mask, asks for the banks just written to be loaded as new firmware.
// These are the family's values (the host keeps its own copy); a firmware
// image has at most three banks, regions 0-2.
constexpr std::uint8_t kFirmwareStartCode[8] = {0x4B, 0x56, 0x46, 0x57, 0x53, 0x54, 0x52, 0x54};
constexpr std::uint8_t kFirmwareRegion = 5;
constexpr std::uint8_t kFirmwareBankMask = 0x07;
constexpr const char* kFirmwareFile = "firmware.bin";  // major, minor of the loaded firmware

bool storedRegion(std::uint8_t r) { return r <= 5 || r == 0x80; }


std::string regionFile(std::uint8_t region) {
    char b[32];
    std::snprintf(b, sizeof b, "region-%02X.bin", region);
    return b;
}

struct Device {
    std::string name;  // "100B", "100B-2", "100C", "1002": its folder in the state directory
    std::string path;  // what the host opens
    std::uint16_t productId = 0;

    std::mutex mutex;  // guards everything below
    std::unique_ptr<HidUnit> unit;
    long reports = 0;   // output and feature reports served
    bool unplugged = false;
    std::vector<int> connections;
};

Bytes identityBlock(const Options& o, int type, const std::string& defaultModel, int major, int minor) {
    ByteWriter w;
    w.le16(0x8888);
    w.le16(std::uint16_t(type));
    w.le16(0);
    w.u8(std::uint8_t(((minor / 10) << 4) | (minor % 10)));
    w.u8(std::uint8_t(major));
    auto name = [&](const std::string& s) {
        const std::size_t n = std::min<std::size_t>(s.size(), 40);
        w.u8(std::uint8_t(n));
        w.append(reinterpret_cast<const std::uint8_t*>(s.data()), n);
    };
    name(o.maker);
    name(o.model.empty() ? defaultModel : o.model);
    w.le16(std::uint16_t(major * 256 + minor));
    w.le32(o.deviceValue);
    Bytes b = w.take();
    b.resize(kIdentityLength, 0);
    return b;
}

// The controller and the keypad: regions written and read through output and
// feature reports (sim/README.md).
class ControllerUnit final : public HidUnit {
public:
    // `identity(major, minor)` is the unit's identification block for a
    // firmware version; it starts with the version the options give.
    ControllerUnit(std::function<Bytes(int, int)> identity, int major, int minor, fs::path dir, Log log)
        : identity_(std::move(identity)), dir_(std::move(dir)), log_(std::move(log)) {
        d_.identity = identity_(major, minor);
    }

    void load() override {
        if (dir_.empty()) return;
        fs::create_directories(dir_);
        for (int r = 0; r <= 0x80; r = r == 5 ? 0x80 : r + 1) {
            std::ifstream in(dir_ / regionFile(std::uint8_t(r)), std::ios::binary);
            if (in) d_.regions[std::uint8_t(r)] = Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // Firmware loaded by an earlier run replaces the --firmware version.
        std::ifstream fw(dir_ / kFirmwareFile, std::ios::binary);
        const Bytes v{std::istreambuf_iterator<char>(fw), std::istreambuf_iterator<char>()};
        if (v.size() == 2 && v[1] <= 99) d_.identity = identity_(v[0], v[1]);
    }
    std::uint16_t outputReport(const Bytes& report) override { return outputReport(d_, report); }
    Bytes featureReport(const Bytes& request) override { return featureReport(d_, request); }
    Bytes inputReport(std::unique_lock<std::mutex>& lock, int fd, std::uint32_t ms) override {
        lock.unlock();
        Bytes none = inputReport(fd, ms);
        lock.lock();
        return none;
    }

private:
    // The unit's own state, under the device's lock.
    struct Device {
        Bytes identity;  // region 0x81
        std::map<std::uint8_t, Bytes> regions;
        enum class Op { None, Write, Read } op = Op::None;
        std::uint8_t opRegion = 0;
        std::size_t opLength = 0;
        std::size_t opDone = 0;
        Bytes incoming;
        long ends = 0;
        unsigned writtenSinceEnd = 0;  // bit r: region r (0-5) written since the last end report
    };

    void log(const Device&, const std::string& line) { log_(line); }

    // Called under the device's lock.
    void saveRegion(const Device& d, std::uint8_t region) {
        if (dir_.empty()) return;
        const fs::path file = dir_ / regionFile(region);
        const fs::path tmp = file.string() + ".tmp";
        const Bytes& b = d.regions.at(region);
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        }
        fs::rename(tmp, file);  // a test never sees half a region
    }

    // Returns how many bytes of the report were taken: all of a 65-byte
    // report, none of any other length.
    std::uint16_t outputReport(Device& d, const Bytes& r) {
        log(d, "W " + hexBytes(r));
        if (r.size() != kReportLength || r[0] != 0) return 0;
        const std::uint8_t command = r[1];
        if (command == 2 || command == 3) {
            d.op = command == 2 ? Device::Op::Write : Device::Op::Read;
            d.opRegion = r[2];
            d.opLength = getBE16(&r[3]);
            d.opDone = 0;
            d.incoming.clear();
            if (d.op == Device::Op::Write && d.opLength == 0) finishWrite(d);
        } else if (command == 4) {
            log(d, "end " + std::to_string(++d.ends));
            d.op = Device::Op::None;
            if ((d.writtenSinceEnd >> kFirmwareRegion) & 1) loadFirmware(d);
            d.writtenSinceEnd = 0;
        } else if (command == 0 && d.op == Device::Op::Write) {
            const std::size_t n = std::min(kDataPerReport, d.opLength - d.opDone);
            d.incoming.insert(d.incoming.end(), r.begin() + 2, r.begin() + 2 + std::ptrdiff_t(n));
            d.opDone += n;
            if (d.opDone == d.opLength) finishWrite(d);
        }
        return std::uint16_t(r.size());
    }

    void finishWrite(Device& d) {
        d.op = Device::Op::None;
        if (!storedRegion(d.opRegion)) return;  // taken and forgotten
        d.regions[d.opRegion] = std::move(d.incoming);
        d.incoming.clear();
        saveRegion(d, d.opRegion);
        if (d.opRegion <= 5) d.writtenSinceEnd |= 1u << d.opRegion;
    }

    // The end report after region 5 was written: when region 5 is the start
    // code and a mask of banks all written since the last end, the unit loads
    // them as its new firmware (the image begins with its version: major,
    // then minor 0-99), which erases its program. Anything else is refused
    // and changes nothing. Called under the device's lock.
    void loadFirmware(Device& d) {
        const Bytes& start = d.regions.at(kFirmwareRegion);
        if (start.size() != sizeof kFirmwareStartCode + 1 ||
            !std::equal(std::begin(kFirmwareStartCode), std::end(kFirmwareStartCode), start.begin())) {
            if (start.size() == sizeof kFirmwareStartCode + 1) log(d, "firmware refused: wrong start code");
            return;  // region 5 holds a program bank: an ordinary end
        }
        const std::uint8_t mask = start.back();
        if (mask == 0 || (mask & ~kFirmwareBankMask) || (mask & d.writtenSinceEnd) != mask) {
            log(d, "firmware refused: bank mask " + hexBytes(ByteSpan(&mask, 1)) + " names a bank not written");
            return;
        }
        int first = 0;
        while (!((mask >> first) & 1)) ++first;
        const Bytes& image = d.regions.at(std::uint8_t(first));
        if (image.size() < 2 || image[1] > 99) {
            log(d, "firmware refused: bank " + std::to_string(first) + " does not begin with a version");
            return;
        }
        const int major = image[0], minor = image[1];
        d.identity = identity_(major, minor);
        for (std::uint8_t r : {0, 1, 2, 3, 4, 5, 0x80}) {
            d.regions.erase(r);
            std::error_code ec;
            if (!dir_.empty()) fs::remove(dir_ / regionFile(r), ec);
        }
        if (!dir_.empty()) {
            const fs::path file = dir_ / kFirmwareFile;
            const fs::path tmp = file.string() + ".tmp";
            const std::uint8_t v[2] = {std::uint8_t(major), std::uint8_t(minor)};
            std::ofstream(tmp, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(v), 2);
            fs::rename(tmp, file);
        }
        char line[80];
        std::snprintf(line, sizeof line, "firmware %d.%02d loaded from mask %02X; program erased", major, minor, mask);
        log(d, line);
    }

    // The next part of the region being read: bytes 2-64 carry up to 63 bytes
    // of it; the rest of the report is 0xCC. No read under way: no report.
    Bytes featureReport(Device& d, const Bytes& request) {
        if (request.size() != 3 || d.op != Device::Op::Read || d.opDone >= d.opLength) {
            log(d, "G refused");
            return {};
        }
        const std::size_t asked = getLE16(&request[1]);
        Bytes r(kReportLength, 0xCC);
        r[0] = request[0];
        r[1] = 0;
        const Bytes* source = d.opRegion == kIdentityRegion ? &d.identity : nullptr;
        if (!source) {
            auto it = d.regions.find(d.opRegion);
            if (it != d.regions.end()) source = &it->second;
        }
        const std::size_t n = std::min(kDataPerReport, d.opLength - d.opDone);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = d.opDone + i;
            r[2 + i] = source && at < source->size() ? (*source)[at] : 0;  // never written: zeros
        }
        d.opDone += n;
        if (d.opDone == d.opLength) d.op = Device::Op::None;
        r.resize(std::min(r.size(), asked));
        log(d, "G " + hexBytes(r));
        return r;
    }

    // The units send no input reports: the read waits out its time-out (or
    // until the host sends something else or goes away) and gives nothing.
    static Bytes inputReport(int fd, std::uint32_t ms) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, ms == 0xFFFFFFFF ? -1 : int(std::min<std::uint32_t>(ms, 1u << 30)));
        return {};
    }

    const std::function<Bytes(int, int)> identity_;
    const fs::path dir_;  // the state folder; empty: nothing is kept
    const Log log_;
    Device d_;
};

class HidSimulator final : public Simulator {
public:
    explicit HidSimulator(const Options& o) : options_(o) {
        if (o.controller) add("100B", 0x100B, 19, "MZA1");
        if (o.duplicate) add("100B-2", 0x100B, 19, "MZA1");
        if (o.keypad) add("100C", 0x100C, 20, "K2210");
        if (o.captureUnit) {
            Device& d = add("1002", kCaptureUnitProductId);
            d.unit = makeHidCaptureUnit(o, [this, &d](const std::string& line) { log(d, line); });
        }
    }
    ~HidSimulator() override { stop(); }

    void start() override {
        loadState();
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string& path = options_.hidSocket;
        if (path.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long: " + path);
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        ::unlink(path.c_str());  // a stale socket of an earlier run
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 16) != 0)
            throw std::runtime_error("cannot listen on " + path + ": " + std::strerror(errno));
        if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    void stop() override {
        if (!acceptor_.joinable()) return;
        stopping_ = true;
        const char c = 0;
        (void)!::write(wake_[1], &c, 1);
        acceptor_.join();
        {
            std::lock_guard lock(connectionsMutex_);
            for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : servers_) t.join();
        ::close(listener_);
        ::close(wake_[0]);
        ::close(wake_[1]);
        ::unlink(options_.hidSocket.c_str());
    }

    std::string announcement() const override { return "hid " + options_.hidSocket; }

private:
    Device& add(const std::string& name, std::uint16_t productId) {
        auto d = std::make_unique<Device>();
        d->name = name;
        d->path = "korvane-sim/" + name;
        d->productId = productId;
        devices_.push_back(std::move(d));
        return *devices_.back();
    }

    void add(const std::string& name, std::uint16_t productId, int type, const std::string& model) {
        Device& d = add(name, productId);
        const fs::path dir = options_.stateDir.empty() ? fs::path() : deviceDir(d);
        d.unit = std::make_unique<ControllerUnit>(
            [this, type, model](int major, int minor) { return identityBlock(options_, type, model, major, minor); },
            options_.firmwareMajor, options_.firmwareMinor, dir, [this, &d](const std::string& line) { log(d, line); });
    }

    // --- State directory ----------------------------------------------------

    fs::path deviceDir(const Device& d) const { return fs::path(options_.stateDir) / d.name; }

    void loadState() {
        if (options_.stateDir.empty()) return;
        for (auto& d : devices_) {
            fs::create_directories(deviceDir(*d));
            std::lock_guard lock(d->mutex);
            d->unit->load();
        }
    }

    // Called under the device's lock.
    void log(const Device& d, const std::string& line) {
        if (options_.verbose) std::fprintf(stderr, "hid %s: %s\n", d.name.c_str(), line.c_str());
        if (options_.stateDir.empty()) return;
        std::ofstream(deviceDir(d) / "reports.log", std::ios::app) << line << "\n";
    }

    // --- Connections --------------------------------------------------------

    void acceptLoop() {
        while (!stopping_) {
            pollfd p[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) continue;
            if (p[1].revents) break;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard lock(connectionsMutex_);
            open_.push_back(fd);
            servers_.emplace_back([this, fd] { serve(fd); });
        }
    }

    static bool readAll(int fd, std::uint8_t* p, std::size_t n) {
        while (n > 0) {
            const ssize_t r = ::read(fd, p, n);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            p += r;
            n -= std::size_t(r);
        }
        return true;
    }

    static void answer(int fd, char type, ByteSpan payload) {
        Bytes m(3);
        m[0] = std::uint8_t(type);
        putLE16(&m[1], std::uint16_t(payload.size()));
        m.insert(m.end(), payload.begin(), payload.end());
        std::size_t done = 0;
        while (done < m.size()) {
            const ssize_t r = ::send(fd, m.data() + done, m.size() - done, MSG_NOSIGNAL);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return;  // the host went away; the read loop sees it next
            done += std::size_t(r);
        }
    }

    void serve(int fd) {
        Device* device = nullptr;
        for (;;) {
            std::uint8_t head[3];
            if (!readAll(fd, head, 3)) break;
            Bytes payload(getLE16(&head[1]));
            if (!readAll(fd, payload.data(), payload.size())) break;
            const char type = char(head[0]);
            if (type == 'E') {
                answer(fd, 'e', enumeration());
            } else if (type == 'O' && !device) {
                device = attach(std::string(payload.begin(), payload.end()), fd);
                const std::uint8_t status = device ? 0 : 1;
                answer(fd, 'o', ByteSpan(&status, 1));
            } else if (device && (type == 'W' || type == 'G' || type == 'R')) {
                if (!report(*device, fd, type, payload)) break;
            } else {
                break;  // not this protocol: hang up
            }
        }
        if (device) {
            std::lock_guard lock(device->mutex);
            std::erase(device->connections, fd);
        }
        std::lock_guard lock(connectionsMutex_);
        std::erase(open_, fd);
        ::close(fd);
    }

    Bytes enumeration() {
        ByteWriter w;
        std::vector<Device*> present;
        for (auto& d : devices_) {
            std::lock_guard lock(d->mutex);
            if (!d->unplugged) present.push_back(d.get());
        }
        w.u8(std::uint8_t(present.size()));
        for (Device* d : present) {
            w.le16(kVendorId);
            w.le16(d->productId);
            w.le16(kRelease);
            for (int i = 0; i < 3; ++i) w.le16(std::uint16_t(kReportLength));
            w.u8(std::uint8_t(d->path.size()));
            w.append(reinterpret_cast<const std::uint8_t*>(d->path.data()), d->path.size());
        }
        return w.take();
    }

    Device* attach(const std::string& path, int fd) {
        for (auto& d : devices_) {
            std::lock_guard lock(d->mutex);
            if (d->path != path || d->unplugged) continue;
            d->connections.push_back(fd);
            return d.get();
        }
        return nullptr;
    }

    // Serves one report request; false when the connection is to end.
    bool report(Device& d, int fd, char type, const Bytes& payload) {
        std::unique_lock lock(d.mutex);
        if (d.unplugged) return false;
        const Faults& f = options_.faults;
        if (f.silentAfter >= 0 && d.reports >= f.silentAfter) {
            log(d, std::string("silent: ") + type + " not answered");
            return true;
        }
        ++d.reports;
        if (type == 'W') {
            const std::uint16_t taken = d.unit->outputReport(payload);
            std::uint8_t a[2];
            putLE16(a, taken);
            answer(fd, 'w', a);
        } else if (type == 'G') {
            const Bytes r = d.unit->featureReport(payload);
            answer(fd, 'g', r);
        } else {
            const std::uint32_t ms = payload.size() == 4 ? getLE32(payload.data()) : 0;
            const Bytes r = d.unit->inputReport(lock, fd, ms);
            if (d.unplugged) return false;
            answer(fd, 'r', r);
        }
        if ((f.unplugAfter >= 0 && d.reports >= f.unplugAfter) || d.unit->wantsUnplug()) {
            log(d, "unplugged");
            d.unplugged = true;
            for (int c : d.connections) ::shutdown(c, SHUT_RDWR);
            return false;
        }
        return true;
    }

    const Options options_;
    std::vector<std::unique_ptr<Device>> devices_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex connectionsMutex_;
    std::vector<int> open_;
    std::vector<std::thread> servers_;
};

}  // namespace

std::unique_ptr<Simulator> makeHidSimulator(const Options& options) { return std::make_unique<HidSimulator>(options); }

}  // namespace kv::sim
