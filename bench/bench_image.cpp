// Building the device image and preparing the transfer of two designs:
//  - the fully programmed MZA1 of the model's samples (every slot with a
//    macro, codes and macros all distinct), which does not fit the banks: its
//    build runs through compiling and deduplicating everything and ends in
//    "All banks full";
//  - a typical design: a few hundred macros over 40 distinct IR codes.
// Each transfer is set beside compressing its receive-back container alone
// with zlib, the part of the work that the archive costs.
#include "TypicalDesign.h"
#include "compiler/DeviceImage.h"
#include "compiler/ReceiveArchive.h"
#include "compiler/Transfer.h"
#include "model/DeviceStream.h"
#include "model/SampleDevices.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>

namespace {

using kv::bench::typicalDesign;

using namespace kv;
using namespace kv::compiler;

const model::DeviceData& fullDesign() {
    static const model::DeviceData d = model::fullyProgrammedMza1();
    return d;
}
const model::DeviceData& typical() {
    static const model::DeviceData d = typicalDesign();
    return d;
}

void buildImage(benchmark::State& state, const model::DeviceData& d) {
    std::size_t full = 0;
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(BuildImage(d));
        } catch (const BanksFullError&) {
            ++full;
        }
    }
    const ImageTables t = buildImageTables(d);
    state.counters["ir_codes"] = double(t.irCodes.size());
    state.counters["macros"] = double(t.macros.size());
    std::size_t bytes = 0;
    for (const auto& it : t.irCodes) bytes += it.length;
    for (const auto& it : t.macros) bytes += it.length;
    state.counters["item_bytes"] = double(bytes);
    state.counters["banks_full"] = full ? 1 : 0;
}

void prepareTransfer(benchmark::State& state, const model::DeviceData& d) {
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(PrepareTransfer(d, "Benchmark design"));
        } catch (const BanksFullError&) {
        }
    }
    const Bytes archive = buildReceiveArchive(d, "Benchmark design");
    state.counters["archive_bytes"] = double(archive.size());
    state.counters["stream_bytes"] = double(model::writeDeviceStream(d).size());
}

// zlib's one-call compression of the receive-back container alone.
void compressArchive(benchmark::State& state, const model::DeviceData& d) {
    const Bytes stream = model::writeDeviceStream(d);
    Bytes container(13 + 128, 0);
    container.insert(container.end(), stream.begin(), stream.end());
    Bytes out(compressBound(uLong(container.size())));
    for (auto _ : state) {
        uLongf n = uLongf(out.size());
        compress(out.data(), &n, container.data(), uLong(container.size()));
        benchmark::DoNotOptimize(n);
    }
}

void BM_BuildImage_Full(benchmark::State& s) { buildImage(s, fullDesign()); }
void BM_PrepareTransfer_Full(benchmark::State& s) { prepareTransfer(s, fullDesign()); }
void BM_CompressArchiveOnly_Full(benchmark::State& s) { compressArchive(s, fullDesign()); }
void BM_BuildImage_Typical(benchmark::State& s) { buildImage(s, typical()); }
void BM_PrepareTransfer_Typical(benchmark::State& s) { prepareTransfer(s, typical()); }
void BM_CompressArchiveOnly_Typical(benchmark::State& s) { compressArchive(s, typical()); }

BENCHMARK(BM_BuildImage_Full)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareTransfer_Full)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressArchiveOnly_Full)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildImage_Typical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareTransfer_Typical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressArchiveOnly_Typical)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
