// Plays another program of the suite for the desktop tests.
//
//   register SERVICES [LIBRARY]   registers (shared names from the
//       environment), prints "slot N", answers library queries with 0 for
//       LIBRARY and reports serial notices as "notice from W"; then reads
//       commands on standard input ("isfree PATH", "announce") until it ends,
//       and unregisters.
//   isfree PATH                   asks unregistered; prints "free" or "in use".
//   lock                          holds the registry's access lock, prints
//       "locked", and keeps it until standard input ends.
//   write-settings FILE KEY NAME COUNT   writes COUNT DWORD values NAME-i
//       under KEY; exit 1 when a write failed.
#include "../../src/FileLock.h"
#include "desktop/ProcessRegistry.h"
#include "desktop/SettingsStore.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>

using namespace kv::desktop;

namespace {

std::mutex outMutex;

void say(const std::string& line) {
    std::lock_guard<std::mutex> g(outMutex);
    std::cout << line << std::endl;
}

int doRegister(std::uint32_t services, const std::string& library) {
    ProcessRegistry reg;
    reg.setQueryHandler([&](const RegistryQuery& q) -> std::uint32_t {
        if (q.tag == kQuerySerialUse) {
            say("notice from " + std::to_string(q.sender));
            return 1;
        }
        if (q.tag == kQueryLibraryFree) return !library.empty() && sameLibraryPath(library, q.text()) ? 0 : 1;
        return 1;
    });
    if (!reg.RegisterProcess(services)) {
        say("failed");
        return 1;
    }
    say("slot " + std::to_string(reg.slot()));
    for (std::string line; std::getline(std::cin, line);) {
        if (line.rfind("isfree ", 0) == 0) say(reg.IsLibraryFree(line.substr(7)) ? "free" : "in use");
        else if (line == "announce") say("announced " + std::to_string(reg.AnnounceSerialUse()));
    }
    reg.UnregisterProcess();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "register" && argc >= 3)
        return doRegister(std::uint32_t(std::stoul(argv[2])), argc > 3 ? argv[3] : "");
    if (cmd == "isfree" && argc == 3) {
        ProcessRegistry reg;
        say(reg.IsLibraryFree(argv[2]) ? "free" : "in use");
        return 0;
    }
    if (cmd == "lock") {
        RegistryConfig cfg = RegistryConfig::fromEnvironment();
        std::filesystem::create_directories(cfg.runtimeDir);
        FileLock lock(cfg.lockPath().string());
        if (!lock.acquire(std::chrono::milliseconds(5000))) return 1;
        say("locked");
        for (std::string line; std::getline(std::cin, line);) {
        }
        return 0;
    }
    if (cmd == "write-settings" && argc == 6) {
        SettingsStore store(argv[2]);
        int count = std::stoi(argv[5]);
        int failures = 0;
        for (int i = 0; i < count; ++i)
            if (!store.write(argv[3], std::string(argv[4]) + "-" + std::to_string(i), std::uint32_t(i))) ++failures;
        return failures ? 1 : 0;
    }
    std::cerr << "usage: desktop_test_helper register|isfree|lock|write-settings ...\n";
    return 2;
}
