// The learned-code analysis on its worst case and on a typical capture.
//
// Worst case: 532 items (the whole capture with its end marker), a sequence that
// repeats a 2-item block from item 2 up to the very last item, which breaks
// it. Every start and every block length then compares nearly the whole
// tail, no repeat is found and both passes run to the end.
// Typical: a NEC frame and four repeat frames at 38 kHz.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "../capture/tests/CaptureBuilder.h"
#include "capture/LearnedCodeAnalysis.h"

namespace {

using kv::Bytes;
using namespace kv::capture;
using test::operator+;

Bytes worstCase() {
    test::Items items{2000, 3000};
    while (items.size() < 531) {
        items.push_back(1000);
        items.push_back(3000);
    }
    items.resize(531);
    items.push_back(2000);
    return test::rawCapture(items);
}

Bytes necCapture() {
    return test::rawCapture(test::necFrame(0xF708FB04) + test::repeated(test::kNecRepeatFrame, 4));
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

void BM_LearnWorstCase(benchmark::State& state) { run(state, worstCase(), 0, 532); }
void BM_LearnNecCapture(benchmark::State& state) { run(state, necCapture(), 68, 4); }

BENCHMARK(BM_LearnWorstCase)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LearnNecCapture)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
