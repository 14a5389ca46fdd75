// Writing and reading the data stream of a fully programmed MZA1 (every
// button of the three button groups and every extra command carrying a full
// macro of IR codes and other steps), with memcpy of the same number of
// bytes as the yardstick. Copying the device shows what building and freeing
// its objects costs on their own, which every read of it includes.
#include "model/ByteStream.h"
#include "model/DeviceStream.h"
#include "model/SampleDevices.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace kv::model;

const DeviceData& device() {
    static const DeviceData d = fullyProgrammedMza1();
    return d;
}

const std::vector<std::uint8_t>& streamBytes() {
    static const std::vector<std::uint8_t> b = writeDeviceStream(device());
    return b;
}

void BM_WriteStream(benchmark::State& state) {
    const DeviceData& d = device();
    std::size_t size = streamBytes().size();
    for (auto _ : state) {
        MemoryStream out;
        writeDeviceStream(d, out);
        benchmark::DoNotOptimize(out.bytes().data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
    state.counters["stream_bytes"] = double(size);
}
BENCHMARK(BM_WriteStream)->Unit(benchmark::kMillisecond);

void BM_ReadStream(benchmark::State& state) {
    const auto& bytes = streamBytes();
    for (auto _ : state) {
        DeviceData d = readDeviceStream(bytes);
        benchmark::DoNotOptimize(d.groups.size());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(BM_ReadStream)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
    const auto& bytes = streamBytes();
    std::vector<std::uint8_t> dst(bytes.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// The objects a read makes (some 2 800 macros and 30 000 code objects, each
// on the heap), made by copying and then freed, with no stream at all.
void BM_CopyDevice(benchmark::State& state) {
    const DeviceData& d = device();
    for (auto _ : state) {
        DeviceData copy = d;
        benchmark::DoNotOptimize(copy.groups.size());
    }
}
BENCHMARK(BM_CopyDevice)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
