// cmltool commands of the shared desktop services: holding a library open as
// the library editor does (registered in the process registry, answering
// whether the library is open here) and asking whether a library is in use.
#include "LibraryAccess.h"
#include "desktop/ProcessRegistry.h"
#include "tools/Args.h"
#include "tools/Command.h"

#include "irstore/irstore.h"

#include <csignal>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>

namespace {

using namespace kv::tools;
using namespace kv::desktop;
using kv::tools::cml::fail;

std::mutex outMutex;

int runHold(Args& a) {
    a.finish(1, 1);
    std::error_code ec;
    std::string path = std::filesystem::absolute(a.pos(0), ec).lexically_normal().string();
    if (ec) path = a.pos(0);

    int error = 0;
    IRLibrary* lib = IROpenLibrary(1, nullptr, path.c_str(), IR_OPEN_READ_WRITE, 0, &error);
    if (!lib)
        throw kv::ircode::LibraryOpenError(
            error == 0 ? kv::ircode::kOpenErrorCannotOpen : error,
            kv::tools::cml::openFailureCause(path, error == 0 ? kv::ircode::kOpenErrorCannotOpen : error, true));
    struct Closer {
        IRLibrary* l;
        ~Closer() { IRCloseLibrary(l); }
    } closer{lib};

    // The signals are taken by sigwait below: block them before the
    // registry's answering thread starts, so that it inherits the mask.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    ProcessRegistry registry;
    QueryHandler answerLibrary = libraryHolderHandler([path] { return std::vector<std::string>{path}; });
    registry.setQueryHandler([&](const RegistryQuery& q) -> std::uint32_t {
        if (q.tag == kQuerySerialUse) {
            std::lock_guard<std::mutex> g(outMutex);
            std::cout << "serial port notice from " << q.sender << std::endl;
            return 1;
        }
        return answerLibrary(q);
    });
    if (!registry.RegisterProcess(kLibraryEditorServices))
        fail(kv::tools::cml::kMsgCannotRegister);
    {
        std::lock_guard<std::mutex> g(outMutex);
        std::cout << "holding " << path << std::endl;
    }
    int sig = 0;
    sigwait(&stop, &sig);
    registry.UnregisterProcess();
    return 0;
}

int runInUse(Args& a) {
    a.finish(1, 1);
    const std::string& path = a.pos(0);
    // A file that cannot be opened at all is not free to use either.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) kv::tools::cml::failWith(*kv::libaccess::openProblem(path, false));
    requireLibraryFree(path);
    // A program outside the registry (or one still exiting) may hold the
    // file's lock: then no writer can open it.
    if (const auto held = kv::libaccess::openProblem(path, true)) kv::tools::cml::failWith(*held);
    std::cout << "free\n";
    return 0;
}

CommandRegistration regHold{{"hold", "LIB",
                             "opens LIB for writing and holds it as the library editor does, answering in-use "
                             "queries, until interrupted",
                             runHold}};
CommandRegistration regInUse{{"inuse", "LIB",
                              "prints \"free\", or fails when LIB is missing or another program has it open",
                              runInUse}};

}  // namespace
