// The system file with 25 fully programmed MZA1 devices (the most a system
// holds): opening it, reading its devices, and saving, against copying a file
// of the same size and against an independent reader of the format.
//
//   BM_OpenSystem         open the file (lock, parse the compound file's
//                         structure, read the directory and job info)
//   BM_OpenAllDevices     open, then read all 25 devices into DeviceData
//   BM_SaveOneDevice      save one device: its stream, directory, and one
//                         commit (whole new file, fsync, rename, folder fsync)
//   BM_SaveAllDevices     save each of the 25 devices (25 commits)
//   BM_SaveAllOneCommit   save the 25 devices together (one commit), as Save
//                         All Devices does
//   BM_CopyWithCp         run /bin/cp on the file (no sync: what cp does)
//   BM_CopyReadWriteSync  the same bytes read, written to a new file beside
//                         the old, fsync, rename, folder fsync: what a commit
//                         does on disk, without building the file
//
// Side by side, each iteration running both (counters: the two figures and
// their ratio, x = ours / floor):
//   BM_ListToolVsGsf      `mzatool list` against `gsf list` on the same file,
//                         as processes: wall time and peak resident set
//                         (ru_maxrss from wait4)
//   BM_SaveOneVsCp        saving one device against `cp` of the file
//   BM_SaveAllVsSingles   one Save All commit against 25 single saves
//   BM_ToolPeakMemory     peak resident set of `mzatool export-stream` (open,
//                         read one device stream), `mzatool import-stream`
//                         (open, replace one device, commit) and `mzatool
//                         rename` (a commit that copies every device stream),
//                         beside `mzatool list`, `gsf list` and the size of
//                         one device stream
//
// The files live in a fresh folder under $TMPDIR (or /tmp); with
// KV_BENCH_SYSTEM_FILE set, the system is written there instead and kept, to
// run other tools on it.
#include <benchmark/benchmark.h>

#include "model/DeviceStream.h"
#include "model/SampleDevices.h"
#include "model/SystemFile.h"
#include "testsupport/TempDir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace kv::model;

constexpr int kDevices = 25;

std::string systemPath(const kv::TempDir& folder) {
    const char* keep = std::getenv("KV_BENCH_SYSTEM_FILE");
    return keep && *keep ? std::string(keep) : folder.file("system.mza");
}

