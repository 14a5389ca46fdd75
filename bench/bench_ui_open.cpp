// How long the designer's interface thread stalls while it opens a system of
// 25 fully programmed MZA1 devices (the most a system holds) and then the
// window of one of them: the longest gap of an event-loop probe on the
// interface thread, with the time the whole open takes.
//
//   BM_UiOpenSystem        File > Open of the system, until the workspace
//                          lists its devices
//   BM_UiOpenDeviceWindow  then the window of its first device (the device
//                          read from the file, its keypad view drawn)
//
// The system file lives in a fresh folder under $TMPDIR (or /tmp).
#include <benchmark/benchmark.h>

#include "EventLoopProbe.h"
#include "QtBenchMain.h"
#include "designer/app/DesignerApplication.h"
#include "designer/app/DeviceWindow.h"
#include "designer/app/MainFrame.h"
#include "model/SampleDevices.h"
#include "model/SystemFile.h"
#include "testsupport/TempDir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <memory>
#include <string>

namespace {

using namespace kv;

constexpr int kDevices = 25;

struct Fixture {
    TempDir folder{"kvbench-ui"};
    std::string path = folder.file("house.mza");
    designer::DesignerApplication app{folder.file("registry")};

    Fixture() {
        auto sys = model::SystemFile::create(path);
        for (int i = 0; i < kDevices; ++i)
            sys.addDevice(model::fullyProgrammedMza1(std::uint32_t(i + 1)), "Device " + std::to_string(i));
    }
};

Fixture* fixture = nullptr;

// Opens the system in a fresh main window while the probe runs; returns the
// frame (with the system open) for the caller to carry on.
std::unique_ptr<designer::CMainFrame> openWithProbe(bench::EventLoopProbe& probe, double& openMs) {
    auto frame = std::make_unique<designer::CMainFrame>(fixture->app);
    frame->resize(1280, 800);
    frame->show();
    QEventLoop loop;
    bool ok = false;
    QObject::connect(frame.get(), &designer::CMainFrame::systemOpenFinished, &loop, [&](bool opened) {
        ok = opened;
        loop.quit();
    });
    QElapsedTimer elapsed;
    probe.start();
    elapsed.start();
    if (!frame->beginOpenSystem(QString::fromStdString(fixture->path))) throw std::runtime_error("open refused");
    loop.exec();
    openMs = double(elapsed.nsecsElapsed()) / 1e6;
    probe.stop();
    if (!ok) throw std::runtime_error("open failed");
    return frame;
}

void BM_UiOpenSystem(benchmark::State& state) {
    bench::EventLoopProbe probe;
    double longest = 0, total = 0;
    for (auto _ : state) {
        double openMs = 0;
        auto frame = openWithProbe(probe, openMs);
        longest = std::max(longest, probe.longestGapMs());
        total += openMs;
        state.PauseTiming();
        frame.reset();
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["open_ms"] = total / double(state.iterations());
}
BENCHMARK(BM_UiOpenSystem)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_UiOpenDeviceWindow(benchmark::State& state) {
    bench::EventLoopProbe probe;
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        double openMs = 0;
        auto frame = openWithProbe(probe, openMs);
        state.ResumeTiming();
        probe.start();
        designer::DeviceWindow* window = frame->showDevice(0);
        if (!window) throw std::runtime_error("no device window");
        QCoreApplication::processEvents();  // the first paint of the view
        probe.stop();
        longest = std::max(longest, probe.longestGapMs());
        state.PauseTiming();
        frame.reset();
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = longest;
}
BENCHMARK(BM_UiOpenDeviceWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) { return kv::bench::runQtBenchmarks(argc, argv, fixture); }
