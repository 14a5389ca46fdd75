#include "desktop/ProcessRegistry.h"

#include "FileLock.h"
#include "base/Bytes.h"
#include "base/Cp1252.h"
#include "base/MessageError.h"
#include "desktop/Messages.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace kv::desktop {
namespace {

constexpr std::uint32_t kMaxPayload = 65536;
// How long the answering side waits for the rest of a request that has
// started to arrive.
constexpr int kRequestTimeoutMs = 2000;

// Set on the answering thread: a broadcast from there would wait for the
// lock its asker holds.
thread_local bool tAnswering = false;

std::string envOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Creates the runtime directory (private to the user) or checks that an
// existing one is a real directory of ours: lock files and sockets in a
// directory someone else controls could be swapped under us.
bool ensureRuntimeDir(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

bool readFull(int fd, void* buf, std::size_t n) {
    auto* p = static_cast<std::uint8_t*>(buf);
    while (n > 0) {
        ssize_t r = ::recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= std::size_t(r);
    }
    return true;
}

bool sendFull(int fd, const void* buf, std::size_t n) {
    auto* p = static_cast<const std::uint8_t*>(buf);
    while (n > 0) {
        ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= std::size_t(r);
    }
    return true;
}

void setTimeouts(int fd, std::chrono::milliseconds t) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(t.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((t.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool fillAddress(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string& s = path.native();
    if (s.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return true;
}

enum class Connection { Refused, Busy, Connected };

// Connects to a program's socket. The time-out is set before connecting: a
// connect to a socket whose backlog is full (its program is stopped, or stuck
// in an answer) would otherwise block for ever, with the access lock held.
// Busy: somebody listens there but did not take the connection in time.
Connection connectTo(const std::filesystem::path& path, std::chrono::milliseconds timeout, int& fdOut) {
    sockaddr_un addr{};
    if (!fillAddress(path, addr)) return Connection::Refused;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Connection::Refused;
    setTimeouts(fd, timeout);
    int rc;
    do rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        bool busy = errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS;
        ::close(fd);
        return busy ? Connection::Busy : Connection::Refused;
    }
    fdOut = fd;
    return Connection::Connected;
}

bool socketAccepts(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
    int fd = -1;
    Connection c = connectTo(path, timeout, fd);
    if (fd >= 0) ::close(fd);
    return c != Connection::Refused;
}

enum class Delivery { NoWindow, Answered, NoAnswer };

// Sends one query and waits for its answer. NoWindow: nobody listens on the
// socket (the program has gone) or it went away before answering.
Delivery sendQuery(const RegistryConfig& cfg, std::uint32_t window, std::uint32_t tag, std::uint32_t sender,
                   const std::string& payload, std::uint32_t& answer) {
    int fd = -1;
    switch (connectTo(cfg.socketPath(window), cfg.patience, fd)) {
    case Connection::Refused:
        return Delivery::NoWindow;
    case Connection::Busy:
        return Delivery::NoAnswer;
    case Connection::Connected:
        break;
    }
    std::vector<std::uint8_t> request(12 + payload.size());
    putLE32(request.data(), tag);
    putLE32(request.data() + 4, sender);
    putLE32(request.data() + 8, std::uint32_t(payload.size()));
    std::memcpy(request.data() + 12, payload.data(), payload.size());
    Delivery result = Delivery::NoWindow;
    if (sendFull(fd, request.data(), request.size())) {
        std::uint8_t reply[4];
        std::size_t got = 0;
        while (got < 4) {
            ssize_t r = ::recv(fd, reply + got, 4 - got, 0);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                result = Delivery::NoAnswer;
                break;
            }
            if (r <= 0) break;
            got += std::size_t(r);
        }
        if (got == 4) {
            answer = getLE32(reply);
            result = Delivery::Answered;
        }
    }
    ::close(fd);
    return result;
}

RegistrySlot slotAt(const std::uint8_t* table, int i) {
    return {getLE32(table + i * 8), getLE32(table + i * 8 + 4)};
}

void putSlot(std::uint8_t* table, int i, RegistrySlot s) {
    putLE32(table + i * 8, s.window);
    putLE32(table + i * 8 + 4, s.services);
}

// Maps an existing table; nullptr when there is none or it is not a table.
std::uint8_t* mapExisting(const RegistryConfig& cfg, int& fdOut, int prot) {
    int fd = ::shm_open(cfg.sharedMemoryName().c_str(), (prot & PROT_WRITE) ? O_RDWR : O_RDONLY, 0600);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size != off_t(kRegistryTableSize)) {
        ::close(fd);
        errno = EINVAL;  // there is an object, but it is no table
        return nullptr;
    }
    void* p = ::mmap(nullptr, kRegistryTableSize, prot, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    fdOut = fd;
    return static_cast<std::uint8_t*>(p);
}

std::uint8_t* createZeroed(const RegistryConfig& cfg, int& fdOut) {
    ::shm_unlink(cfg.sharedMemoryName().c_str());
    int fd = ::shm_open(cfg.sharedMemoryName().c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return nullptr;
    if (::ftruncate(fd, off_t(kRegistryTableSize)) != 0) {
        ::close(fd);
        ::shm_unlink(cfg.sharedMemoryName().c_str());
        return nullptr;
    }
    void* p = ::mmap(nullptr, kRegistryTableSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        ::close(fd);
        ::shm_unlink(cfg.sharedMemoryName().c_str());
        return nullptr;
    }
    std::memset(p, 0, kRegistryTableSize);
    fdOut = fd;
    return static_cast<std::uint8_t*>(p);
}

}  // namespace

// --- configuration -----------------------------------------------------------

RegistryConfig RegistryConfig::fromEnvironment() {
    RegistryConfig c;
    c.prefix = envOrEmpty("KORVANE_SHM_PREFIX");
    if (c.prefix.empty()) c.prefix = "korvane." + std::to_string(::getuid()) + ".";
    std::string dir = envOrEmpty("KORVANE_RUNTIME_DIR");
    if (dir.empty()) {
        std::string xdg = envOrEmpty("XDG_RUNTIME_DIR");
        dir = !xdg.empty() ? xdg + "/korvane" : "/tmp/korvane-" + std::to_string(::getuid());
    }
    c.runtimeDir = dir;
    return c;
}

std::string RegistryConfig::sharedMemoryName() const { return "/" + prefix + "KVOProcessHandles"; }
std::filesystem::path RegistryConfig::lockPath() const { return runtimeDir / (prefix + "KVOSharedMemoryAccessLock"); }
std::filesystem::path RegistryConfig::usersPath() const { return runtimeDir / (prefix + "KVOProcessHandles.users"); }
std::filesystem::path RegistryConfig::socketPath(std::uint32_t window) const {
    return runtimeDir / (prefix + "w" + std::to_string(window) + ".sock");
}

std::string RegistryQuery::text() const { return payload.substr(0, payload.find('\0')); }

// --- the registry ------------------------------------------------------------

struct ProcessRegistry::Impl {
    const RegistryConfig& cfg;
    explicit Impl(const RegistryConfig& c) : cfg(c) {}

    std::mutex handlerMutex;
    QueryHandler handler;

    // Registration state, against concurrent calls in one process. The three
    // values the accessors return are atomic and read without the mutex: a
    // query handler may call the accessors, and UnregisterProcess holds the
    // mutex while it waits for the answering thread to end.
    std::mutex stateMutex;
    std::atomic<bool> registered{false};
    std::atomic<std::uint32_t> window{0};
    std::atomic<int> slot{-1};
    int shmFd = -1;
    std::uint8_t* view = nullptr;
    int usersFd = -1;

    int listenFd = -1;
    int wakeFd[2] = {-1, -1};
    std::thread server;

    bool startServer();
    void stopServer();
    void serve();
    void answer(int fd);
    void releaseTable();
    std::uint32_t broadcast(std::uint32_t tag, std::uint32_t serviceBit, const std::string& payload, bool stopAtZero);

    // Threads of the asynchronous questions; finished ones are joined when
    // the next one starts, the rest when the registry goes.
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::mutex workersMutex;
    std::vector<Worker> workers;
    void startWorker(std::function<void()> job);
    void joinWorkers();
};

void ProcessRegistry::Impl::startWorker(std::function<void()> job) {
    std::lock_guard<std::mutex> g(workersMutex);
    for (auto it = workers.begin(); it != workers.end();) {
        if (it->finished->load()) {
            it->thread.join();
            it = workers.erase(it);
        } else {
            ++it;
        }
    }
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // A question asked from inside an answer stays one on the worker too.
    const bool answering = tAnswering;
    std::thread t([job = std::move(job), finished, answering] {
        tAnswering = answering;
        job();
        finished->store(true);
    });
    workers.push_back({std::move(t), std::move(finished)});
}

void ProcessRegistry::Impl::joinWorkers() {
    // A `done` may ask again while the others are joined.
    for (;;) {
        std::vector<Worker> all;
        {
            std::lock_guard<std::mutex> g(workersMutex);
            all.swap(workers);
        }
        if (all.empty()) return;
        for (auto& w : all) w.thread.join();
    }
}

bool ProcessRegistry::Impl::startServer() {
    std::filesystem::path path = cfg.socketPath(window);
    sockaddr_un addr{};
    if (!fillAddress(path, addr)) return false;
    // A socket file left by a program that died is removed; one that still
    // accepts connections belongs to a live registrant with the same window.
    if (socketAccepts(path, cfg.patience)) return false;
    ::unlink(path.c_str());
    listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0) return false;
    if (::bind(listenFd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd, 16) != 0 ||
        ::pipe2(wakeFd, O_CLOEXEC) != 0) {
        ::close(listenFd);
        listenFd = -1;
        ::unlink(path.c_str());
        return false;
    }
    server = std::thread([this] { serve(); });
    return true;
}

void ProcessRegistry::Impl::stopServer() {
    if (listenFd < 0) return;
    char b = 1;
    while (::write(wakeFd[1], &b, 1) < 0 && errno == EINTR) {
    }
    if (server.joinable()) server.join();
    ::close(listenFd);
    ::close(wakeFd[0]);
    ::close(wakeFd[1]);
    listenFd = wakeFd[0] = wakeFd[1] = -1;
    ::unlink(cfg.socketPath(window).c_str());
}

void ProcessRegistry::Impl::serve() {
    tAnswering = true;
    for (;;) {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors or memory: the connection stays queued, so
            // wait a little instead of spinning on it.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                ::poll(nullptr, 0, 50);
            continue;
        }
        answer(fd);
        ::close(fd);
    }
}

void ProcessRegistry::Impl::answer(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) return;
    setTimeouts(fd, std::chrono::milliseconds(kRequestTimeoutMs));
    std::uint8_t head[12];
    if (!readFull(fd, head, sizeof head)) return;
    RegistryQuery q;
    q.tag = getLE32(head);
    q.sender = getLE32(head + 4);
    std::uint32_t length = getLE32(head + 8);
    if (length > kMaxPayload) return;
    q.payload.resize(length);
    if (length && !readFull(fd, q.payload.data(), length)) return;
    QueryHandler h;
    {
        std::lock_guard<std::mutex> g(handlerMutex);
        h = handler;
    }
    std::uint32_t result = 0;
    try {
        if (h) result = h(q);
        else result = 1;
    } catch (...) {
        result = 0;  // cannot tell: the safe answer to "is it free?" is no
    }
    std::uint8_t reply[4];
    putLE32(reply, result);
    sendFull(fd, reply, sizeof reply);
}

void ProcessRegistry::Impl::releaseTable() {
    if (view) ::munmap(view, kRegistryTableSize);
    if (shmFd >= 0) ::close(shmFd);
    view = nullptr;
    shmFd = -1;
}

std::uint32_t ProcessRegistry::Impl::broadcast(std::uint32_t tag, std::uint32_t serviceBit, const std::string& payload,
                                               bool stopAtZero) {
    if (tAnswering) return 0;
    if (!ensureRuntimeDir(cfg.runtimeDir)) return 0;
    std::array<std::uint8_t, kRegistryTableSize> table{};
    std::uint32_t own = 0;
    // The state mutex before the access lock, as in RegisterProcess and
    // UnregisterProcess: the other order lets a broadcast hold the access
    // lock while it waits for a registration that waits for the access lock.
    // The mutex is let go before the queries are sent.
    std::unique_lock<std::mutex> state(stateMutex);
    FileLock lock(cfg.lockPath().string());
    if (!lock.acquire(cfg.patience)) return 0;
    {
        if (view) {
            std::memcpy(table.data(), view, table.size());
            own = window;
        } else {
            int fd = -1;
            std::uint8_t* p = mapExisting(cfg, fd, PROT_READ);
            if (!p) return 1;  // no table: nobody is registered
            std::memcpy(table.data(), p, table.size());
            ::munmap(p, kRegistryTableSize);
            ::close(fd);
        }
    }
    state.unlock();
    std::uint32_t last = 1;
    for (int i = 0; i < kRegistrySlots; ++i) {
        RegistrySlot s = slotAt(table.data(), i);
        if (s.window == 0 || s.window == own || !(s.services & serviceBit)) continue;
        std::uint32_t answer = 0;
        switch (sendQuery(cfg, s.window, tag, own, payload, answer)) {
        case Delivery::NoWindow:
            continue;  // a stale slot of a program that has gone
        case Delivery::NoAnswer:
            last = 0;  // alive but silent: it may hold what we ask about
            break;
        case Delivery::Answered:
            last = answer;
            break;
        }
        if (stopAtZero && last == 0) break;
    }
    return last;
}

ProcessRegistry::ProcessRegistry(RegistryConfig config) : config_(std::move(config)), impl_(new Impl(config_)) {}

ProcessRegistry::~ProcessRegistry() {
    impl_->joinWorkers();
    UnregisterProcess();
}

void ProcessRegistry::setQueryHandler(QueryHandler handler) {
    std::lock_guard<std::mutex> g(impl_->handlerMutex);
    impl_->handler = std::move(handler);
}

bool ProcessRegistry::RegisterProcess(std::uint32_t services) {
    return RegisterProcess(static_cast<std::uint32_t>(::getpid()), services);
}

bool ProcessRegistry::RegisterProcess(std::uint32_t window, std::uint32_t services) {
    if (services == 0 || window == 0) return false;
    Impl& m = *impl_;
    std::lock_guard<std::mutex> g(m.stateMutex);
    if (m.registered) return false;
    if (!ensureRuntimeDir(config_.runtimeDir)) return false;
    FileLock lock(config_.lockPath().string());
    if (!lock.acquire(config_.patience)) return false;

    m.window = window;
    if (!m.startServer()) return false;
    auto fail = [&] {
        m.releaseTable();
        if (m.usersFd >= 0) ::close(m.usersFd);
        m.usersFd = -1;
        m.stopServer();
        return false;
    };

    // Alone (nobody else holds the users file): any table still there is
    // left by programs that died, and the first program creates it anew.
    m.usersFd = ::open(config_.usersPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m.usersFd < 0) return fail();
    bool alone = ::flock(m.usersFd, LOCK_EX | LOCK_NB) == 0;
    if (::flock(m.usersFd, LOCK_SH | LOCK_NB) != 0) return fail();
    if (!alone) {
        m.view = mapExisting(config_, m.shmFd, PROT_READ | PROT_WRITE);
        // Others have the table mapped: replacing one we cannot use would
        // split the programs over two tables.
        if (!m.view && errno != ENOENT) return fail();
    }
    if (!m.view) m.view = createZeroed(config_, m.shmFd);
    if (!m.view) return fail();

    m.slot = -1;
    for (int i = 0; i < kRegistrySlots; ++i) {
        if (slotAt(m.view, i).window == 0) {
            putSlot(m.view, i, {window, services});
            m.slot = i;
            break;
        }
    }
    m.registered = true;
    return true;
}

void ProcessRegistry::UnregisterProcess() {
    Impl& m = *impl_;
    std::lock_guard<std::mutex> g(m.stateMutex);
    if (!m.registered) return;
    FileLock lock(config_.lockPath().string());
    bool locked = lock.acquire(config_.patience);
    if (locked && m.view) {
        int mine = -1;
        if (m.slot >= 0 && slotAt(m.view, m.slot).window == m.window) mine = m.slot;
        for (int i = 0; i < kRegistrySlots && mine < 0; ++i)
            if (slotAt(m.view, i).window == m.window) mine = i;
        if (mine >= 0) putSlot(m.view, mine, {});
    }
    m.releaseTable();
    m.stopServer();
    ::close(m.usersFd);
    m.usersFd = -1;
    if (locked) {
        // The last one out removes the table (and the users file, which
        // nobody opens without the access lock).
        int fd = ::open(config_.usersPath().c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                ::shm_unlink(config_.sharedMemoryName().c_str());
                ::unlink(config_.usersPath().c_str());
            }
            ::close(fd);
        }
    }
    m.registered = false;
    m.slot = -1;
    m.window = 0;
}

