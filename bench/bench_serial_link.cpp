// A 32 KB bank sent with the serial link (command 15) to korvane-sim over a
// pseudo-terminal, against the same bytes written raw through a
// pseudo-terminal pair. Counters: bytes on the wire (both directions) per
// payload byte, and the link's wall time as a multiple of the raw write's.
#include "comms/SerialLink.h"
#include "desktop/Settings.h"
#include "desktop/SettingsStore.h"
#include "testsupport/SimProcess.h"
#include "testsupport/TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

constexpr std::size_t kBankSize = 32 * 1024;

// Each byte is the low 8 bits of i*31+7, so the pattern varies from byte to byte: byte 1 is 38,
// and byte 9 is 286, which wraps to 30.
kv::Bytes bank() {
    kv::Bytes b(kBankSize);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::uint8_t(i * 31 + 7);
    return b;
}

// Counts what crosses the line both ways.
class CountingLine : public kv::platform::ByteLine {
public:
    explicit CountingLine(std::unique_ptr<kv::platform::ByteLine> line) : line_(std::move(line)) {}
    // Both directions add the count the wrapped line returns, not the requested n, so a short read
    // or write counts only the bytes it actually moved.
    std::size_t read(std::uint8_t* d, std::size_t n) override { return count(line_->read(d, n)); }
    std::size_t write(const std::uint8_t* d, std::size_t n) override { return count(line_->write(d, n)); }
    void setSpeed(int baud) override { line_->setSpeed(baud); }
    void setTimeouts(std::chrono::milliseconds r, std::chrono::milliseconds w) override { line_->setTimeouts(r, w); }
    void purge() override { line_->purge(); }
    void pause(std::chrono::milliseconds t) override { line_->pause(t); }
    // Running total that the benchmark clears at the start of each iteration.
    std::size_t bytes = 0;

private:
    std::size_t count(std::size_t n) {
        bytes += n;
        return n;
    }
    std::unique_ptr<kv::platform::ByteLine> line_;
};

// Mean seconds per send, shared between the two benchmarks so that the raw run can report the
// link's time as a multiple of its own.
double g_linkSeconds = 0, g_rawSeconds = 0;

void BM_SerialLinkSendBank(benchmark::State& state) {
    kv::TempDir dir;
    ::setenv("KORVANE_SHM_PREFIX", ("kvbench." + std::to_string(::getpid()) + ".").c_str(), 1);
    ::setenv("KORVANE_RUNTIME_DIR", dir.file("run").c_str(), 1);
    kv::test::SimProcess sim(KV_SIM, {"--serial"});
    kv::desktop::SettingsStore store(dir.file("registry"));
    kv::desktop::Settings settings(store, std::string(kv::desktop::kDesignerProgramKey));
    const auto speed = std::uint32_t(state.range(0));
    const kv::Bytes data = bank();
    // The raw pointer is kept for reading the counter, while the link takes ownership on the next
    // line, so it stays valid only as long as the link does.
    auto* counter = new CountingLine(kv::platform::SerialPort::open(sim.serialPath()));
    kv::comms::SerialLink link(std::unique_ptr<kv::platform::ByteLine>(counter), 2, &settings);
    link.setSpeedOverride(speed);
    double seconds = 0;
    for (auto _ : state) {
        // Because of this reset, the wire counter at the end reflects only the last send.
        counter->bytes = 0;
        const auto start = std::chrono::steady_clock::now();
        link.sendBlock(kv::comms::kCmdSendBank, data, 0);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    g_linkSeconds = seconds / double(state.iterations());
    // For example, if the last send moved 40 000 bytes in both directions, the ratio is 40000 /
    // 32768, about 1.22.
    state.counters["wire_bytes_per_payload_byte"] = double(counter->bytes) / double(kBankSize);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBankSize));
}

void BM_RawPtyWrite(benchmark::State& state) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::grantpt(master);
    ::unlockpt(master);
    char name[128];
    ::ptsname_r(master, name, sizeof name);
    auto port = kv::platform::SerialPort::open(name);
    const kv::Bytes data = bank();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The reader is started before the write so the master side is drained while the slave is
        // written. It stops after 32768 bytes, and its startup and join fall inside the timed
        // span.
        std::thread reader([&] {
            std::uint8_t buf[4096];
            std::size_t got = 0;
            while (got < kBankSize) {
                pollfd p{master, POLLIN, 0};
                ::poll(&p, 1, 1000);
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n > 0) got += std::size_t(n);
            }
        });
        port->write(data.data(), data.size());
        reader.join();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    g_rawSeconds = seconds / double(state.iterations());
    // A raw write puts exactly the payload on the line, so the ratio is 1 by definition.
    state.counters["wire_bytes_per_payload_byte"] = 1.0;
    // The ratio is set only if the link benchmark already ran. For example, 0.5 s over 0.01 s
    // gives 50.
    if (g_rawSeconds > 0 && g_linkSeconds > 0) state.counters["link_time_over_raw"] = g_linkSeconds / g_rawSeconds;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBankSize));
    port.reset();
    ::close(master);
}

}  // namespace

// Both speed arguments store into g_linkSeconds, so the Arg(1) run, which is registered last,
// supplies the ratio. Registering this before BM_RawPtyWrite lets that value exist when the raw
// benchmark runs.
BENCHMARK(BM_SerialLinkSendBank)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawPtyWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
