/*
 * Keeps one open Library and at most one current remote, held as a copy with a modified flag.
 * setFunctions edits only the copy. Any step that loads, clears, creates, renames, stores or swaps
 * first writes the copy back through requireWrittenBack, and refuses when that fails. Each change
 * is sent to the listeners through announce. The destructor writes a modified copy silently.
 */
#include "ircode/LibraryDocument.h"

#include "base/Cp1252.h"
#include "base/MessageError.h"
#include "ircode/Messages.h"

#include <utility>

namespace kv::ircode {
namespace {

RemoteKey keyOf(const RemoteRecord& r) { return {r.manufacturer, r.type, r.model}; }

// The engine folds the case of Windows-1252 letters when it compares keys.
bool sameRemote(const RemoteKey& a, const RemoteKey& b) {
    // Two keys name the same remote only when all three names match without regard to case.
    return cp1252::equalNoCase(a.manufacturer, b.manufacturer) && cp1252::equalNoCase(a.type, b.type) &&
           cp1252::equalNoCase(a.model, b.model);
}

// As the window's caption names a remote.
std::string describe(const RemoteKey& k) { return " " + k.manufacturer + " / " + k.type + " / " + k.model; }

[[noreturn]] void refuse(int id, std::vector<MessageArg> args = {}) { throw ircodeError(id, std::move(args)); }

void checkNameFits(const std::string& name) {
    if (!isValidName(name)) refuse(kMsgKeyTooLong, {name, kMaxNameLength});
}

// Only the three names change; the functions and other fields of `r` are kept.
RemoteRecord withKey(RemoteRecord r, const RemoteKey& key) {
    r.manufacturer = key.manufacturer;
    r.type = key.type;
    r.model = key.model;
    return r;
}

}  // namespace

LibraryDocument::LibraryDocument(std::unique_ptr<Library> library) : library_(std::move(library)) {
    // A document without a library is refused, so later calls can use library_ without checking
    // it.
    if (!library_) refuse(kMsgNoLibrary);
}

LibraryDocument::~LibraryDocument() {
    // Written without announcing it: whoever listened may be gone already.
    if (current_ && modified_) {
        try {
            // Errors are swallowed because a destructor must not throw; unsaved edits can be lost
            // here.
            library_->write(*current_);
        } catch (...) {
        }
    }
}

void LibraryDocument::announce(LibraryChange kind, const RemoteKey& key, const RemoteKey& oldKey) {
    listeners_.notify({kind, key, oldKey});
}

// ---- the current remote ------------------------------------------------------------

const RemoteRecord& LibraryDocument::requireCurrent() const {
    if (!current_) refuse(kMsgNoRemoteSelected);
    return *current_;
}

void LibraryDocument::makeCurrent(RemoteRecord remote) {
    const RemoteKey key = keyOf(remote);
    current_ = std::move(remote);
    modified_ = false;
    // Loading always clears the modified flag, since the copy now matches the library.
    announce(LibraryChange::RemoteLoaded, key);
}

bool LibraryDocument::writeBack() {
    // Having nothing unsaved counts as success.
    if (!current_ || !modified_) return true;
    bool written = false;
    try {
        written = library_->write(*current_);
    } catch (const RecordError&) {
        written = false;
    }
    if (!written) return false;
    modified_ = false;
    announce(LibraryChange::RemoteWritten, keyOf(*current_));
    return true;
}

void LibraryDocument::requireWrittenBack() {
    if (!writeBack())
        refuse(kMsgWriteBackFailed, {describe(keyOf(*current_))});
}

bool LibraryDocument::load(const RemoteKey& key) {
    requireWrittenBack();
    std::optional<RemoteRecord> fetched = library_->fetch(key);
    // A key the library no longer has clears the current remote; its edits were already written
    // back above.
    if (!fetched) {
        if (current_) {
            const RemoteKey gone = keyOf(*current_);
            current_.reset();
            announce(LibraryChange::RemoteCleared, gone);
        }
        return false;
    }
    makeCurrent(std::move(*fetched));
    return true;
}

void LibraryDocument::clear() {
    requireWrittenBack();
    if (!current_) return;
    const RemoteKey gone = keyOf(*current_);
    current_.reset();
    announce(LibraryChange::RemoteCleared, gone);
}

void LibraryDocument::setFunctions(std::vector<FunctionBlock> functions) {
    // The edit is built on a copy, so a refused list leaves the current remote as it was.
    RemoteRecord edited = requireCurrent();
    for (const FunctionBlock& f : functions) checkNameFits(f.name);
    edited.functions = std::move(functions);
    // Refused now (RecordError) rather than at the write-back, which would
    // only fail.
    packRemote(edited);
    // The packed record's size field is 16 bits, so a larger remote is refused here.
    if (storedUsedLength(edited) > 0xFFFF) refuse(kMsgDocumentRemoteTooLarge, {describe(keyOf(edited))});
    current_ = std::move(edited);
    modified_ = true;
    announce(LibraryChange::RemoteEdited, keyOf(*current_));
}

void LibraryDocument::revert() {
    const RemoteKey key = keyOf(requireCurrent());
    // Unsaved edits are dropped; if the library no longer has the remote, the document ends up
    // with none.
    std::optional<RemoteRecord> stored = library_->fetch(key);
    if (!stored) {
        current_.reset();
        modified_ = false;
        announce(LibraryChange::RemoteCleared, key);
        return;
    }
    makeCurrent(std::move(*stored));
}

// ---- remote commands ----------------------------------------------------------------

void LibraryDocument::checkNewKey(const RemoteKey& key) const {
    // Each name is checked in this order, so the first missing or too-long name is the one
    // reported.
    if (key.manufacturer.empty()) refuse(kMsgNoManufacturer);
    if (key.type.empty()) refuse(kMsgNoType);
    if (key.model.empty()) refuse(kMsgNoModel);
    for (const std::string* name : {&key.manufacturer, &key.type, &key.model}) checkNameFits(*name);
    if (library_->exists(key)) refuse(kMsgRemoteExists);
}

void LibraryDocument::newRemote(const RemoteKey& key) {
    // The key is checked before the write-back, so a bad key is refused without writing anything.
    checkNewKey(key);
    requireWrittenBack();
    RemoteRecord remote = withKey({}, key);
    if (!library_->write(remote)) refuse(kMsgLibraryRefusedRemote, {describe(key)});
    announce(LibraryChange::RemoteAdded, key);
    makeCurrent(std::move(remote));
}

void LibraryDocument::duplicateRemote(const RemoteKey& key) {
    requireCurrent();
    checkNewKey(key);
    requireWrittenBack();
    // The copy includes the current remote's edits, which the write-back has just saved.
    RemoteRecord copy = withKey(*current_, key);
    if (!library_->write(copy)) refuse(kMsgLibraryRefusedRemote, {describe(key)});
    announce(LibraryChange::RemoteAdded, key);
    makeCurrent(std::move(copy));
}

void LibraryDocument::renameRemote(const RemoteKey& key) {
    requireCurrent();
    checkNewKey(key);
    requireWrittenBack();
    const RemoteKey oldKey = keyOf(*current_);
    RemoteRecord renamed = withKey(*current_, key);
    if (!library_->write(renamed)) refuse(kMsgLibraryRefusedRemote, {describe(key)});
    if (!library_->remove(oldKey)) {
        library_->remove(key);  // back to the remote under its old keys only
        refuse(kMsgRenameFailed, {describe(oldKey)});
    }
    // Set directly, without RemoteLoaded; the write-back left modified_ false.
    current_ = std::move(renamed);
    announce(LibraryChange::RemoteRenamed, key, oldKey);
}

void LibraryDocument::deleteRemote(const RemoteKey& key) {
    const bool isCurrent = current_ && sameRemote(keyOf(*current_), key);
    // Edits to the remote being deleted are dropped rather than written, while other edits are
    // saved first.
    if (!isCurrent) requireWrittenBack();
    if (!library_->remove(key)) refuse(kMsgRemoteNotInLibrary, {describe(key)});
    announce(LibraryChange::RemoteDeleted, key);
    if (isCurrent) {
        current_.reset();
        modified_ = false;
        announce(LibraryChange::RemoteCleared, key);
    }
}

bool LibraryDocument::storeRemote(const RemoteRecord& remote) {
    requireWrittenBack();
    if (!library_->write(remote)) return false;
    const RemoteKey key = keyOf(remote);
    announce(LibraryChange::RemoteStored, key);
    // When the stored remote is the current one, it is reloaded so that the document shows what
    // the library now holds.
    if (current_ && sameRemote(keyOf(*current_), key)) {
        if (std::optional<RemoteRecord> fetched = library_->fetch(key)) makeCurrent(std::move(*fetched));
    }
    return true;
}

void LibraryDocument::replaceLibrary(std::unique_ptr<Library> library) {
    requireWrittenBack();
    // The old library gets the current remote's edits before it is released.
    library_ = std::move(library);
    announce(LibraryChange::LibraryReplaced, {});
    if (!current_) return;
    const RemoteKey key = keyOf(*current_);
    // The current remote is looked up by the same key in the new library and cleared if it is not
    // there.
    if (std::optional<RemoteRecord> fetched = library_->fetch(key)) {
        makeCurrent(std::move(*fetched));
    } else {
        current_.reset();
        modified_ = false;
        announce(LibraryChange::RemoteCleared, key);
    }
}

}  // namespace kv::ircode