bool ProcessRegistry::IsLibraryFree(const std::string& path) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    std::string fullPath = ec ? path : full.lexically_normal().string();
    std::string payload = fullPath + '\0';
    return impl_->broadcast(kQueryLibraryFree, kServiceLibraryQueries, payload, true) != 0;
}

void ProcessRegistry::IsLibraryFreeAsync(const std::string& path, std::function<void(bool)> done) {
    impl_->startWorker([this, path, done = std::move(done)] {
        bool free = false;
        try {
            free = IsLibraryFree(path);
        } catch (...) {
            // cannot tell: "in use" is the safe answer
        }
        try {
            if (done) done(free);
        } catch (...) {
        }
    });
}

std::future<bool> ProcessRegistry::IsLibraryFreeAsync(const std::string& path) {
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> future = answer->get_future();
    IsLibraryFreeAsync(path, [answer](bool free) { answer->set_value(free); });
    return future;
}

std::uint32_t ProcessRegistry::AnnounceSerialUse() {
    // Every program that asked to be told is told: the answer is not used,
    // so an answer of 0 does not end the round.
    return impl_->broadcast(kQuerySerialUse, kServiceSerialNotice, {}, false);
}

bool ProcessRegistry::registered() const {
    return impl_->registered;
}

std::uint32_t ProcessRegistry::window() const {
    return impl_->window;
}

