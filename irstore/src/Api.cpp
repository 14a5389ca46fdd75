// The exported C API: the process-wide list of open handles and its lock,
// reference-counted read-only handles, the prompt handler, and blocks that
// cross the boundary (allocated with malloc, released by the IRFree*
// routines). No exception leaves this file.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "Library.h"
#include "irstore/irstore.h"

using kv::irstore::Keys;
using kv::irstore::Library;
using kv::irstore::Name;

// Handle object passed across the C boundary. engine() accepts it only while tag equals kLive.
// references counts the IROpenLibrary calls sharing it, starting at 1 for the opener. owner is
// passed back to the prompt handler.
struct IRLibrary {
    static constexpr std::uint32_t kLive = 0x49524C42;  // "IRLB"
    std::uint32_t tag = kLive;
    std::unique_ptr<Library> library;
    std::atomic<int> references{1};
    void* owner = nullptr;
};

namespace {

// Guards the list of open handles, opening and closing. Created with the
// library's static data when the engine is loaded.
std::mutex& processLock() {
    // Function-local statics are built on first use, and that first use is thread-safe under
    // C++11.
    static std::mutex m;
    return m;
}
// Raw pointers to every handle returned by IROpenLibrary and not yet fully closed.
// IRCloseLibraryChecked searches this list to reject pointers it never handed out.
std::vector<IRLibrary*>& openHandles() {
    static std::vector<IRLibrary*> v;
    return v;
}

// The handler and context set by IRSetPromptHandler. They are stored as a pair so IROpenLibrary
// can copy both together under the process lock.
struct PromptHandlerSlot {
    IRPromptHandler handler = nullptr;
    void* context = nullptr;
};
PromptHandlerSlot& promptHandler() {
    static PromptHandlerSlot slot;
    return slot;
}

// Yields the engine only for a non-null handle whose tag is still kLive. Every entry point below
// returns its failure value when this is null.
Library* engine(IRLibrary* h) { return h && h->tag == IRLibrary::kLive ? h->library.get() : nullptr; }

// Fails on any null key part. Otherwise each part is converted with Name::fromField into the
// three-part key used for fetch, remove and find.
bool keysOf(const char* m, const char* t, const char* model, Keys& out) {
    if (!m || !t || !model) return false;
    out = {Name::fromField(m), Name::fromField(t), Name::fromField(model)};
    return true;
}

// Builds a malloc'd block holding a 16-bit little-endian count followed by one kNameSize name per
// entry. For example, 3 entries give block[0]=3, block[1]=0, then three names starting at offset
// 2. The caller releases the block with the IRFree* routines.
template <class Entries>
unsigned char* nameList(const Entries& entries) {
    auto* block = static_cast<unsigned char*>(std::malloc(2 + kv::irstore::kNameSize * entries.size()));
    if (!block) return nullptr;
    // Only the low 16 bits of the count are stored: low byte first, then high byte.
    block[0] = std::uint8_t(entries.size());
    block[1] = std::uint8_t(entries.size() >> 8);
    std::size_t pos = 2;
    for (const auto& e : entries) {
        std::memcpy(block + pos, e.name.field.data(), kv::irstore::kNameSize);
        pos += kv::irstore::kNameSize;
    }
    return block;
}

}  // namespace

