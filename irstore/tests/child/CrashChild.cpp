// Child process of the engine's process tests.
//
//   create PATH            create an empty library
//   hold PATH FLAGS        open with FLAGS, print the error code, keep the
//                          library open until standard input ends
//   churn PATH LOG SEED    write, rewrite, delete and compact remotes at
//                          random until killed, logging every operation
//   script PATH LOG        a fixed run of every kind of change, then close
//   durable PATH TRACE     a fixed run of writes and deletes done in place
//                          (no compaction), then close; the log lines go into
//                          the engine's trace as "L line" records, and a
//                          change that fails is logged "X" and the run goes on
//
// Built against the engine with its fault injectors and trace (File.cpp), so
// that KV_IRSTORE_TEAR_AT=n ends the process in the middle of its n-th write.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>

#include "../ChurnModel.h"
#include "irstore/irstore.h"

namespace {

int logFd = -1;
bool traceLog = false;   // log lines are trace records
bool keepGoing = false;  // a failed write is logged, not fatal

void logLine(const std::string& s) {
    std::string line = (traceLog ? "L " : "") + s + "\n";
    if (::write(logFd, line.data(), line.size()) != ssize_t(line.size()) || ::fdatasync(logFd) != 0) std::_Exit(5);
}

IRLibrary* openRw(const char* path) {
    int err = -1;
    IRLibrary* lib = IROpenLibrary(1, nullptr, path, IR_OPEN_READ_WRITE, 1, &err);
    if (!lib) {
        std::fprintf(stderr, "open failed: %d\n", err);
        std::_Exit(3);
    }
    return lib;
}

void writeRemote(IRLibrary* lib, int id, int version) {
    logLine("I W " + std::to_string(id) + " " + std::to_string(version));
    auto r = irtest::churnRemote(id, version);
    if (!IRWriteRemoteRecordSized(lib, r.data(), r.size())) {
        if (keepGoing) {
            logLine("X");
            return;
        }
        std::fprintf(stderr, "write failed\n");
        std::_Exit(4);
    }
    logLine("W " + std::to_string(id) + " " + std::to_string(version));
}

void deleteRemote(IRLibrary* lib, int id) {
    logLine("I D " + std::to_string(id));
    if (IRDeleteRemoteRecord(lib, irtest::churnManufacturer(id).c_str(), irtest::churnType(id).c_str(),
                             irtest::churnModel(id).c_str()))
        logLine("D " + std::to_string(id));
    else
        logLine("X");
}

void compact(IRLibrary* lib) {
    logLine("I C");
    if (!IRCompactLibrary(lib)) std::_Exit(6);
    logLine("C");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::string mode = argv[1];
    const char* path = argv[2];
    if (mode == "create") return IRCreateLibrary(1, path, 0) ? 0 : 1;
    if (mode == "hold" && argc == 4) {
        int err = -1;
        IRLibrary* lib = IROpenLibrary(1, nullptr, path, std::uint32_t(std::atoi(argv[3])), 0, &err);
        std::printf("%d\n", lib ? 0 : err);
        std::fflush(stdout);
        char c;
        while (::read(0, &c, 1) > 0) {
        }
        IRCloseLibrary(lib);
        return 0;
    }
    if (argc < 4) return 2;
    logFd = ::open(argv[3], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (logFd < 0) return 2;
    if (mode == "churn" && argc == 5) {
        std::mt19937 rng(std::uint32_t(std::strtoul(argv[4], nullptr, 10)));
        int version = int(std::strtoul(argv[4], nullptr, 10) % 100000) * 10000;
        IRLibrary* lib = openRw(path);
        for (;;) {
            int r = int(rng() % 100);
            int id = int(rng() % 40);
            if (r < 55)
                writeRemote(lib, id, ++version);
            else if (r < 85)
                deleteRemote(lib, id);
            else if (r < 88)
                compact(lib);
            else if (r < 95)
                IRSetExtraSpaceAmount(lib, std::uint16_t(rng() % 3 == 0 ? 0 : rng() % 3 == 0 ? 1024 : 24));
            else {
                IRCloseLibrary(lib);
                lib = openRw(path);
            }
        }
    }
    if (mode == "durable") {
        traceLog = keepGoing = true;
        IRLibrary* lib = openRw(path);
        IRSetExtraSpaceAmount(lib, 0);
        writeRemote(lib, 1, 1);   // append
        writeRemote(lib, 2, 1);
        writeRemote(lib, 1, 3);   // grows: moves, old slot freed
        writeRemote(lib, 3, 1);   // reuses the freed slot or appends
        deleteRemote(lib, 2);
        IRSetExtraSpaceAmount(lib, 200);
        writeRemote(lib, 5, 1);
        writeRemote(lib, 5, 2);   // in place within its slack
        writeRemote(lib, 10, 2);  // rewrites a remote the library came with
        IRCloseLibrary(lib);      // writes the index
        return 0;
    }
    if (mode == "script") {
        IRLibrary* lib = openRw(path);
        IRSetExtraSpaceAmount(lib, 0);
        writeRemote(lib, 1, 1);   // append
        writeRemote(lib, 2, 1);
        writeRemote(lib, 3, 2);
        writeRemote(lib, 1, 3);   // grows: moves, old slot freed
        writeRemote(lib, 4, 1);   // reuses a freed slot or appends
        writeRemote(lib, 3, 4);   // in place or moves
        deleteRemote(lib, 2);
        IRSetExtraSpaceAmount(lib, 200);
        writeRemote(lib, 5, 1);
        writeRemote(lib, 5, 2);   // in place within its slack
        compact(lib);
        deleteRemote(lib, 1);
        writeRemote(lib, 6, 1);
        // Two in-place rewrites in a row journal the same layout: the library
        // header, then the slot. The extra space of the second makes its
        // journal 1626 + 1594 bytes, so a tear in the middle of writing it
        // ends exactly between the two regions and leaves the slot region of
        // the previous journal behind, intact but stale.
        IRSetExtraSpaceAmount(lib, 1024);
        writeRemote(lib, 8, 1);   // append
        writeRemote(lib, 8, 2);   // in place
        IRSetExtraSpaceAmount(lib, std::uint16_t(1594 - irtest::usedLength(irtest::churnRemote(8, 3))));
        writeRemote(lib, 8, 3);   // in place
        IRCloseLibrary(lib);      // writes the index
        return 0;
    }
    return 2;
}
