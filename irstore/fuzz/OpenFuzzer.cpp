// Fuzzes everything the engine reads from a library file: the input becomes a
// library (optionally with a journal beside it) that is checked, opened
// read-only and read back in full, then opened read-write (recovering it
// when it asks to) and changed.
//
// Input: if it starts with 'J', byte 1 times 16 is the length of a journal
// that follows; the rest is the library file.
//
// The scratch library lives in $TMPDIR when set, else in /dev/shm (fast,
// but memory until removed), else /tmp; every file the engine may make
// beside it is removed again after each input.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "irstore/irstore.h"

namespace {

std::string tempPath() {
    static std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string base = tmp && *tmp ? tmp : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return base + "/irstore-fuzz-" + std::to_string(getpid()) + ".cml";
    }();
    return path;
}

// The library with its journal and compaction copy.
void removeScratch(const std::string& path) {
    unlink(path.c_str());
    unlink((path + "-journal").c_str());
    unlink((path + "-compact").c_str());
}

struct ScratchGuard {
    std::string path;
    ~ScratchGuard() { removeScratch(path); }
};

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

void readAll(IRLibrary* lib) {
    unsigned char* makers = IRFindAllManufacturers(lib);
    for (unsigned m = 0; m < IRNameListCount(makers); ++m) {
        const char* maker = IRNameListName(makers, m);
        unsigned char* types = IRFindAllTypes(lib, maker);
        for (unsigned t = 0; t < IRNameListCount(types); ++t) {
            const char* type = IRNameListName(types, t);
            unsigned char* models = IRFindAllModels(lib, maker, type);
            for (unsigned i = 0; i < IRNameListCount(models); ++i) {
                const char* model = IRNameListName(models, i);
                IRDoesRemoteRecordExist(lib, maker, type, model);
                unsigned char* r = IRFetchRemoteRecord(lib, maker, type, model);
                if (r) {
                    // The block must hold what its size says: touch every byte.
                    unsigned size = r[0] | (r[1] << 8);
                    volatile unsigned sum = 0;
                    for (unsigned k = 0; k < size; ++k) sum = sum + r[k];
                }
                IRFreeRemoteRecord(r);
            }
            IRFreeModels(models);
        }
        IRFreeTypes(types);
    }
    IRFreeManufacturers(makers);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = tempPath(), journal = path + "-journal";
    removeScratch(path);
    const ScratchGuard guard{path};
    if (size >= 2 && data[0] == 'J') {
        size_t n = std::min<size_t>(size_t(data[1]) * 16, size - 2);
        writeFile(journal, data + 2, n);
        data += 2 + n;
        size -= 2 + n;
    }
    writeFile(path, data, size);

    IRLibraryHeaderInfo info;
    IRReadLibraryHeader(path.c_str(), &info);
    IRCheckLibraryFile(path.c_str(), nullptr, nullptr);

    int error = 0;
    if (IRLibrary* lib = IROpenLibrary(1, nullptr, path.c_str(), IR_OPEN_READ_ONLY, 0, &error)) {
        readAll(lib);
        IRCloseLibrary(lib);
    }
    if (IRLibrary* lib = IROpenLibrary(1, nullptr, path.c_str(), IR_OPEN_READ_WRITE, 1, &error)) {
        readAll(lib);
        unsigned char* makers = IRFindAllManufacturers(lib);
        if (IRNameListCount(makers) > 0) {
            const char* maker = IRNameListName(makers, 0);
            unsigned char* types = IRFindAllTypes(lib, maker);
            if (IRNameListCount(types) > 0) {
                unsigned char* models = IRFindAllModels(lib, maker, IRNameListName(types, 0));
                if (IRNameListCount(models) > 0) {
                    unsigned char* r = IRFetchRemoteRecord(lib, maker, IRNameListName(types, 0), IRNameListName(models, 0));
                    if (r) {
                        IRSetExtraSpaceAmount(lib, 0);
                        IRWriteRemoteRecordSized(lib, r, r[0] | (r[1] << 8));
                    }
                    IRFreeRemoteRecord(r);
                    IRDeleteRemoteRecord(lib, maker, IRNameListName(types, 0), IRNameListName(models, 0));
                }
                IRFreeModels(models);
            }
            IRFreeTypes(types);
        }
        IRFreeManufacturers(makers);
        std::vector<unsigned char> remote(67 + 40 + 6, 0);
        remote[2] = 1;
        remote[4] = 'F';
        remote[25] = 'Z';
        remote[46] = 'Q';
        remote[67] = 1;
        remote[67 + 3] = 6;
        IRWriteRemoteRecordSized(lib, remote.data(), remote.size());
        IRCompactLibrary(lib);
        IRCloseLibrary(lib);
        IRCheckLibraryFile(path.c_str(), nullptr, nullptr);
    }
    return 0;
}
