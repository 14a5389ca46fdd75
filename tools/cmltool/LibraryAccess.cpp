#include "LibraryAccess.h"

#include "base/Cp1252.h"
#include "base/MessageError.h"
#include "desktop/ProcessRegistry.h"
#include "ircode/Messages.h"
#include "irstore/irstore.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace kv::tools::cml {

void fail(const std::string& text) { throw MessageError(0, text); }

void failWithCause(const MessageError& e, const std::string& cause) {
    if (cause.empty()) throw MessageError(e.id(), e.what());
    try {
        throw std::runtime_error(cause);
    } catch (...) {
        std::throw_with_nested(MessageError(e.id(), e.what()));
    }
}

int guarded(Args& a, int (*body)(Args&)) {
    try {
        return body(a);
    } catch (const MessageError& e) {
        try {
            std::rethrow_if_nested(e);
        } catch (const std::exception& cause) {
            std::cerr << "cmltool: ";
            if (e.id() != 0) std::cerr << "[" << e.id() << "] ";
            std::cerr << e.what() << "\ncmltool: " << cause.what() << "\n";
            return 1;
        }
        throw;
    }
}

namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string systemReason(int error) { return std::strerror(error); }

// A file descriptor closed on every path out.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// "X is open in another program", with the process holding it where it shows.
std::string heldText(const std::string& path) {
    const long pid = lockHolder(path);
    return path + " is open in another program" + (pid > 0 ? " (process " + std::to_string(pid) + ")" : "");
}

// Whether another open file holds a lock on the file that conflicts with
// reading (a writer's) or, for writing, with any lock at all.
bool lockedElsewhere(int fd, bool forWriting) {
    int r;
    do {
        r = ::flock(fd, (forWriting ? LOCK_EX : LOCK_SH) | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r == 0) {
        ::flock(fd, LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

}  // namespace

long lockHolder(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return 0;
    std::ifstream in("/proc/locks");
    long sameInode = 0;
    for (std::string line; std::getline(in, line);) {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:56789 0 EOF"; lines with
        // "->" are waiters, not holders.
        std::istringstream fields(line);
        std::string number, kind, mode, access, file;
        long pid = 0;
        if (!(fields >> number >> kind) || kind == "->") continue;
        if (!(fields >> mode >> access >> pid >> file) || pid <= 0 || pid == ::getpid()) continue;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(file.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3 || inode != st.st_ino) continue;
        if (major == ::major(st.st_dev) && minor == ::minor(st.st_dev)) return pid;
        // Layered file systems may show another device for the same file.
        if (sameInode == 0) sameInode = pid;
    }
    return sameInode;
}

std::string whyCannotOpen(const std::string& path, bool forWriting) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return "cannot open " + path + ": " + systemReason(errno);
    if (S_ISDIR(st.st_mode)) return "cannot open " + path + ": " + systemReason(EISDIR);
    if (!S_ISREG(st.st_mode)) return "cannot open " + path + ": not a regular file";
    Fd f{::open(path.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK)};
    if (f.fd < 0) return "cannot open " + path + ": " + systemReason(errno);
    if (lockedElsewhere(f.fd, forWriting)) return heldText(path);
    return {};
}

std::string whyCannotCreate(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return "cannot create " + path + ": " + systemReason(EISDIR);
        Fd f{::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK)};
        if (f.fd < 0) return "cannot create " + path + ": " + systemReason(errno);
        if (lockedElsewhere(f.fd, true)) return heldText(path);
    } else if (errno != ENOENT) {
        return "cannot create " + path + ": " + systemReason(errno);
    }
    // The new library is written beside its name and renamed into place.
    const std::string folder = folderOf(path);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return "cannot create " + path + ": " + systemReason(errno);
    return {};
}

std::string whyCannotWrite(const std::string& path) {
    // A change is made safe by a file written beside the library first.
    const std::string folder = folderOf(path);
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return "cannot write in the folder " + folder + " of " + path + ": " + systemReason(errno);
    if (::access(path.c_str(), W_OK) != 0) return "cannot write " + path + ": " + systemReason(errno);
    return {};
}

std::string out(const std::string& stored) { return cp1252::toUtf8(stored); }

std::string nameArg(const std::string& utf8, const char* what) {
    // Exact conversion: a character without a Windows-1252 form would turn
    // into '?' and two different names into one stored name.
    std::string s = cp1252::nameFromUtf8(utf8, std::string(what) + " name");
    if (s.empty()) fail(std::string("Please enter a ") + what + " name.");
    if (!ircode::isValidName(s))
        throw UsageError(std::string(what) + " name \"" + utf8 + "\" is longer than 20 characters");
    return s;
}

