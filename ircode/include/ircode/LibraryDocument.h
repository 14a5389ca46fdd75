// An open command library that says when it changes, with the remote being
// edited.
//
// The library editor's window, its remote tree and its code list follow one
// `LibraryDocument`: it owns the engine handle (ircode/Library.h) and holds
// the current remote, the one whose functions are being edited. Edits change
// the current remote in memory and mark it modified; it is written back into
// the library before another remote is loaded, before every remote command
// below, on `writeBack()` and when the document closes. There is no other
// save.
//
// Each change announces one `LibraryChangeEvent` to every listener after it
// is made: the current remote loaded, cleared, edited or written back, and
// remotes added, renamed or deleted in the library, with the keys concerned.
// A command that is refused or fails throws MessageError and announces
// nothing beyond what it completed; the library and the current remote stay
// as they were:
// - the remote dialog's checks, in this order: "Please enter a manufacturer
//   name.", "Please enter a type name.", "Please enter a model name.", a key
//   longer than its 20-character field, and "Another remote already exists
//   with the same model name.  Please choose a new model name." (keys are
//   compared as the engine does, without regard to case, so renaming a
//   remote to its own keys is refused too);
// - the engine refusing a write or a delete;
// - a command that needs a current remote when there is none.
// A current remote whose write-back fails stays modified and current, and
// the command that asked for the write-back stops there (MessageError 60447
// naming the remote), so no edit is lost without a word; `revert()` drops
// the edits when the caller decides to.
//
// Threads: one thread, the owner's. Listeners are called synchronously on
// that thread (base/ListenerList.h).
#pragma once

#include "base/ListenerList.h"
#include "ircode/Library.h"
#include "ircode/RemoteRecord.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kv::ircode {

enum class LibraryChange {
    RemoteLoaded,   // `key` became the current remote
    RemoteCleared,  // there is no current remote any more (`key`: the one there was)
    RemoteEdited,   // the current remote's functions changed in memory
    RemoteWritten,  // the current remote was written back into the library
    RemoteAdded,    // `key` is a new remote of the library (new, duplicate)
    RemoteRenamed,  // `oldKey` is now `key`
    RemoteDeleted,  // `key` is no longer in the library
    RemoteStored,   // `key` was written from outside the editing (import); it may
                    // have been in the library before
    LibraryReplaced,  // the document moved to another library file (save as)
};

struct LibraryChangeEvent {
    LibraryChange kind = LibraryChange::RemoteCleared;
    RemoteKey key;
    RemoteKey oldKey;  // RemoteRenamed only

    // Keys compared exactly, as they were given.
    friend bool operator==(const LibraryChangeEvent& a, const LibraryChangeEvent& b) {
        auto same = [](const RemoteKey& x, const RemoteKey& y) {
            return x.manufacturer == y.manufacturer && x.type == y.type && x.model == y.model;
        };
        return a.kind == b.kind && same(a.key, b.key) && same(a.oldKey, b.oldKey);
    }
};

class LibraryDocument {
public:
    using Listener = std::function<void(const LibraryChangeEvent&)>;

    explicit LibraryDocument(std::unique_ptr<Library> library);
    LibraryDocument(const LibraryDocument&) = delete;
    LibraryDocument& operator=(const LibraryDocument&) = delete;
    // Writes the current remote back when it is modified; a failure then is
    // not reported (nothing is left to report it to).
    ~LibraryDocument();

    Library& library() { return *library_; }
    const Library& library() const { return *library_; }

    ListenerId subscribe(Listener listener) { return listeners_.subscribe(std::move(listener)); }
    bool unsubscribe(ListenerId id) { return listeners_.unsubscribe(id); }

    // ---- the current remote ----
    const std::optional<RemoteRecord>& current() const { return current_; }
    bool modified() const { return modified_; }
    // Writes the current remote back, then makes `key` current. When the
    // library cannot give that remote the view is left empty (announced as
    // cleared when there was a remote) and false is returned.
    bool load(const RemoteKey& key);
    // Writes the current remote back and leaves no remote current.
    void clear();
    // Replaces the current remote's functions (the code list in display
    // order) and marks it modified. MessageError 60446 when there is none.
    void setFunctions(std::vector<FunctionBlock> functions);
    // Writes the current remote into the library when it is modified; true
    // when nothing is left unwritten. A remote that cannot be packed or that
    // the engine refuses stays modified (false).
    bool writeBack();
    // Reloads the current remote from the library, dropping its edits.
    void revert();

    // ---- remote commands ----
    // A new remote with no functions, made current.
    void newRemote(const RemoteKey& key);
    // A copy of the current remote under `key`, made current; the source
    // remote stays as it is.
    void duplicateRemote(const RemoteKey& key);
    // Moves the current remote to `key`. The copy under the new keys is
    // written before the old record is deleted, so a failure in between
    // never leaves the remote under neither.
    void renameRemote(const RemoteKey& key);
    // Deletes `key` from the library; when it is the current remote the
    // view is cleared without writing it back.
    void deleteRemote(const RemoteKey& key);
    // Writes a remote made elsewhere (an import) under its own keys,
    // replacing a record with the same keys. When it is the current remote,
    // that is reloaded from the library, dropping nothing: the current
    // remote is written back first. False when the engine refuses.
    bool storeRemote(const RemoteRecord& remote);
    // Moves the document to another open library (save as): the current
    // remote is written back into the old one first, then kept current when
    // the new library has it, else cleared.
    void replaceLibrary(std::unique_ptr<Library> library);

private:
    void announce(LibraryChange kind, const RemoteKey& key, const RemoteKey& oldKey = {});
    void requireWrittenBack();
    const RemoteRecord& requireCurrent() const;
    void checkNewKey(const RemoteKey& key) const;
    void makeCurrent(RemoteRecord remote);

    std::unique_ptr<Library> library_;
    std::optional<RemoteRecord> current_;
    bool modified_ = false;
    ListenerList<LibraryChangeEvent> listeners_;
};

}  // namespace kv::ircode
