// Writing a 32 KB bank to region 0 of the simulated controller:
//  - through CUSBHIDManager (worker thread, one report at a time, each
//    answered before the next goes out), as the transfers do;
//  - the same output reports written raw on one connection of the socket,
//    each waiting for its answer, which is the floor for the manager;
//  - the same reports pipelined: all sent, then all answers read, to show
//    what the one-report-at-a-time round trips cost.
// Bytes on the wire are counted as they pass (message framing and answers
// included) and given per payload byte.
#include "comms/UsbHidManager.h"
#include "platform/HidBackend.h"
#include "testsupport/SimProcess.h"
#include "testsupport/TempDir.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <stdexcept>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace kv;

constexpr std::size_t kBank = 32768;
constexpr std::size_t kFraming = 3;   // type byte and u16 length of every message
constexpr std::size_t kWriteAnswer = kFraming + 2;
constexpr std::size_t kReports = 1 + (kBank + 62) / 63;  // header and data reports

struct Sim {
    TempDir dir{"benchhid"};
    test::SimProcess process{KV_SIM, {"--hid-socket", dir.file("hid.sock"), "--no-keypad"}};
};
Sim& sim() {
    static Sim s;
    return s;
}

// Counts what passes through a backend's devices, framing and answers
// included.
class CountingDevice : public platform::HidDevice {
public:
    CountingDevice(std::unique_ptr<platform::HidDevice> inner, std::size_t& wire)
        : HidDevice(inner->path()), inner_(std::move(inner)), wire_(wire) {}
    std::size_t write(ByteSpan report) override {
        wire_ += kFraming + report.size() + kWriteAnswer;
        return inner_->write(report);
    }
    std::size_t getFeatureReport(std::uint8_t id, std::span<std::uint8_t> buffer) override {
        const std::size_t n = inner_->getFeatureReport(id, buffer);
        wire_ += kFraming + 3 + kFraming + n;
        return n;
    }
    std::size_t readInput(std::span<std::uint8_t> buffer, std::optional<std::chrono::milliseconds> t) override {
        const std::size_t n = inner_->readInput(buffer, t);
        wire_ += kFraming + 4 + kFraming + n;
        return n;
    }

private:
    std::unique_ptr<platform::HidDevice> inner_;
    std::size_t& wire_;
};

class CountingBackend : public platform::HidBackend {
public:
    explicit CountingBackend(std::unique_ptr<platform::HidBackend> inner) : inner_(std::move(inner)) {}
    std::vector<platform::HidDeviceInfo> enumerate() override { return inner_->enumerate(); }
    std::unique_ptr<platform::HidDevice> open(const std::string& path) override {
        return std::make_unique<CountingDevice>(inner_->open(path), wire);
    }
    std::size_t wire = 0;

private:
    std::unique_ptr<platform::HidBackend> inner_;
};

void BM_ManagerWriteBank(benchmark::State& state) {
    CountingBackend backend(platform::makeSimulatorHidBackend(sim().process.hidSocket()));
    comms::CUSBHIDManager usb(backend, comms::kUsbProductMza1);
    usb.Open();
    Bytes bank(kBank);
    for (std::size_t i = 0; i < kBank; ++i) bank[i] = std::uint8_t(i * 31);
    for (auto _ : state) usb.Write(0, std::uint16_t(kBank), bank.data());
    state.SetBytesProcessed(std::int64_t(state.iterations() * kBank));
    state.counters["wire_per_byte"] = double(backend.wire) / double(state.iterations() * kBank);
}
BENCHMARK(BM_ManagerWriteBank)->Unit(benchmark::kMillisecond)->UseRealTime();

// A raw connection to the controller, opened.
int openRaw() {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, sim().process.hidSocket().c_str(), sizeof addr.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
    const std::string path = "korvane-sim/100B";
    Bytes m{'O', std::uint8_t(path.size()), 0};
    m.insert(m.end(), path.begin(), path.end());
    std::uint8_t a[4];
    if (::write(fd, m.data(), m.size()) != ssize_t(m.size()) || ::read(fd, a, 4) != 4 || a[3] != 0)
        throw std::runtime_error("open");
    return fd;
}

// The header and data reports of the bank, each framed as a W message.
std::vector<Bytes> bankMessages() {
    std::vector<Bytes> out;
    for (std::size_t k = 0; k < kReports; ++k) {
        Bytes m(kFraming + 65, 0xCC);
        m[0] = 'W';
        putLE16(&m[1], 65);
        m[3] = 0;
        m[4] = k == 0 ? 2 : 0;
        if (k == 0) {
            m[5] = 0;
            putBE16(&m[6], std::uint16_t(kBank));
            std::fill(m.begin() + 8, m.end(), 0);
        }
        out.push_back(std::move(m));
    }
    return out;
}

void readAnswer(int fd) {
    std::uint8_t a[kWriteAnswer];
    std::size_t got = 0;
    while (got < sizeof a) {
        const ssize_t n = ::read(fd, a + got, sizeof a - got);
        if (n <= 0) throw std::runtime_error("answer");
        got += std::size_t(n);
    }
}

void BM_RawWriteBank(benchmark::State& state) {
    const bool pipelined = state.range(0) != 0;
    const int fd = openRaw();
    const std::vector<Bytes> messages = bankMessages();
    std::size_t wire = 0;
    for (auto _ : state) {
        for (const Bytes& m : messages) {
            if (::write(fd, m.data(), m.size()) != ssize_t(m.size())) throw std::runtime_error("write");
            wire += m.size() + kWriteAnswer;
            if (!pipelined) readAnswer(fd);
        }
        if (pipelined)
            for (std::size_t k = 0; k < messages.size(); ++k) readAnswer(fd);
    }
    ::close(fd);
    state.SetBytesProcessed(std::int64_t(state.iterations() * kBank));
    state.counters["wire_per_byte"] = double(wire) / double(state.iterations() * kBank);
}
BENCHMARK(BM_RawWriteBank)->Arg(0)->Arg(1)->ArgName("pipelined")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