int ProcessRegistry::slot() const {
    return impl_->slot;
}

std::optional<std::vector<RegistrySlot>> ProcessRegistry::readTable(const RegistryConfig& config) {
    struct stat st {};
    if (::stat(config.runtimeDir.c_str(), &st) != 0) return std::nullopt;
    FileLock lock(config.lockPath().string());
    if (!lock.acquire(config.patience)) return std::nullopt;
    int fd = -1;
    std::uint8_t* p = mapExisting(config, fd, PROT_READ);
    if (!p) return std::nullopt;
    std::vector<RegistrySlot> slots;
    for (int i = 0; i < kRegistrySlots; ++i) slots.push_back(slotAt(p, i));
    ::munmap(p, kRegistryTableSize);
    ::close(fd);
    return slots;
}

// --- library queries -----------------------------------------------------------

bool sameLibraryPath(const std::string& a, const std::string& b) {
    std::error_code ec;
    bool same = std::filesystem::equivalent(a, b, ec);
    if (!ec) return same;
    auto norm = [](const std::string& p) {
        std::error_code e;
        auto full = std::filesystem::absolute(p, e);
        return e ? p : full.lexically_normal().string();
    };
    return cp1252::equalNoCase(norm(a), norm(b));
}

QueryHandler libraryHolderHandler(std::function<std::vector<std::string>()> openLibraries) {
    return [openLibraries = std::move(openLibraries)](const RegistryQuery& q) -> std::uint32_t {
        if (q.tag != kQueryLibraryFree) return 1;
        std::string asked = q.text();
        for (const auto& open : openLibraries())
            if (sameLibraryPath(open, asked)) return 0;
        return 1;
    };
}

void requireLibraryFree(const std::string& path, ProcessRegistry& registry) {
    if (!registry.IsLibraryFree(path)) throw MessageError(desktopMessages(), Message(kMsgLibraryInUse, {path}));
}

void requireLibraryFree(const std::string& path) {
    ProcessRegistry registry;
    requireLibraryFree(path, registry);
}

void announceSerialUse() {
    ProcessRegistry registry;
    registry.AnnounceSerialUse();
}

}  // namespace kv::desktop