extern "C" {

IRLibrary* IROpenLibrary(int version, void* owner, const char* path, uint32_t openFlags, uint32_t permission,
                         int* error) {
    // When the caller passes no error pointer, err refers to this local, so the code below can
    // always assign it.
    int dummy;
    int& err = error ? *error : dummy;
    // Versions above 1 are refused, and so is a request that names neither access mode.
    if (version > 1 || !(openFlags & (IR_OPEN_READ_ONLY | IR_OPEN_READ_WRITE))) {
        err = IR_OPEN_BAD_ARGUMENTS;
        return nullptr;
    }
    // Read-only is chosen when both are given.
    if (openFlags & IR_OPEN_READ_ONLY) openFlags &= ~IR_OPEN_READ_WRITE;
    // The null test comes first so strlen is never called on a null path. The path must be
    // non-empty and shorter than IR_PATH_MAX.
    if (!path || std::strlen(path) >= IR_PATH_MAX || !*path) {
        err = IR_OPEN_CANNOT_OPEN;
        return nullptr;
    }
    try {
        std::unique_lock<std::mutex> lock(processLock());
        std::string p(path);
        if (openFlags & IR_OPEN_READ_ONLY) {
            // Same file (not merely a similar name: distinct files may differ
            // only in case here) and the same flags share one handle.
            std::uint64_t dev, ino;
            // Sharing is decided by device and inode, not by the path string. If fileIdentity
            // fails, a new handle is opened instead.
            if (kv::irstore::fileIdentity(p, dev, ino))
                for (IRLibrary* h : openHandles())
                    if (h->library->openFlags() == openFlags && h->library->sameFile(dev, ino)) {
                        // The caller gets the existing handle. It takes one more IRCloseLibrary
                        // call before the library is really closed.
                        h->references.fetch_add(1);
                        err = IR_OPEN_OK;
                        return h;
                    }
        }
        // The handle is held by unique_ptr until it is in the list. If push_back throws bad_alloc,
        // the handle and its library are destroyed, and the caller gets IR_OPEN_NO_MEMORY.
        auto handle = std::make_unique<IRLibrary>();
        handle->owner = owner;
        // The question is asked with the process lock released: a handler
        // whose dialog runs a nested event loop may open and close libraries
        // on this very thread. The library being opened is not in the list
        // yet and holds its share-mode lock, so nothing the handler does can
        // reach it, and the list is consulted again only after relocking.
        PromptHandlerSlot ph = promptHandler();
        // With no handler set, every prompt is answered with 1 and no dialog is shown.
        auto prompt = [&](IRPromptKind kind, IRPromptIcon icon, const char* text) {
            if (!ph.handler) return 1;
            lock.unlock();
            // Relock restores the lock in its destructor, even if the handler throws. This keeps
            // the unique_lock in the state the rest of the function and its unwinding expect.
            struct Relock {
                std::unique_lock<std::mutex>& l;
                ~Relock() { l.lock(); }
            } relock{lock};
            return ph.handler(ph.context, owner, kind, icon, "Error", text);
        };
        handle->library = Library::open(p, openFlags, permission, prompt, err);
        // If Library::open returns null, unique_ptr frees the bare handle, and the code is left in
        // err.
        if (!handle->library) return nullptr;
        openHandles().push_back(handle.get());
        err = IR_OPEN_OK;
        return handle.release();
    } catch (const std::bad_alloc&) {
        err = IR_OPEN_NO_MEMORY;
    } catch (...) {
        err = IR_OPEN_CANNOT_OPEN;
    }
    return nullptr;
}

void IRCloseLibrary(IRLibrary* handle) { IRCloseLibraryChecked(handle); }

// The process lock serialises close against open and sharing, so a reference cannot be added while
// the last one is being dropped.
int IRCloseLibraryChecked(IRLibrary* handle) {
    if (!handle) return IR_CLOSE_BAD_HANDLE;
    std::lock_guard<std::mutex> lock(processLock());
    auto& list = openHandles();
    auto it = std::find(list.begin(), list.end(), handle);
    if (it == list.end()) return IR_CLOSE_BAD_HANDLE;
    // fetch_sub returns the count before the decrement. A value above 1 means other openers still
    // share the handle, so it stays listed and open.
    if (handle->references.fetch_sub(1) > 1) return IR_CLOSE_OK;
    // The handle leaves the list before close, so no later open can share a library that is
    // shutting down.
    list.erase(it);
    bool closed = false;
    try {
        closed = handle->library->close();
    } catch (...) {
    }
    // The handle is freed whether or not close succeeded. A failed or throwing close only changes
    // the code returned, to IR_CLOSE_NOT_CLOSED.
    handle->tag = 0;
    delete handle;
    return closed ? IR_CLOSE_OK : IR_CLOSE_NOT_CLOSED;
}

int IRCreateLibrary(int version, const char* path, uint32_t creationFlags) {
    // Argument rules match IROpenLibrary. Every failure, including exceptions, is reported as 0.
    if (version > 1 || !path || !*path || std::strlen(path) >= IR_PATH_MAX) return 0;
    try {
        return Library::create(path, creationFlags) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int IRCompactLibrary(IRLibrary* handle) { return IRCompactLibraryWithProgress(handle, nullptr, nullptr); }

int IRCompactLibraryWithProgress(IRLibrary* handle, IRProgressCallback callback, void* context) {
    Library* lib = engine(handle);
    // Compaction is refused for read-only handles.
    if (!lib || !lib->readWrite()) return 0;
    try {
        kv::irstore::ProgressReport progress(callback, context);
        // Returns 1 when compaction is done, IR_CANCELLED when the progress callback stopped it,
        // and 0 on failure or exception.
        switch (lib->compact(progress)) {
        case Library::CompactResult::Done: return 1;
        case Library::CompactResult::Cancelled: return IR_CANCELLED;
        case Library::CompactResult::Failed: break;
        }
    } catch (...) {
    }
    return 0;
}

unsigned char* IRFetchRemoteRecord(IRLibrary* handle, const char* manufacturer, const char* type, const char* model) {
    Library* lib = engine(handle);
    Keys k;
    if (!lib || !keysOf(manufacturer, type, model, k)) return nullptr;
    try {
        return lib->fetch(k);
    } catch (...) {
        return nullptr;
    }
}

int IRWriteRemoteRecordSized(IRLibrary* handle, const unsigned char* record, size_t length) {
    Library* lib = engine(handle);
    if (!lib || !record) return 0;
    try {
        return lib->write(record, length) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int IRWriteRemoteRecord(IRLibrary* handle, const unsigned char* record) {
    // Passes SIZE_MAX in place of the buffer length that the sized variant takes from its caller.
    return IRWriteRemoteRecordSized(handle, record, SIZE_MAX);
}

int IRDeleteRemoteRecord(IRLibrary* handle, const char* manufacturer, const char* type, const char* model) {
    Library* lib = engine(handle);
    Keys k;
    if (!lib || !keysOf(manufacturer, type, model, k)) return 0;
    try {
        return lib->remove(k) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int IRDoesRemoteRecordExist(IRLibrary* handle, const char* manufacturer, const char* type, const char* model) {
    Library* lib = engine(handle);
    Keys k;
    if (!lib || !keysOf(manufacturer, type, model, k)) return 0;
    // A non-zero result from find counts as found.
    return lib->index().find(k) != 0 ? 1 : 0;
}

unsigned char* IRFindAllManufacturers(IRLibrary* handle) {
    Library* lib = engine(handle);
    return lib ? nameList(lib->index().manufacturers()) : nullptr;
}

unsigned char* IRFindAllTypes(IRLibrary* handle, const char* manufacturer) {
    Library* lib = engine(handle);
    if (!lib || !manufacturer) return nullptr;
    const auto* m = lib->index().findManufacturer(Name::fromField(manufacturer));
    // Returns null both for an unknown manufacturer and when nameList cannot allocate.
    return m ? nameList(m->types) : nullptr;
}

unsigned char* IRFindAllModels(IRLibrary* handle, const char* manufacturer, const char* type) {
    Library* lib = engine(handle);
    if (!lib || !manufacturer || !type) return nullptr;
    const auto* t = lib->index().findType(Name::fromField(manufacturer), Name::fromField(type));
    return t ? nameList(t->models) : nullptr;
}

// Every block this API returns comes from malloc, so all four release routines share std::free.
void IRFreeRemoteRecord(void* block) { std::free(block); }
void IRFreeManufacturers(void* block) { IRFreeRemoteRecord(block); }
void IRFreeTypes(void* block) { IRFreeRemoteRecord(block); }
void IRFreeModels(void* block) { IRFreeRemoteRecord(block); }

unsigned short IRGetExtraSpaceAmount(IRLibrary* handle) {
    Library* lib = engine(handle);
    // 0xFFFF is the value returned for a handle engine() rejects.
    return lib ? lib->extraSpace() : 0xFFFF;
}

int IRSetExtraSpaceAmount(IRLibrary* handle, unsigned short amount) {
    Library* lib = engine(handle);
    if (!lib) return 0;
    lib->setExtraSpace(amount);
    return 1;
}

// buffer must hold IR_PATH_MAX bytes. A longer path is cut to IR_PATH_MAX - 1 bytes and
// NUL-terminated. For example, a 10-byte path fills buffer[0..9] and puts the NUL at buffer[10].
int IRGetFilenameFromHandle(IRLibrary* handle, char* buffer) {
    Library* lib = engine(handle);
    if (!buffer) return 0;
    if (!lib) {
        buffer[0] = 0;
        return 0;
    }
    const std::string& p = lib->path();
    std::size_t n = std::min<std::size_t>(p.size(), IR_PATH_MAX - 1);
    std::memcpy(buffer, p.data(), n);
    buffer[n] = 0;
    return 1;
}

int IRIsCommandLibrary(IRLibrary* handle) {
    Library* lib = engine(handle);
    // Returns 1 only for a valid handle whose kind flags lack IR_KIND_IR_COMMANDS.
    return lib && !(lib->kindFlags() & IR_KIND_IR_COMMANDS) ? 1 : 0;
}

void IRSetPromptHandler(IRPromptHandler handler, void* context) {
    // Taken under the process lock so IROpenLibrary always copies a matching handler and context.
    std::lock_guard<std::mutex> lock(processLock());
    promptHandler() = {handler, context};
}

}  // extern "C"
