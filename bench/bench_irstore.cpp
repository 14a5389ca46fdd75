// Library engine figures on a library of 10 000 remotes with 30 functions
// each (generated once, codes of 40 to 120 bytes as learned codes have), with
// the two baselines they are judged against: reading the index bytes
// straight from the file and checking every entry's CRC-32 with zlib (for
// open + list) and copying the file with a sync (for compaction).
//
// The library lives in IRSTORE_BENCH_DIR (default: /dev/shm when present, else
// /tmp); set it to a directory on a disk to include the cost of syncing.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "irstore/irstore.h"

#include <zlib.h>

namespace {

constexpr int kMakers = 100, kTypes = 10, kModels = 10, kFunctions = 30;  // 10 000 remotes

std::string makerName(int i) { return "Maker " + std::to_string(i); }
std::string typeName(int i) { return "Type " + std::to_string(i); }
std::string modelName(int i, int j) { return "Model " + std::to_string(i) + "-" + std::to_string(j); }

void putName(std::vector<unsigned char>& b, std::size_t off, const std::string& s) {
    std::memset(&b[off], 0, 21);
    std::memcpy(&b[off], s.data(), std::min<std::size_t>(s.size(), 20));
}

std::vector<unsigned char> remote(int m, int t, int model, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<unsigned char> b(67, 0);
    b[2] = kFunctions;
    putName(b, 4, makerName(m));
    putName(b, 25, typeName(t));
    putName(b, 46, modelName(t, model));
    for (int f = 0; f < kFunctions; ++f) {
        unsigned categories = 2 + rng() % 4, sequence = 34 + rng() % 70;
        unsigned length = 3 * categories + sequence;
        std::size_t at = b.size();
        b.resize(at + 40 + length);
        b[at] = 1;
        b[at + 1] = 2;
        b[at + 3] = std::uint8_t(length);
        b[at + 5] = 0x2C;
        b[at + 6] = 0x65;
        b[at + 7] = std::uint8_t(categories);
        b[at + 8] = std::uint8_t(sequence);
        b[at + 14] = 50;
        putName(b, at + 19, "Function " + std::to_string(f));
        for (unsigned k = 0; k < length; ++k) b[at + 40 + k] = std::uint8_t(rng());
    }
    std::size_t size = b.size();
    b[0] = std::uint8_t(size);
    b[1] = std::uint8_t(size >> 8);
    return b;
}

std::string benchDir() {
    if (const char* d = std::getenv("IRSTORE_BENCH_DIR")) return d;
    return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}

bool copyFile(const std::string& from, const std::string& to, bool sync) {
    int in = open(from.c_str(), O_RDONLY), out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> buf(1 << 20);
    ssize_t n;
    bool ok = in >= 0 && out >= 0;
    while (ok && (n = read(in, buf.data(), buf.size())) > 0) ok = write(out, buf.data(), std::size_t(n)) == n;
    if (ok && sync) ok = fsync(out) == 0;
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    return ok;
}

struct Fixture {
    std::string master, work;
    Fixture() {
        const std::string dir = benchDir();
        // Generated on a memory file system (the syncs of 10 000 writes would
        // dominate the set-up on a disk), then copied where the runs happen.
        std::string gen = (access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm") : dir) + "/irstore-bench-gen-" +
                          std::to_string(getpid()) + ".cml";
        master = dir + "/irstore-bench-master-" + std::to_string(getpid()) + ".cml";
        work = dir + "/irstore-bench-work-" + std::to_string(getpid()) + ".cml";
        if (!IRCreateLibrary(1, gen.c_str(), 0)) std::abort();
        IRLibrary* lib = IROpenLibrary(1, nullptr, gen.c_str(), IR_OPEN_READ_WRITE, 0, nullptr);
        if (!lib) std::abort();
        for (int m = 0; m < kMakers; ++m)
            for (int t = 0; t < kTypes; ++t)
                for (int j = 0; j < kModels; ++j) {
                    auto r = remote(m, t, j, std::uint32_t(m * 1000 + t * 10 + j));
                    if (!IRWriteRemoteRecordSized(lib, r.data(), r.size())) std::abort();
                }
        IRCloseLibrary(lib);
        if (gen != master) {
            if (!copyFile(gen, master, true)) std::abort();
            unlink(gen.c_str());
        }
    }
    ~Fixture() {
        unlink(master.c_str());
        unlink(work.c_str());
    }
    IRLibraryHeaderInfo header() const {
        IRLibraryHeaderInfo h{};
        IRReadLibraryHeader(master.c_str(), &h);
        return h;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_OpenAndListAll(benchmark::State& state) {
    const std::string& path = fixture().master;
    std::size_t models = 0;
    for (auto _ : state) {
        IRLibrary* lib = IROpenLibrary(1, nullptr, path.c_str(), IR_OPEN_READ_ONLY, 0, nullptr);
        unsigned char* makers = IRFindAllManufacturers(lib);
        models = 0;
        for (unsigned m = 0; m < IRNameListCount(makers); ++m) {
            unsigned char* types = IRFindAllTypes(lib, IRNameListName(makers, m));
            for (unsigned t = 0; t < IRNameListCount(types); ++t) {
                unsigned char* list = IRFindAllModels(lib, IRNameListName(makers, m), IRNameListName(types, t));
                models += IRNameListCount(list);
                IRFreeModels(list);
            }
            IRFreeTypes(types);
        }
        IRFreeManufacturers(makers);
        IRCloseLibrary(lib);
    }
    if (models != kMakers * kTypes * kModels) state.SkipWithError("wrong count");
    state.counters["remotes"] = double(models);
}
BENCHMARK(BM_OpenAndListAll)->Unit(benchmark::kMillisecond);

// Baseline: open the file, read its index bytes and check every entry's
// CRC-32 (over the 71 bytes with the check field as 0) with zlib; nothing is
// kept. Opening and listing cannot do less than this.
void BM_BaselineReadIndexBytes(benchmark::State& state) {
    const IRLibraryHeaderInfo h = fixture().header();
    const std::size_t n = std::size_t(h.liveCount) * IR_INDEX_ENTRY_SIZE;
    std::vector<unsigned char> buf(n);
    static const unsigned char zeros[4] = {};
    for (auto _ : state) {
        int fd = open(fixture().master.c_str(), O_RDONLY);
        if (pread(fd, buf.data(), n, h.endOfRecords) != ssize_t(n)) state.SkipWithError("short");
        close(fd);
        std::size_t good = 0;
        for (std::size_t at = 0; at < n; at += IR_INDEX_ENTRY_SIZE) {
            const unsigned char* e = &buf[at];
            uLong crc = crc32(crc32(0L, zeros, 4), e + 4, IR_INDEX_ENTRY_SIZE - 4);
            std::uint32_t stored = std::uint32_t(e[0]) | std::uint32_t(e[1]) << 8 | std::uint32_t(e[2]) << 16 |
                                   std::uint32_t(e[3]) << 24;
            good += crc == stored;
        }
        if (good != h.liveCount) state.SkipWithError("bad entry");
        benchmark::DoNotOptimize(good);
    }
    state.counters["index_bytes"] = double(n);
}
BENCHMARK(BM_BaselineReadIndexBytes)->Unit(benchmark::kMillisecond);

// For comparison only: the same bytes read and checksummed by one zlib call
// over the whole index, which is what a CRC pass costs without the cost of
// starting one for each 71-byte entry.
void BM_ReferenceIndexCrcOnePass(benchmark::State& state) {
    const IRLibraryHeaderInfo h = fixture().header();
    const std::size_t n = std::size_t(h.liveCount) * IR_INDEX_ENTRY_SIZE;
    std::vector<unsigned char> buf(n);
    for (auto _ : state) {
        int fd = open(fixture().master.c_str(), O_RDONLY);
        if (pread(fd, buf.data(), n, h.endOfRecords) != ssize_t(n)) state.SkipWithError("short");
        close(fd);
        benchmark::DoNotOptimize(crc32(0L, buf.data(), uInt(n)));
    }
}
BENCHMARK(BM_ReferenceIndexCrcOnePass)->Unit(benchmark::kMillisecond);

void BM_FetchEveryRemote(benchmark::State& state) {
    IRLibrary* lib = IROpenLibrary(1, nullptr, fixture().master.c_str(), IR_OPEN_READ_ONLY, 0, nullptr);
    for (auto _ : state) {
        for (int m = 0; m < kMakers; ++m)
            for (int t = 0; t < kTypes; ++t)
                for (int j = 0; j < kModels; ++j) {
                    unsigned char* r = IRFetchRemoteRecord(lib, makerName(m).c_str(), typeName(t).c_str(),
                                                           modelName(t, j).c_str());
                    if (!r) state.SkipWithError("missing remote");
                    IRFreeRemoteRecord(r);
                }
    }
    IRCloseLibrary(lib);
    state.counters["file_MB"] = double(fixture().header().fileSize) / 1e6;
}
BENCHMARK(BM_FetchEveryRemote)->Unit(benchmark::kMillisecond);

// 1 000 remotes rewritten with new codes of their old size (in place), then
// closed (which writes the index).
void BM_Rewrite1000(benchmark::State& state) {
    std::vector<std::vector<unsigned char>> next;
    for (int i = 0; i < 1000; ++i) next.push_back(remote(i / 100, (i / 10) % 10, i % 10, std::uint32_t(7777777 + i)));
    for (auto _ : state) {
        state.PauseTiming();
        copyFile(fixture().master, fixture().work, true);
        state.ResumeTiming();
        IRLibrary* lib = IROpenLibrary(1, nullptr, fixture().work.c_str(), IR_OPEN_READ_WRITE, 0, nullptr);
        for (const auto& r : next)
            if (!IRWriteRemoteRecordSized(lib, r.data(), r.size())) state.SkipWithError("write failed");
        IRCloseLibrary(lib);
    }
}
BENCHMARK(BM_Rewrite1000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Baseline for compaction: copy the whole file and sync the copy.
void BM_BaselineCopyFile(benchmark::State& state) {
    for (auto _ : state) copyFile(fixture().master, fixture().work, true);
    state.counters["file_MB"] = double(fixture().header().fileSize) / 1e6;
}
BENCHMARK(BM_BaselineCopyFile)->Unit(benchmark::kMillisecond);

// Compaction of the library after 200 of its remotes were deleted (spread
// over the file).
void BM_Compact(benchmark::State& state) {
    const std::string prepared = fixture().master + "-deleted";
    {
        copyFile(fixture().master, prepared, true);
        IRLibrary* lib = IROpenLibrary(1, nullptr, prepared.c_str(), IR_OPEN_READ_WRITE, 0, nullptr);
        for (int i = 0; i < 200; ++i) {
            int k = i * 50;
            IRDeleteRemoteRecord(lib, makerName(k / 100).c_str(), typeName((k / 10) % 10).c_str(),
                                 modelName((k / 10) % 10, k % 10).c_str());
        }
        IRCloseLibrary(lib);
    }
    for (auto _ : state) {
        state.PauseTiming();
        copyFile(prepared, fixture().work, true);
        IRLibrary* lib = IROpenLibrary(1, nullptr, fixture().work.c_str(), IR_OPEN_READ_WRITE, 0, nullptr);
        state.ResumeTiming();
        if (!IRCompactLibrary(lib)) state.SkipWithError("compaction failed");
        state.PauseTiming();
        IRCloseLibrary(lib);
        state.ResumeTiming();
    }
    unlink(prepared.c_str());
}
BENCHMARK(BM_Compact)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
