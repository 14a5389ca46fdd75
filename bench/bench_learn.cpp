// The learned-code analysis on its worst case and on a typical capture.
//
// Worst case: 533 items (the whole capture, no end marker), a sequence that
// repeats a 2-item block from item 2 up to the very last item, which breaks
// it. Every start and every block length then compares nearly the whole
// tail, no repeat is found and both passes run to the end.
// Typical: a NEC frame and four repeat frames at 38 kHz.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "capture/LearnedCodeAnalysis.h"

namespace {

using kv::Bytes;
using namespace kv::capture;

Bytes raw(const std::vector<std::uint32_t>& items, bool endMarker) {
    Bytes b;
    for (auto v : items) b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16)});
    if (endMarker) b.insert(b.end(), {0xFF, 0xFF, 0xFF, 0x00});
    b.resize(kRawCaptureSize, 0);
    return b;
}

Bytes worstCase() {
    std::vector<std::uint32_t> items{2000, 3000};
    while (items.size() < 532) {
        items.push_back(1000);
        items.push_back(3000);
    }
    items.resize(532);
    items.push_back(2000);
    return raw(items, false);
}

Bytes necCapture() {
    std::vector<std::uint32_t> items{18000, 9000};
    const std::uint32_t data = 0xF708FB04;
    for (int k = 0; k < 32; ++k) {
        items.push_back(1120);
        items.push_back((data >> k) & 1 ? 3380 : 1120);
    }
    items.push_back(1120);
    items.push_back(80000);
    for (int r = 0; r < 4; ++r) items.insert(items.end(), {18000, 4500, 1120, 192000});
    return raw(items, true);
}

void run(benchmark::State& state, const Bytes& capture, int wantRepeatStart, int wantLength) {
    for (auto _ : state) {
        LearnResult r = analyseCapture(capture, 26315);
        benchmark::DoNotOptimize(r);
    }
    // Guard against measuring something other than the intended case.
    const LearnResult r = analyseCapture(capture, 26315);
    if (!r.ok() || r.code.repeat_start != wantRepeatStart || r.code.repeat_length != wantLength)
        state.SkipWithError("the capture did not give the expected result");
}

void BM_LearnWorstCase(benchmark::State& state) { run(state, worstCase(), 0, 533); }
void BM_LearnNecCapture(benchmark::State& state) { run(state, necCapture(), 68, 4); }

BENCHMARK(BM_LearnWorstCase)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LearnNecCapture)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
