// How long the library editor's interface thread stalls while it opens the
// 10 000-remote library (100 manufacturers, 10 types each, 10 models each,
// 30 functions a remote) until its window shows the remote tree, with the
// time the whole open takes: the longest gap of an event-loop probe on the
// interface thread.
//
//   BM_CodewellOpenLibrary  File > Open of the library, the window with its
//                           tree painted
//   BM_CodewellLoadRemote   then a click on one remote: its functions in
//                           the code list, the first one's waveform
//
// The library lives on /dev/shm when there is one (its 10 000 writes would
// be dominated by syncs on a disk), else in $TMPDIR.
#include <benchmark/benchmark.h>

#include "EventLoopProbe.h"
#include "QtBenchMain.h"
#include "codewell/app/CodewellApplication.h"
#include "codewell/app/LibraryWindow.h"
#include "codewell/app/MainFrame.h"
#include "codewell/views/RemoteTreeView.h"
#include "ircode/HexText.h"
#include "ircode/Library.h"
#include "testsupport/TempDir.h"

#include <QApplication>
#include <QElapsedTimer>

#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace kv;

constexpr int kMakers = 100, kTypes = 10, kModels = 10, kFunctions = 30;

struct Fixture {
    TempDir folder{"kvbench-codewell"};
    std::string path;
    codewell::CodewellApplication app{folder.file("registry")};

    Fixture() {
        const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : folder.path();
        path = dir + "/kvbench-codewell-" + std::to_string(getpid()) + ".cml";
        if (!ircode::Library::create(path, 2)) throw std::runtime_error("cannot create the library");
        ircode::Library lib(path, ircode::kOpenReadWrite, false);
        // One NEC-like code for every function; the names differ.
        const ircode::FunctionBlock code = ircode::readHexText(
            "0000 006D 0022 0002 0157 00AC 0015 0016 0015 0016 0015 0041 0015 0016 0015 0016 0015 0016 "
            "0015 0016 0015 0016 0015 0041 0015 0041 0015 0016 0015 0041 0015 0041 0015 0041 0015 0041 "
            "0015 0041 0015 0016 0015 0016 0015 0016 0015 0041 0015 0016 0015 0016 0015 0016 0015 0016 "
            "0015 0041 0015 0041 0015 0041 0015 0016 0015 0041 0015 0041 0015 0041 0015 0041 0015 0689 "
            "0157 0056 0015 0E94");
        for (int m = 0; m < kMakers; ++m)
            for (int t = 0; t < kTypes; ++t)
                for (int j = 0; j < kModels; ++j) {
                    ircode::RemoteRecord r;
                    r.manufacturer = "Maker " + std::to_string(m);
                    r.type = "Type " + std::to_string(t);
                    r.model = "Model " + std::to_string(t) + "-" + std::to_string(j);
                    for (int f = 0; f < kFunctions; ++f) {
                        ircode::FunctionBlock fn = code;
                        fn.name = "Function " + std::to_string(f);
                        r.functions.push_back(std::move(fn));
                    }
                    if (!lib.write(r)) throw std::runtime_error("cannot write a remote");
                }
    }
    ~Fixture() { ::unlink(path.c_str()); }
};

Fixture* fixture = nullptr;

// Opens the library in a fresh main window while the probe runs, until the
// window has been painted once.
std::unique_ptr<codewell::CMainFrame> openWithProbe(bench::EventLoopProbe& probe, double& openMs) {
    auto frame = std::make_unique<codewell::CMainFrame>(fixture->app);
    frame->resize(1280, 800);
    frame->show();
    QCoreApplication::processEvents();
    QElapsedTimer elapsed;
    probe.start();
    elapsed.start();
    codewell::LibraryWindow* window = frame->openLibrary(QString::fromStdString(fixture->path));
    if (!window) throw std::runtime_error("open failed");
    QCoreApplication::processEvents();  // the window and its tree painted
    openMs = double(elapsed.nsecsElapsed()) / 1e6;
    probe.stop();
    return frame;
}

void closeFrame(std::unique_ptr<codewell::CMainFrame>& frame) {
    frame->closeAllLibraries();
    frame.reset();
    QCoreApplication::processEvents();
}

void BM_CodewellOpenLibrary(benchmark::State& state) {
    bench::EventLoopProbe probe;
    double longest = 0, total = 0;
    for (auto _ : state) {
        double openMs = 0;
        auto frame = openWithProbe(probe, openMs);
        longest = std::max(longest, probe.longestGapMs());
        total += openMs;
        state.PauseTiming();
        closeFrame(frame);
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["open_ms"] = total / double(state.iterations());
}
BENCHMARK(BM_CodewellOpenLibrary)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_CodewellLoadRemote(benchmark::State& state) {
    bench::EventLoopProbe probe;
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        double openMs = 0;
        auto frame = openWithProbe(probe, openMs);
        codewell::LibraryWindow* window = frame->activeLibraryWindow();
        state.ResumeTiming();
        probe.start();
        if (!window || !window->tree()->selectRemote({"Maker 57", "Type 3", "Model 3-7"}))
            throw std::runtime_error("remote not loaded");
        QCoreApplication::processEvents();
        probe.stop();
        longest = std::max(longest, probe.longestGapMs());
        state.PauseTiming();
        closeFrame(frame);
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = longest;
}
BENCHMARK(BM_CodewellLoadRemote)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) { return kv::bench::runQtBenchmarks(argc, argv, fixture); }
