// Building the device image and preparing the transfer of two designs:
//  - the fully programmed MZA1 of the model's samples (every slot with a
//    macro, codes and macros all distinct), which does not fit the banks: its
//    build runs through compiling and deduplicating everything and ends in
//    "All banks full";
//  - a typical design: a few hundred macros over 40 distinct IR codes.
// Each transfer is set beside compressing its receive-back container alone
// with zlib, the part of the work that the archive costs.
#include "compiler/DeviceImage.h"
#include "compiler/ReceiveArchive.h"
#include "compiler/Transfer.h"
#include "model/DeviceStream.h"
#include "model/SampleDevices.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>

namespace {

using namespace kv;
using namespace kv::compiler;

model::DeviceData typicalDesign() {
    model::DeviceData d = model::newDevice(model::kDeviceTypeMZA1);
    std::mt19937 rng(42);
    std::vector<model::CodeObject> codes;
    for (int c = 0; c < 40; ++c)
        codes.push_back(model::necCodeObject(std::uint8_t(c / 10), std::uint8_t(c), "Maker", "TV", "M" + std::to_string(c / 10),
                                             "F" + std::to_string(c)));
    auto irStep = [&] {
        model::MacroStep s(model::kStepLibrary, {0, 0, 0, 0, 0, 0, 0});
        s.code = std::make_unique<model::CodeObject>(codes[rng() % codes.size()]);
        return s;
    };
    int made = 0;
    for (std::size_t g = 0; g < 3; ++g) {
        for (std::uint32_t slot = 1; slot <= 532 && made < 320; slot += 2, ++made) {
            auto m = std::make_unique<model::Macro>();
            const int steps = 1 + int(rng() % 6);
            for (int k = 0; k < steps; ++k) {
                switch (rng() % 4) {
                case 0: m->append(model::MacroStep(model::kStepDelay, {0, std::uint8_t(1 + rng() % 9)})); break;
                case 1: m->append(model::MacroStep(model::kStepInternal, {2, 255, 253, 0x83, 0, 0})); break;
                default: m->append(irStep()); break;
                }
            }
            d.groups[g].find(254, slot)->macro = std::move(m);
        }
    }
    return d;
}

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
