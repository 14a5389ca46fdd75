// main() of the benchmarks of the programs' windows: one QApplication on the
// offscreen platform (unless QT_QPA_PLATFORM says otherwise), the benchmark's
// fixture made once inside it and reachable through `fixture` while the
// benchmarks run, and destroyed before the application (widgets first).
//
//   int main(int argc, char** argv) { return kv::bench::runQtBenchmarks(argc, argv, fixture); }
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>

namespace kv::bench {

template <class Fixture>
int runQtBenchmarks(int argc, char** argv, Fixture*& fixture) {
    benchmark::Initialize(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    auto made = std::make_unique<Fixture>();
    fixture = made.get();
    benchmark::RunSpecifiedBenchmarks();
    fixture = nullptr;
    made.reset();
    benchmark::Shutdown();
    return 0;
}

}  // namespace kv::bench
