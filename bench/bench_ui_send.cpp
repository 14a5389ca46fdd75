// Sending the typical design (bench/TypicalDesign.h) to the simulated
// controller through the designer's communications commands, as the
// Send To Device command does it: progress window up, the workflow on the
// interface thread, each transport operation on a worker while the event
// loop turns. An EventLoopProbe measures the longest stretch in which the
// interface thread did not turn its loop (the window could neither repaint
// nor see Cancel); the aim is under 100 ms.
//
// Counters: longest_stall_ms (the worst of all iterations), send_ms (the
// mean time of one send), ticks (probe ticks per send).
#include "EventLoopProbe.h"
#include "QtBenchMain.h"
#include "TypicalDesign.h"

#include "designer/commsui/CommunicationsCommands.h"
#include "model/SystemDocument.h"
#include "platform/HidBackend.h"
#include "testsupport/SimProcess.h"
#include "testsupport/TempDir.h"

#include <QApplication>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using namespace kv;

// Says OK to everything and keeps the one failure it may be shown.
struct AnsweringAsker : designer::CommunicationsAsker {
    QString failure;
    bool waitForUnit(QWidget*, const QString&, std::function<bool()>) override { return false; }
    bool confirm(QWidget*, const Message&, const QString&) override { return true; }
    void notify(QWidget*, const Message&, const QString&) override {}
    void showError(QWidget*, const Message&, const QString& text, const QString& cause, bool) override {
        failure = text + " " + cause;
    }
};

struct Fixture {
    TempDir dir{"benchuisend"};
    test::SimProcess sim{KV_SIM, {"--hid-socket", dir.file("hid.sock"), "--no-keypad"}};
    std::unique_ptr<platform::HidBackend> backend = platform::makeSimulatorHidBackend(sim.hidSocket());
    model::SystemDocument system{model::SystemFile::create(dir.file("bench.mza"))};
    int slot = *system.addDevice(bench::typicalDesign(), "Typical");
    QWidget window;
    AnsweringAsker asker;
    designer::CommunicationsCommands commands{&window, *backend};
    Fixture() {
        commands.setAsker(&asker);
        commands.setRetriesShown(true);
        window.show();
    }
};
Fixture* fixture = nullptr;

void BM_UiSendToDevice(benchmark::State& state) {
    Fixture& f = *fixture;
    bench::EventLoopProbe probe;
    double worstMs = 0;
    double totalMs = 0;
    long ticks = 0;
    for (auto _ : state) {
        probe.start();
        const auto began = std::chrono::steady_clock::now();
        const bool sent = f.commands.sendToDevice(f.system, f.slot);
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
        probe.stop();
        if (!sent) {
            state.SkipWithError(("send failed: " + f.asker.failure.toStdString()).c_str());
            break;
        }
        worstMs = std::max(worstMs, probe.longestGapMs());
        ticks += probe.ticks();
    }
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["longest_stall_ms"] = worstMs;
    state.counters["send_ms"] = totalMs / n;
    state.counters["ticks"] = double(ticks) / n;
}
BENCHMARK(BM_UiSendToDevice)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) { return kv::bench::runQtBenchmarks(argc, argv, fixture); }
