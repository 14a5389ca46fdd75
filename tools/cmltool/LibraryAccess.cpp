/*
 * Turns command-line names into stored Windows-1252 names and gives every cmltool command one way
 * to open, fetch from and write a library, and to report failures. The fail helpers throw
 * MessageError against cmltoolMessages(), so a message from any module the tool carries can be
 * thrown again with a cause. Opening goes through openLibrary, which installs the prompt handler,
 * repeats the open while the library is busy, and turns an engine open error into the engine's
 * message plus a cause that openFailureCause builds from the file and its header. beforeWrite and
 * createWhenFree run the libaccess free check inside the same busy-retry loop before anything is
 * written.
 */
#include "LibraryAccess.h"

#include "base/Cp1252.h"
#include "base/MessageError.h"
#include "ircode/Messages.h"
#include "irstore/irstore.h"
#include "libaccess/LibraryAccess.h"
#include "libaccess/Messages.h"
#include "tools/BusyFiles.h"
#include "tools/BusyWait.h"

#include <exception>
#include <stdexcept>
#include <iostream>

namespace kv::tools::cml {

void fail(int id, std::vector<MessageArg> args, std::string cause) {
    throw MessageError(cmltoolMessages(), Message(id, std::move(args), std::move(cause)));
}

// Copies the message out of e, so its id and arguments stay as the lower module raised them and
// only the cause changes; the new error is bound to the tool's table, which also holds that
// module's texts.
void failWithCause(const MessageError& e, const std::string& cause) {
    Message m = e.message();
    m.cause = cause;
    throw MessageError(cmltoolMessages(), std::move(m));
}

void failWith(const Message& m) { throw MessageError(cmltoolMessages(), m); }

// Stored names are Windows-1252; every command that prints a name goes through here so the
// terminal always gets UTF-8.
std::string out(const std::string& stored) { return cp1252::toUtf8(stored); }

std::string nameArg(const std::string& utf8, const char* what) {
    // Exact conversion: a character without a Windows-1252 form would turn
    // into '?' and two different names into one stored name.
    std::string s = cp1252::nameFromUtf8(utf8, std::string(what) + " name");
    // An empty stored name gets the engine's own message for that key part; `what` picks it, and
    // any `what` other than manufacturer or type falls to the model message, e.g. nameArg("",
    // "type") throws kMsgNoType.
    if (s.empty()) {
        const std::string_view w(what);
        throw ircode::ircodeError(w == "manufacturer" ? ircode::kMsgNoManufacturer
                                  : w == "type"       ? ircode::kMsgNoType
                                                      : ircode::kMsgNoModel);
    }
    // isValidName judges the converted Windows-1252 bytes, but the message quotes the name as it
    // was typed.
    if (!ircode::isValidName(s))
        throw UsageError(std::string(what) + " name \"" + utf8 + "\" is longer than 20 characters");
    return s;
}

std::string functionArg(const std::string& utf8) {
    std::string s = cp1252::nameFromUtf8(utf8, "function name");
    if (s.empty()) throw ircode::ircodeError(ircode::kMsgNoFunctionName);
    if (!ircode::isValidName(s))
        throw UsageError("function name \"" + utf8 + "\" is longer than 20 characters");
    return s;
}

// Parts convert in order manufacturer, type, model, so the first bad part is the one reported.
ircode::RemoteKey keyArgs(const std::string& mfr, const std::string& type, const std::string& model) {
    return {nameArg(mfr, "manufacturer"), nameArg(type, "type"), nameArg(model, "model")};
}

std::string keyText(const ircode::RemoteKey& k) { return out(k.manufacturer) + "\t" + out(k.type) + "\t" + out(k.model); }

// extraSpace stays unset when --extra-space is absent, so libaccess gets no value rather than
// zero; parseNumber bounds it to 0..65535, so the cast cannot lose bits.
WriteOptions writeOptions(Args& a) {
    WriteOptions o;
    o.admin = a.flag("--admin");
    if (auto v = a.option("--extra-space"))
        o.extraSpace = static_cast<std::uint16_t>(parseNumber(*v, "--extra-space", 0, 0xFFFF));
    return o;
}

void beforeWrite(const std::string& lib) {
    // For each exception, libraryBusy decides whether another holder caused it and the check
    // should be repeated; true marks the intent to write.
    retryWhileBusy([&] { libaccess::requireLibraryFree(lib); },
                   [&](const std::exception& e) { return libraryBusy(e, lib, true); });
}

bool createWhenFree(const std::string& path, const std::function<bool()>& create) {
    // A local exception type carries a plain creation failure through retryWhileBusy so the
    // predicate can ask why, and keeps it apart from errors thrown by requireLibraryFree.
    struct Refused : std::runtime_error {
        Refused() : std::runtime_error("refused") {}
    };
    try {
        retryWhileBusy(
            [&] {
                libaccess::requireLibraryFree(path);
                if (!create()) throw Refused();
            },
            [&](const std::exception& e) {
                // Errors other than Refused come from the free check and are judged as in
                // beforeWrite; returning true repeats both the check and the creation.
                if (!dynamic_cast<const Refused*>(&e)) return libraryBusy(e, path, true);
                // The engine only says it failed: busy when the file's lock
                // is held, or when no reason shows at all (the holder let go
                // meanwhile, or another creation holds the work file).
                const auto problem = libaccess::createProblem(path);
                return !problem || problem->id == libaccess::kMsgHeldByProcess ||
                       problem->id == libaccess::kMsgHeldElsewhere;
            });
    } catch (const Refused&) {
        return false;
    }
    return true;
}

namespace {
// Every prompt, whatever its kind or icon, is printed with its title and gets the answer 1; both
// context pointers are ignored.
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
        // whyCannotOpen may find nothing to say; the bare fallback keeps the cause from being
        // empty.
        std::string why = whyCannotOpen(path, forWriting);
        return why.empty() ? "cannot open " + path : why;
    }
    case ircode::kOpenErrorNotSound: {
        // Zero-initialised, so the fields start at zero before the header read.
        IRLibraryHeaderInfo h{};
        const bool read = IRReadLibraryHeader(path.c_str(), &h) == 1;
        // A failed read is told apart by the size the reader reported: a file shorter than a
        // header gets its byte count in the cause.
        if (!read && h.fileSize < IR_LIBRARY_HEADER_SIZE)
            return path + " is not a command library: it holds " + std::to_string(h.fileSize) +
                   " bytes, fewer than a library header";
        if (!read) return "cannot read " + path;
        // Checks run from the most basic: a missing signature says the file is something else
        // before a checksum mismatch can call it damaged, and both come before the open-marker
        // test.
        if (h.magic != IR_LIBRARY_MAGIC) return path + " is not a command library (no library signature)";
        if (h.check != h.computedCheck) return path + " has a damaged library header";
        // A set open marker or a journal left behind means the file was not closed; the write text
        // says recovery did not succeed, the read text names the repair command.
        if (h.openMarker != 0 || h.journalPresent)
            return forWriting ? path + " was not closed properly and could not be recovered"
                              : path + " was not closed properly (cmltool repair recovers it)";
        return path + " is damaged (cmltool check names the faults)";
    }
    case ircode::kOpenErrorWrongKind: return path + " is not an IR command library (--admin writes it anyway)";
    case ircode::kOpenErrorProtected: return path + " is PROTECTED (--admin writes it)";
    // Unlisted codes give an empty cause, which failWithCause takes as none.
    default: return {};
    }
}