std::string functionArg(const std::string& utf8) {
    std::string s = cp1252::nameFromUtf8(utf8, "function name");
    if (s.empty()) throw MessageError(ircode::kMsgNoFunctionName, ircode::messageText(ircode::kMsgNoFunctionName));
    if (!ircode::isValidName(s))
        throw UsageError("function name \"" + utf8 + "\" is longer than 20 characters");
    return s;
}

ircode::RemoteKey keyArgs(const std::string& mfr, const std::string& type, const std::string& model) {
    return {nameArg(mfr, "manufacturer"), nameArg(type, "type"), nameArg(model, "model")};
}

std::string keyText(const ircode::RemoteKey& k) { return out(k.manufacturer) + "\t" + out(k.type) + "\t" + out(k.model); }

WriteOptions writeOptions(Args& a) {
    WriteOptions o;
    o.admin = a.flag("--admin");
    if (auto v = a.option("--extra-space"))
        o.extraSpace = static_cast<std::uint16_t>(parseNumber(*v, "--extra-space", 0, 0xFFFF));
    return o;
}

void beforeWrite(const std::string& lib) { desktop::requireLibraryFree(lib); }

namespace {
int printPrompt(void*, void*, IRPromptKind, IRPromptIcon, const char* title, const char* text) {
    std::cerr << "cmltool: " << title << ": " << text << "\n";
    return 1;
}
}  // namespace

void installPromptHandler() { IRSetPromptHandler(printPrompt, nullptr); }

// The engine's open error codes say little; the file and the system say why.
std::string openFailureCause(const std::string& path, int code, bool forWriting) {
    switch (code) {
    case ircode::kOpenErrorCannotOpen: {
        std::string why = whyCannotOpen(path, forWriting);
        return why.empty() ? "cannot open " + path : why;
    }
    case ircode::kOpenErrorNotSound: {
        IRLibraryHeaderInfo h{};
        const bool read = IRReadLibraryHeader(path.c_str(), &h) == 1;
        if (!read && h.fileSize < IR_LIBRARY_HEADER_SIZE)
            return path + " is not a command library: it holds " + std::to_string(h.fileSize) +
                   " bytes, fewer than a library header";
        if (!read) return "cannot read " + path;
        if (h.magic != IR_LIBRARY_MAGIC) return path + " is not a command library (no library signature)";
        if (h.check != h.computedCheck) return path + " has a damaged library header";
        if (h.openMarker != 0 || h.journalPresent)
            return forWriting ? path + " was not closed properly and could not be recovered"
                              : path + " was not closed properly (cmltool repair recovers it)";
        return path + " is damaged (cmltool check names the faults)";
    }
    case ircode::kOpenErrorWrongKind: return path + " is not an IR command library (--admin writes it anyway)";
    case ircode::kOpenErrorProtected: return path + " is PROTECTED (--admin writes it)";
    default: return {};
    }
}

namespace {

std::unique_ptr<ircode::Library> openLibrary(const std::string& path, std::uint32_t flags, bool permission) {
    installPromptHandler();
    try {
        return std::make_unique<ircode::Library>(path, flags, permission);
    } catch (const ircode::LibraryOpenError& e) {
        failWithCause(e, openFailureCause(path, e.code(), (flags & ircode::kOpenReadWrite) != 0));
    }
}

}  // namespace

std::unique_ptr<ircode::Library> openForReading(const std::string& path) {
    return openLibrary(path, ircode::kOpenReadOnly, false);
}

std::unique_ptr<ircode::Library> openForWriting(const std::string& path, const WriteOptions& o) {
    beforeWrite(path);
    auto lib = openLibrary(path, o.admin ? ircode::kOpenReadWrite : ircode::kOpenReadWrite | ircode::kOpenRequireIrKind,
                    o.admin);
    if (o.extraSpace) lib->setExtraSpace(*o.extraSpace);
    return lib;
}

void writeRemote(ircode::Library& lib, const ircode::RemoteRecord& r) {
    if (!lib.write(r))
        failWithCause(MessageError(0, "writing the remote failed: " + keyText({r.manufacturer, r.type, r.model})),
                      whyCannotWrite(lib.path()));
}

ircode::RemoteRecord fetchExisting(const ircode::Library& lib, const ircode::RemoteKey& key) {
    auto r = lib.fetch(key);
    if (!r) {
        if (lib.exists(key)) fail("remote cannot be read: " + keyText(key));
        fail("no such remote: " + keyText(key));
    }
    return std::move(*r);
}

ircode::RemoteRecord fetchOrNew(const ircode::Library& lib, const ircode::RemoteKey& key) {
    if (lib.exists(key)) return fetchExisting(lib, key);
    ircode::RemoteRecord remote;
    remote.manufacturer = key.manufacturer;
    remote.type = key.type;
    remote.model = key.model;
    return remote;
}

}  // namespace kv::tools::cml
