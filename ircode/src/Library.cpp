#include "ircode/Library.h"
#include "ircode/Messages.h"

#include <array>
#include <cstring>
#include <exception>

#include "irstore/irstore.h"

namespace kv::ircode {

namespace {

// The engine reads each key argument as a full 21-byte field.
using NameField = std::array<char, kNameFieldSize>;

NameField field(const std::string& name) {
    NameField f{};
    std::memcpy(f.data(), name.data(), std::min(name.size(), kMaxNameLength));
    return f;
}

IRLibrary* lib(void* h) { return static_cast<IRLibrary*>(h); }

// Copies a name list and gives the block back to the engine.
std::vector<std::string> takeNames(unsigned char* list) {
    std::vector<std::string> out;
    if (!list) return out;
    const unsigned n = IRNameListCount(list);
    out.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        const char* p = IRNameListName(list, i);
        out.emplace_back(p, strnlen(p, kMaxNameLength));
    }
    IRFreeManufacturers(list);
    return out;
}

// Hands the engine's progress reports to a Progress, and its cancel flag
// back. An exception from the Progress's sink cannot cross the engine: it
// stops the operation and is rethrown once the engine has returned.
struct ProgressBridge {
    Progress& progress;
    std::exception_ptr failure;

    static int report(void* context, int percent) {
        auto* self = static_cast<ProgressBridge*>(context);
        try {
            self->progress.setPercent(percent);
        } catch (...) {
            self->failure = std::current_exception();
            return 1;
        }
        return self->progress.cancelled() ? 1 : 0;
    }
    // After the engine returned `result`: rethrows what the sink threw, and
    // turns a cancel into Cancelled.
    void settle(long result) const {
        if (failure) std::rethrow_exception(failure);
        if (result == IR_CANCELLED) throw Cancelled();
    }
};

}  // namespace

int openErrorMessage(int code) {
    switch (code) {
    case kOpenErrorWrongKind: return kMsgOpenNotIr;
    case kOpenErrorProtected: return kMsgOpenReadOnly;
    default: return kMsgOpenFailed;
    }
}

std::string openErrorText(int code) { return messageText(openErrorMessage(code)); }

LibraryOpenError::LibraryOpenError(int code, std::string cause)
    : MessageError(ircodeMessages(), Message(openErrorMessage(code), {}, std::move(cause))), code_(code) {}

Library::Library(const std::string& path, std::uint32_t openFlags, bool permission) : path_(path) {
    int error = 0;
    handle_ = IROpenLibrary(1, nullptr, path.c_str(), openFlags, permission ? IR_PERMIT_PROTECTED_WRITE : 0, &error);
    if (!handle_) throw LibraryOpenError(error == 0 ? kOpenErrorCannotOpen : error);
}

Library::~Library() { IRCloseLibrary(lib(handle_)); }

bool Library::create(const std::string& path, std::uint32_t creationFlags) {
    return IRCreateLibrary(1, path.c_str(), creationFlags) == 1;
}

std::vector<std::string> Library::manufacturers() const { return takeNames(IRFindAllManufacturers(lib(handle_))); }

std::vector<std::string> Library::types(const std::string& manufacturer) const {
    return takeNames(IRFindAllTypes(lib(handle_), field(manufacturer).data()));
}

std::vector<std::string> Library::models(const std::string& manufacturer, const std::string& type) const {
    return takeNames(IRFindAllModels(lib(handle_), field(manufacturer).data(), field(type).data()));
}

std::vector<RemoteKey> Library::remotes() const {
    std::vector<RemoteKey> out;
    for (const auto& m : manufacturers())
        for (const auto& t : types(m))
            for (const auto& model : models(m, t)) out.push_back({m, t, model});
    return out;
}

bool Library::exists(const RemoteKey& k) const {
    return IRDoesRemoteRecordExist(lib(handle_), field(k.manufacturer).data(), field(k.type).data(),
                                   field(k.model).data()) == 1;
}

std::optional<RemoteRecord> Library::fetch(const RemoteKey& k) const {
    unsigned char* block =
        IRFetchRemoteRecord(lib(handle_), field(k.manufacturer).data(), field(k.type).data(), field(k.model).data());
    if (!block) return std::nullopt;
    // The block is exactly as long as its size field says.
    const std::size_t length = getLE16(block);
    std::optional<RemoteRecord> out;
    try {
        out = unpackRemote(ByteSpan(block, length));
    } catch (const RecordError&) {
    }
    IRFreeRemoteRecord(block);
    return out;
}

bool Library::write(const RemoteRecord& remote) {
    const Bytes buffer = packRemote(remote);
    const std::size_t used = storedUsedLength(remote);
    if (used > 0xFFFF) throw RecordError(kMsgRemoteTooLargeStored, {used});
    // Where the used length plus the extra space passes 16 bits, the engine
    // gives the record only the slack that fits.
    return IRWriteRemoteRecordSized(lib(handle_), buffer.data(), buffer.size()) == 1;
}

bool Library::remove(const RemoteKey& k) {
    return IRDeleteRemoteRecord(lib(handle_), field(k.manufacturer).data(), field(k.type).data(),
                                field(k.model).data()) == 1;
}

bool Library::compact() { return IRCompactLibrary(lib(handle_)) == 1; }

bool Library::compact(Progress& progress) {
    ProgressBridge bridge{progress, nullptr};
    const int result = IRCompactLibraryWithProgress(lib(handle_), &ProgressBridge::report, &bridge);
    bridge.settle(result);
    return result == 1;
}

bool Library::close() {
    if (!handle_) return true;
    const int result = IRCloseLibraryChecked(lib(handle_));
    handle_ = nullptr;
    return result == IR_CLOSE_OK;
}

long Library::check(const std::string& path, const FaultSink& fault, Progress& progress) {
    // A fault sink that throws stops the check at its next progress report.
    struct Context {
        const FaultSink& fault;
        ProgressBridge bridge;
    } context{fault, {progress, nullptr}};
    auto onFault = [](void* c, std::int64_t offset, const char* text) {
        auto* self = static_cast<Context*>(c);
        if (!self->fault || self->bridge.failure) return;
        try {
            self->fault(offset, text);
        } catch (...) {
            self->bridge.failure = std::current_exception();
        }
    };
    auto onProgress = [](void* c, int percent) {
        auto* self = static_cast<Context*>(c);
        return self->bridge.failure ? 1 : ProgressBridge::report(&self->bridge, percent);
    };
    const long result = IRCheckLibraryFileWithProgress(path.c_str(), onFault, &context, onProgress, &context);
    context.bridge.settle(result);
    return result;
}

std::uint16_t Library::extraSpace() const { return IRGetExtraSpaceAmount(lib(handle_)); }

void Library::setExtraSpace(std::uint16_t amount) { IRSetExtraSpaceAmount(lib(handle_), amount); }

}  // namespace kv::ircode