namespace {

// Opens through `open`; an engine failure keeps the engine's message and
// adds the file and the reason as its cause.
template <class Open>
std::unique_ptr<ircode::Library> openLibrary(const std::string& path, bool forWriting, Open open) {
    installPromptHandler();
    try {
        return retryWhileBusy(open, [&](const std::exception& e) { return libraryBusy(e, path, forWriting); });
    } catch (const ircode::LibraryOpenError& e) {
        // failWithCause never returns, so no value is needed after the catch.
        failWithCause(e, openFailureCause(path, e.code(), forWriting));
    }
}

}  // namespace

std::unique_ptr<ircode::Library> openForReading(const std::string& path) {
    return openLibrary(path, false, [&] { return libaccess::openForReading(path); });
}

std::unique_ptr<ircode::Library> openForWriting(const std::string& path, const WriteOptions& o) {
    return openLibrary(path, true, [&] { return libaccess::openForWriting(path, {o.admin, o.extraSpace}); });
}

void writeRemote(ircode::Library& lib, const ircode::RemoteRecord& r) {
    // The engine only answers false, so whyCannotWrite asks the system about the file for the
    // cause.
    if (!lib.write(r))
        fail(kMsgWriteRemoteFailed, {keyText({r.manufacturer, r.type, r.model})}, whyCannotWrite(lib.path()));
}

ircode::RemoteRecord fetchExisting(const ircode::Library& lib, const ircode::RemoteKey& key) {
    auto r = lib.fetch(key);
    if (!r) {
        // fetch failing while exists still finds the key means the record is there but unreadable,
        // which has its own message; fail never returns, so r is engaged at the move.
        if (lib.exists(key)) fail(kMsgRemoteUnreadable, {keyText(key)});
        fail(kMsgNoSuchRemote, {keyText(key)});
    }
    return std::move(*r);
}

ircode::RemoteRecord fetchOrNew(const ircode::Library& lib, const ircode::RemoteKey& key) {
    // An existing remote goes through fetchExisting so an unreadable record fails instead of being
    // silently replaced by an empty one.
    if (lib.exists(key)) return fetchExisting(lib, key);
    // The new record carries the key's names and no functions; nothing is written until
    // writeRemote.
    ircode::RemoteRecord remote;
    remote.manufacturer = key.manufacturer;
    remote.type = key.type;
    remote.model = key.model;
    return remote;
}

}  // namespace kv::tools::cml
