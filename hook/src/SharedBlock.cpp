#include "SharedBlock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::pwhook::detail {

namespace {

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::string sharedMemoryName() {
    if (const char* name = std::getenv("KORVANE_POINTWATCH_SHM"); name && *name) return name;
    return "/kvo-pointwatch-" + std::to_string(::geteuid());
}

std::unique_ptr<SharedMapping> SharedMapping::open(bool create) {
    const std::string name = sharedMemoryName();
    Fd f{::shm_open(name.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), S_IRUSR | S_IWUSR)};
    if (f.fd < 0) return nullptr;

    // Another user could have made an object under our name first; its
    // contents would then be theirs to steer. Only our own, private object
    // is used.
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return nullptr;
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) return nullptr;

    constexpr off_t size = sizeof(SharedBlock);
    if (st.st_size == 0) {
        if (!create) return nullptr;
        // Two processes may both find the object empty and size it: sizing to
        // the same length twice changes nothing, and the zero fill is the
        // empty state, so nobody waits for anybody.
        if (::ftruncate(f.fd, size) != 0) return nullptr;
        if (::fstat(f.fd, &st) != 0) return nullptr;
    }
    if (st.st_size != size) return nullptr;

    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, f.fd, 0);
    if (p == MAP_FAILED) return nullptr;
    auto* block = static_cast<SharedBlock*>(p);
    std::uint32_t magic = 0;
    if (!atomic(block->magic).compare_exchange_strong(magic, kMagic) && magic != kMagic) {
        ::munmap(p, size);
        return nullptr;
    }
    return std::unique_ptr<SharedMapping>(new SharedMapping(block));
}

SharedMapping::~SharedMapping() { ::munmap(block_, sizeof(SharedBlock)); }

bool releaseReferences(SharedBlock& block, std::int32_t n) {
    auto count = atomic(block.refCount);
    std::int32_t now = count.load();
    std::int32_t next = 0;
    do {
        if (now <= 0) return false;
        next = now > n ? now - n : 0;
    } while (!count.compare_exchange_weak(now, next));
    if (next != 0) return false;
    atomic(block.lastWindow).store(0);
    return true;
}

}  // namespace kv::pwhook::detail
