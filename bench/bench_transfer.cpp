// Sending a typical design (a few hundred macros over 40 distinct IR codes,
// the design of the image benchmark) to the simulated controller over the
// HID socket:
//  - BM_BareRegionWrites: the transfer set's bytes (general data and the
//    used banks) written region by region through CUSBHIDManager, nothing
//    else: the floor for a send;
//  - BM_SendToDevice: the whole send workflow: the design read from its
//    system file, its transfer set and digest made, the zeroed general data,
//    the banks, the real general data, and the send recorded in the file.
// Reports (output and feature) are counted as they pass; the send also gives
// its time as a ratio to the bare writes measured just before it.
#include "TypicalDesign.h"
#include "comms/Transfers.h"
#include "comms/UsbHidManager.h"
#include "comms/UsbUnitPort.h"
#include "compiler/Transfer.h"
#include "model/SampleDevices.h"
#include "model/SystemDocument.h"
#include "platform/HidBackend.h"
#include "testsupport/SimProcess.h"
#include "testsupport/TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

namespace {

using namespace kv;

using kv::bench::typicalDesign;  // the image benchmark's design

struct Fixture {
    TempDir dir{"benchxfer"};
    test::SimProcess sim{KV_SIM, {"--hid-socket", dir.file("hid.sock"), "--no-keypad"}};
    model::DeviceData design = typicalDesign();
    compiler::TransferSet set = compiler::PrepareTransfer(design, "Typical");
};
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Counts the reports that pass through a backend's devices.
class CountingDevice : public platform::HidDevice {
public:
    CountingDevice(std::unique_ptr<platform::HidDevice> inner, long& reports)
        : HidDevice(inner->path()), inner_(std::move(inner)), reports_(reports) {}
    std::size_t write(ByteSpan report) override {
        ++reports_;
        return inner_->write(report);
    }
    std::size_t getFeatureReport(std::uint8_t id, std::span<std::uint8_t> buffer) override {
        ++reports_;
        return inner_->getFeatureReport(id, buffer);
    }
    std::size_t readInput(std::span<std::uint8_t> buffer, std::optional<std::chrono::milliseconds> t) override {
        ++reports_;
        return inner_->readInput(buffer, t);
    }

private:
    std::unique_ptr<platform::HidDevice> inner_;
    long& reports_;
};

class CountingBackend : public platform::HidBackend {
public:
    CountingBackend() : inner_(platform::makeSimulatorHidBackend(fixture().sim.hidSocket())) {}
    std::vector<platform::HidDeviceInfo> enumerate() override { return inner_->enumerate(); }
    std::unique_ptr<platform::HidDevice> open(const std::string& path) override {
        return std::make_unique<CountingDevice>(inner_->open(path), reports);
    }
    long reports = 0;

private:
    std::unique_ptr<platform::HidBackend> inner_;
};

double bareSecondsPerSend = 0;

void BM_BareRegionWrites(benchmark::State& state) {
    const compiler::TransferSet& set = fixture().set;
    CountingBackend backend;
    comms::CUSBHIDManager usb(backend, comms::kUsbProductMza1);
    usb.Open();
    std::size_t bytes = set.generalData.size();
    for (const Bytes& b : set.banks) bytes += b.size();
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int b = 0; b < compiler::kBankCount; ++b) {
            const Bytes& bank = set.banks[std::size_t(b)];
            if (!bank.empty()) usb.Write(std::uint8_t(b), std::uint16_t(bank.size()), bank.data());
        }
        usb.Write(comms::kUsbGeneralDataRegion, std::uint16_t(set.generalData.size()), set.generalData.data());
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    bareSecondsPerSend = took.count() / double(state.iterations());
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
    state.counters["reports"] = double(backend.reports) / double(state.iterations());
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_BareRegionWrites)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SendToDevice(benchmark::State& state) {
    Fixture& f = fixture();
    model::SystemDocument system(model::SystemFile::create(f.dir.file("bench.mza")));
    const int slot = *system.addDevice(f.design, "Typical");
    CountingBackend backend;
    comms::UsbUnitPort port(backend);
    comms::TransferPrompts prompts;
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!comms::SendToDevice(system, slot, port, comms::LinkProgress::none(), prompts))
            state.SkipWithError("no controller");
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    state.counters["reports"] = double(backend.reports) / double(state.iterations());
    if (bareSecondsPerSend > 0)
        state.counters["ratio_to_bare"] = took.count() / double(state.iterations()) / bareSecondsPerSend;
}
BENCHMARK(BM_SendToDevice)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
