// The USB capture manager: the time from the unit's last data report to the
// codeLearned call, against korvane-sim's capture unit. The unit presses its
// button again as soon as it is put back into learning, so each iteration is
// one capture. The backend is the simulator's, observed by a thin wrapper
// that notes when the last data report (sequence 26 of 27) was read.
//
// Typical: a NEC frame and three repeat frames at 38 kHz.
// Worst case for the analysis: 532 items (the whole capture) repeating a
// 2-item block from item 2 to the last item, which breaks it, so both
// passes of the repeat search run to the end without a repeat.
#include <benchmark/benchmark.h>

#include "capture/UsbCaptureManager.h"
#include "desktop/Settings.h"
#include "desktop/SettingsStore.h"
#include "platform/HidBackend.h"
#include "platform/TaskAllocator.h"
#include "testsupport/SimProcess.h"
#include "testsupport/TempDir.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace {

using namespace kv;
using Clock = std::chrono::steady_clock;

std::atomic<std::int64_t> lastDataReport{0};

std::int64_t now() { return Clock::now().time_since_epoch().count(); }

class TimedDevice : public platform::HidDevice {
public:
    explicit TimedDevice(std::unique_ptr<platform::HidDevice> inner) : HidDevice(inner->path()), inner_(std::move(inner)) {}
    std::size_t write(ByteSpan report) override { return inner_->write(report); }
    std::size_t getFeatureReport(std::uint8_t id, std::span<std::uint8_t> buffer) override {
        return inner_->getFeatureReport(id, buffer);
    }
    std::size_t readInput(std::span<std::uint8_t> buffer, std::optional<std::chrono::milliseconds> timeout) override {
        const std::size_t n = inner_->readInput(buffer, timeout);
        if (n > 3 && buffer[1] == 6 && buffer[2] == 26) lastDataReport = now();
        return n;
    }

private:
    std::unique_ptr<platform::HidDevice> inner_;
};

class TimedBackend : public platform::HidBackend {
public:
    explicit TimedBackend(std::unique_ptr<platform::HidBackend> inner) : inner_(std::move(inner)) {}
    std::vector<platform::HidDeviceInfo> enumerate() override { return inner_->enumerate(); }
    std::unique_ptr<platform::HidDevice> open(const std::string& path) override {
        return std::make_unique<TimedDevice>(inner_->open(path));
    }

private:
    std::unique_ptr<platform::HidBackend> inner_;
};

class LearnedSink : public capture::NotificationSink {
public:
    void transferProgress(int) override {}
    void learnError() override { note(false); }
    void codeLearned(capture::KVOCode* record) override {
        platform::taskDelete(record);
        note(true);
    }
    void alignStateChange(double, std::array<std::uint8_t, 4>) override {}
    void captureAbort() override {}

    // Waits for the next result; false on a learn error or after 10 s.
    bool next(std::int64_t& at) {
        std::unique_lock lock(mutex_);
        const int seen = results_;
        if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return results_ > seen; })) return false;
        at = at_;
        return learned_;
    }

private:
    void note(bool learned) {
        const std::int64_t t = now();
        std::lock_guard lock(mutex_);
        at_ = t;
        learned_ = learned;
        ++results_;
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    int results_ = 0;
    std::int64_t at_ = 0;
    bool learned_ = false;
};

std::string worstCaseCode() {
    // Microseconds; the unit adds 40 us to each mark and takes it from the
    // space after it, which the analysis moves back.
    std::string s = "raw:1000,1500";
    for (int i = 2; i < 531; i += 2) s += ",500,1500";
    s.resize(s.size() - std::string(",1500").size());
    return s + ",1000";
}

void run(benchmark::State& state, const std::string& code) {
    TempDir dir("bench_capture");
    test::SimProcess sim(KV_SIM, {"--hid-socket", dir.file("hid.sock"), "--no-controller", "--no-keypad",
                                  "--capture-unit", "--press-after", "0", "--learn-code", code});
    TimedBackend backend(platform::makeSimulatorHidBackend(sim.hidSocket()));
    desktop::SettingsStore store(dir.file("registry"));
    desktop::Settings settings(store, "Nivex");
    LearnedSink sink;
    auto manager = capture::makeUsbCaptureManager(backend, sink, settings);
    manager->setCarrierFrequency(38);
    manager->setMode(capture::CMODE_LEARN);
    for (auto _ : state) {
        std::int64_t learnedAt = 0;
        if (!sink.next(learnedAt)) {
            state.SkipWithError("no code learned");
            break;
        }
        state.SetIterationTime(double(learnedAt - lastDataReport.load()) * Clock::period::num / Clock::period::den);
    }
}

void BM_CaptureToLearnedNec(benchmark::State& state) { run(state, "nec:0x04:0x08"); }
void BM_CaptureToLearnedWorstCase(benchmark::State& state) { run(state, worstCaseCode()); }

BENCHMARK(BM_CaptureToLearnedNec)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);
BENCHMARK(BM_CaptureToLearnedWorstCase)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