struct Fixture {
    kv::TempDir folder{"kvbench"};
    std::string path = systemPath(folder);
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

// ---- side by side --------------------------------------------------------------

struct ProcessRun {
    double seconds = 0;
    double maxRssMB = 0;
    bool ok = false;
};

// Runs argv with its output thrown away; wall time and the child's peak
// resident set when `rssFile` is given. The peak is taken by /usr/bin/time,
// which starts the program from its own small process: a program started
// straight from this one would carry this process's peak across its exec
// (ru_maxrss survives exec).
ProcessRun runProcess(const std::vector<std::string>& command, const std::string& rssFile = {}) {
    std::vector<std::string> args;
    if (!rssFile.empty()) args = {"/usr/bin/time", "-f", "%M", "-o", rssFile};
    args.insert(args.end(), command.begin(), command.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ProcessRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return run;
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!rssFile.empty()) {
        double kilobytes = 0;
        std::ifstream(rssFile) >> kilobytes;
        run.maxRssMB = kilobytes / 1024.0;
        run.ok = run.ok && kilobytes > 0;
    }
    return run;
}

template <class F>
double secondsOf(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Ours against the floor, per iteration: "<name>_ms" or "<name>_MB" and the ratio.
void sideBySide(benchmark::State& state, const char* ours, const char* floor, const char* unit, double oursTotal,
                double floorTotal, const char* ratioName) {
    const double n = double(state.iterations());
    const double scale = std::string(unit) == "ms" ? 1000.0 : 1.0;
    state.counters[std::string(ours) + "_" + unit] = oursTotal * scale / n;
    state.counters[std::string(floor) + "_" + unit] = floorTotal * scale / n;
    state.counters[ratioName] = floorTotal > 0 ? oursTotal / floorTotal : 0;
}

constexpr const char* kGsf = "/usr/bin/gsf";

bool haveTools(benchmark::State& state) {
    if (::access(kGsf, X_OK) == 0 && ::access("/usr/bin/time", X_OK) == 0) return true;
    state.SkipWithError("gsf (libgsf-bin) or /usr/bin/time (time) is not installed");
    return false;
}

void BM_ListToolVsGsf(benchmark::State& state) {
    auto& f = fixture();
    if (!haveTools(state)) return;
    const std::string rss = f.folder.file("rss");
    double toolTime = 0, gsfTime = 0, toolRss = 0, gsfRss = 0;
    for (auto _ : state) {
        const ProcessRun tool = runProcess({KV_MZATOOL, "list", f.path}, rss);
        const ProcessRun gsf = runProcess({kGsf, "list", f.path}, rss);
        if (!tool.ok || !gsf.ok) {
            state.SkipWithError("mzatool list or gsf list failed");
            return;
        }
        toolTime += tool.seconds;
        gsfTime += gsf.seconds;
        toolRss = std::max(toolRss, tool.maxRssMB);
        gsfRss = std::max(gsfRss, gsf.maxRssMB);
    }
    sideBySide(state, "tool", "gsf", "ms", toolTime, gsfTime, "time_x");
    state.counters["tool_MB"] = toolRss;
    state.counters["gsf_MB"] = gsfRss;
    state.counters["rss_x"] = toolRss / gsfRss;
}

void copyWithCp(const std::string& from, const std::string& to) {
    if (!runProcess({"/bin/cp", from, to}).ok) throw std::runtime_error("cp failed");
}

void BM_SaveOneVsCp(benchmark::State& state) {
    auto& f = fixture();
    const std::string target = f.folder.file("copy.mza");
    auto sys = SystemFile::open(f.path);
    double saveTime = 0, cpTime = 0;
    int slot = 0;
    for (auto _ : state) {
        saveTime += secondsOf([&] { sys.saveDevice(slot, f.devices[std::size_t(slot)]); });
        cpTime += secondsOf([&] { copyWithCp(f.path, target); });
        slot = (slot + 1) % kDevices;
    }
    fs::remove(target);
    sideBySide(state, "save", "cp", "ms", saveTime, cpTime, "x");
}

// Every device of the benchmark system, for one Save All.
std::vector<SystemFile::SlotDevice> everyDevice(Fixture& f) {
    std::vector<SystemFile::SlotDevice> all;
    for (int i = 0; i < kDevices; ++i) all.push_back({i, &f.devices[std::size_t(i)]});
    return all;
}

void BM_SaveAllVsSingles(benchmark::State& state) {
    auto& f = fixture();
    auto sys = SystemFile::open(f.path);
    const auto all = everyDevice(f);
    double allTime = 0, singlesTime = 0;
    for (auto _ : state) {
        allTime += secondsOf([&] { sys.saveDevices(all); });
        singlesTime += secondsOf([&] {
            for (int i = 0; i < kDevices; ++i) sys.saveDevice(i, f.devices[std::size_t(i)]);
        });
    }
    sideBySide(state, "saveall", "singles", "ms", allTime, singlesTime, "x");
}

void BM_SaveAllOneCommit(benchmark::State& state) {
    auto& f = fixture();
    auto sys = SystemFile::open(f.path);
    const auto all = everyDevice(f);
    for (auto _ : state) sys.saveDevices(all);
    setCounters(state, f.fileSize);
}

void BM_ToolPeakMemory(benchmark::State& state) {
    auto& f = fixture();
    if (!haveTools(state)) return;
    const std::string rss = f.folder.file("rss");
    const std::string stream = f.folder.file("device0.kvs");
    {
        const auto bytes = writeDeviceStream(f.devices[0]);
        std::ofstream(stream, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      std::streamsize(bytes.size()));
    }
    const std::string exported = f.folder.file("exported.kvs");
    double exportRss = 0, importRss = 0, renameRss = 0, listRss = 0, gsfRss = 0;
    int round = 0;
    for (auto _ : state) {
        const ProcessRun exportRun = runProcess({KV_MZATOOL, "export-stream", f.path, "0", "-o", exported}, rss);
        const ProcessRun import = runProcess({KV_MZATOOL, "import-stream", f.path, "0", stream, "--no"}, rss);
        const ProcessRun rename = runProcess({KV_MZATOOL, "rename", f.path, "1", "Device " + std::to_string(round++), "--no"}, rss);
        const ProcessRun list = runProcess({KV_MZATOOL, "list", f.path}, rss);
        const ProcessRun gsf = runProcess({kGsf, "list", f.path}, rss);
        if (!exportRun.ok || !import.ok || !rename.ok || !list.ok || !gsf.ok) {
            state.SkipWithError("a tool failed");
            return;
        }
        exportRss = std::max(exportRss, exportRun.maxRssMB);
        importRss = std::max(importRss, import.maxRssMB);
        renameRss = std::max(renameRss, rename.maxRssMB);
        listRss = std::max(listRss, list.maxRssMB);
        gsfRss = std::max(gsfRss, gsf.maxRssMB);
    }
    fs::remove(stream);
    fs::remove(exported);
    state.counters["export_MB"] = exportRss;
    state.counters["import_MB"] = importRss;
    state.counters["rename_MB"] = renameRss;
    state.counters["list_MB"] = listRss;
    state.counters["gsf_MB"] = gsfRss;
    state.counters["device_MB"] = double(fs::file_size(f.path)) / 1e6 / kDevices;
}

BENCHMARK(BM_ListToolVsGsf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_SaveOneVsCp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_SaveAllVsSingles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ToolPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_OpenSystem)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenAllDevices)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveOneDevice)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveAllDevices)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveAllOneCommit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyWithCp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyReadWriteSync)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
