// The system file with 25 fully programmed MZA1 devices (the most a system
// holds): opening it, reading its devices, and saving, against copying a file
// of the same size.
//
//   BM_OpenSystem         open the file (lock, read, parse the compound file,
//                         directory and job info)
//   BM_OpenAllDevices     open, then read all 25 devices into DeviceData
//   BM_SaveOneDevice      save one device: its stream, directory, and one
//                         commit (whole new file, fsync, rename, folder fsync)
//   BM_SaveAllDevices     save each of the 25 devices (25 commits)
//   BM_CopyWithCp         run /bin/cp on the file (no sync: what cp does)
//   BM_CopyReadWriteSync  the same bytes read, written to a new file beside
//                         the old, fsync, rename, folder fsync: what a commit
//                         does on disk, without building the file
//
// The files live in a fresh folder under $TMPDIR (or /tmp).
#include <benchmark/benchmark.h>

#include "model/DeviceStream.h"
#include "model/SampleDevices.h"
#include "model/SystemFile.h"
#include "testsupport/TempDir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace kv::model;

constexpr int kDevices = 25;

struct Fixture {
    kv::TempDir folder{"kvbench"};
    std::string path = folder.file("system.mza");
    std::vector<DeviceData> devices;
    std::uint64_t fileSize = 0;

    Fixture() {
        auto sys = SystemFile::create(path);
        for (int i = 0; i < kDevices; ++i) {
            devices.push_back(fullyProgrammedMza1(std::uint32_t(i + 1)));
            sys.addDevice(devices.back(), "Device " + std::to_string(i));
        }
        fileSize = fs::file_size(path);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void setCounters(benchmark::State& state, std::uint64_t bytesPerIteration) {
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytesPerIteration));
    state.counters["file_MB"] = double(fixture().fileSize) / 1e6;
}

void BM_OpenSystem(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto sys = SystemFile::open(f.path);
        benchmark::DoNotOptimize(sys.slotCount());
    }
    setCounters(state, f.fileSize);
}

void BM_OpenAllDevices(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto sys = SystemFile::open(f.path);
        for (int i = 0; i < kDevices; ++i) benchmark::DoNotOptimize(sys.openDevice(i).groups.size());
    }
    setCounters(state, f.fileSize);
}

void BM_SaveOneDevice(benchmark::State& state) {
    auto& f = fixture();
    auto sys = SystemFile::open(f.path);
    int slot = 0;
    for (auto _ : state) {
        sys.saveDevice(slot, f.devices[std::size_t(slot)]);
        slot = (slot + 1) % kDevices;
    }
    setCounters(state, f.fileSize);
}

void BM_SaveAllDevices(benchmark::State& state) {
    auto& f = fixture();
    auto sys = SystemFile::open(f.path);
    for (auto _ : state)
        for (int i = 0; i < kDevices; ++i) sys.saveDevice(i, f.devices[std::size_t(i)]);
    setCounters(state, f.fileSize * kDevices);
}

void BM_CopyWithCp(benchmark::State& state) {
    auto& f = fixture();
    std::string target = f.folder.file("copy.mza");
    std::vector<std::string> args = {"/bin/cp", f.path, target};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot run /bin/cp");
            break;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    fs::remove(target);
    setCounters(state, f.fileSize);
}

void BM_CopyReadWriteSync(benchmark::State& state) {
    auto& f = fixture();
    std::string tmp = f.folder.file(".copy.tmp"), target = f.folder.file("copy.mza");
    std::vector<char> buf(f.fileSize);
    for (auto _ : state) {
        int in = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
        std::size_t got = 0;
        while (got < buf.size()) {
            ssize_t n = ::read(in, buf.data() + got, buf.size() - got);
            if (n <= 0) break;
            got += std::size_t(n);
        }
        ::close(in);
        int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        std::size_t put = 0;
        while (put < got) {
            ssize_t n = ::write(out, buf.data() + put, got - put);
            if (n <= 0) break;
            put += std::size_t(n);
        }
        ::fsync(out);
        ::close(out);
        ::rename(tmp.c_str(), target.c_str());
        int dir = ::open(f.folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::fsync(dir);
        ::close(dir);
    }
    fs::remove(target);
    setCounters(state, f.fileSize);
}

BENCHMARK(BM_OpenSystem)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenAllDevices)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveOneDevice)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveAllDevices)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyWithCp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyReadWriteSync)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
