// cmltool commands on command libraries: create, list, show, put, new-remote,
// delete, delete-function, compact, repair, stat, check and copy.
//
// Names are taken from the command line as UTF-8 and stored as Windows-1252,
// as every library holds them; output converts back. Reading commands open a
// library read-only; writing commands open it read-write (IR command library
// kind required unless --admin, which also permits writing to a PROTECTED
// library, as the editor's administration mode does). The engine's own
// messages go to standard error through the prompt handler installed here,
// and a read-write open answers OK to its offer to recover a library that
// was not closed properly.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>

#include "base/Cp1252.h"
#include "base/MessageError.h"
#include "base/Progress.h"
#include "ircode/Carrier.h"
#include "ircode/HexText.h"
#include "ircode/Library.h"
#include "ircode/LibraryCopy.h"
#include "ircode/Messages.h"
#include "irstore/irstore.h"
#include "LibraryAccess.h"
#include "tools/Args.h"
#include "tools/BusyFiles.h"
#include "tools/BusyWait.h"
#include "tools/Command.h"
#include "tools/Json.h"
#include "tools/Progress.h"

namespace {

using namespace kv::tools;
using namespace kv::ircode;
using kv::MessageError;

using namespace kv::tools::cml;

// The engine's create once no other program holds the file, its failure
// naming the file and the reason.
void createLibrary(const std::string& path, std::uint32_t flags) {
    if (!createWhenFree(path, [&] { return Library::create(path, flags); }))
        failWithCause(ircodeError(kMsgCreateFailed), whyCannotCreate(path));
}

// Refuses to replace an existing file unless asked to.
void checkReplace(const std::string& path, bool force) {
    if (!force && std::filesystem::exists(path)) fail(kMsgTargetExists, {path});
}

int runCreate(Args& a) {
    const bool isProtected = a.flag("--protected");
    const bool force = a.flag("--force");
    const auto kind = a.option("--kind");
    a.finish(1, 1);
    std::uint32_t flags = isProtected ? kCreateProtected : 0;
    if (kind) {
        const auto k = parseNumber(*kind, "--kind", 4, 8);
        if (k != 4 && k != 8) throw UsageError("--kind must be 4 or 8");
        flags |= static_cast<std::uint32_t>(k);
    }
    const std::string& path = a.pos(0);
    checkReplace(path, force);
    createLibrary(path, flags);
    return 0;
}

// A JSON string literal of a stored (Windows-1252) name or text.
std::string json(const std::string& stored) { return jsonString(out(stored)); }

int runList(Args& a) {
    const bool asJson = a.flag("--json");
    a.finish(1, 1);
    auto lib = openForReading(a.pos(0));
    const auto keys = lib->remotes();
    if (!asJson) {
        for (const auto& k : keys) std::cout << keyText(k) << "\n";
        return 0;
    }
    std::cout << "[";
    for (std::size_t i = 0; i < keys.size(); ++i)
        std::cout << (i ? ",\n " : "") << "{\"manufacturer\": " << json(keys[i].manufacturer)
                  << ", \"type\": " << json(keys[i].type) << ", \"model\": " << json(keys[i].model) << "}";
    std::cout << "]\n";
    return 0;
}

void showJson(const RemoteRecord& remote) {
    std::cout << "[";
    const char* sep = "";
    for (const auto& f : remote.functions) {
        std::cout << sep << "{\"name\": " << json(f.name) << ", \"code\": " << (f.hasCode() ? "true" : "false");
        if (f.hasCode())
            std::cout << ", \"period\": " << f.period << ", \"frequency\": " << json(formatCarrier(f.period))
                      << ", \"repeats\": " << int(f.minimumRepeats) << ", \"sustain\": " << (f.sustain ? "true" : "false")
                      << ", \"hex\": " << json(writeHexText(f));
        std::cout << "}";
        sep = ",\n ";
    }
    std::cout << "]\n";
}

int runShow(Args& a) {
    const bool asJson = a.flag("--json");
    a.finish(4, 4);
    const auto key = keyArgs(a, 1);
    auto lib = openForReading(a.pos(0));
    const auto remote = fetchExisting(*lib, key);
    if (asJson) {
        showJson(remote);
        return 0;
    }
    for (const auto& f : remote.functions) {
        std::cout << out(f.name) << "\t";
        if (f.hasCode())
            std::cout << formatCarrier(f.period) << "\t" << int(f.minimumRepeats) << "\t" << (f.sustain ? "1" : "0");
        else
            std::cout << "\t\t";
        std::cout << "\t" << writeHexText(f) << "\n";
    }
    return 0;
}

int runPut(Args& a) {
    auto o = writeOptions(a);
    a.finish(6, SIZE_MAX);
    const auto key = keyArgs(a, 1);
    const std::string function = functionArg(a.pos(4));
    // The text is read before the library is touched: a bad text changes nothing.
    // The hex words may come as one argument or as several.
    std::string text = a.pos(5);
    for (std::size_t i = 6; i < a.posCount(); ++i) text += " " + a.pos(i);
    FunctionBlock code = readHexText(text);

    auto lib = openForWriting(a.pos(0), o);
    RemoteRecord remote = fetchOrNew(*lib, key);
    if (FunctionBlock* existing = remote.findFunction(function)) {
        code.name = existing->name;  // the function keeps its name as stored
        *existing = std::move(code);
    } else {
        code.name = function;
        remote.functions.push_back(std::move(code));
    }
    writeRemote(*lib, remote);
    return 0;
}

int runNewRemote(Args& a) {
    auto o = writeOptions(a);
    a.finish(4, 4);
    const auto key = keyArgs(a, 1);
    auto lib = openForWriting(a.pos(0), o);
    if (lib->exists(key)) throw ircodeError(kMsgRemoteExists);
    writeRemote(*lib, RemoteRecord{key.manufacturer, key.type, key.model, {}});
    return 0;
}

int runDelete(Args& a) {
    auto o = writeOptions(a);
    a.finish(4, 4);
    const auto key = keyArgs(a, 1);
    auto lib = openForWriting(a.pos(0), o);
    if (!lib->exists(key)) fail(kMsgNoSuchRemote, {keyText(key)});
    if (!lib->remove(key)) fail(kMsgDeleteFailed, {keyText(key)}, whyCannotWrite(a.pos(0)));
    return 0;
}

int runDeleteFunction(Args& a) {
    auto o = writeOptions(a);
    a.finish(5, 5);
    const auto key = keyArgs(a, 1);
    const std::string function = functionArg(a.pos(4));
    auto lib = openForWriting(a.pos(0), o);
    auto remote = fetchExisting(*lib, key);
    const FunctionBlock* f = remote.findFunction(function);
    if (!f) fail(kMsgNoSuchFunction, {a.pos(4)});
    remote.functions.erase(remote.functions.begin() + (f - remote.functions.data()));
    writeRemote(*lib, remote);
    return 0;
}

int runCompact(Args& a) {
    auto o = writeOptions(a);
    a.finish(1, 1);
    // The bar follows the open and index load, then the compaction's own
    // progress, then the close.
    ProgressBar bar("compacting");
    bar.update(0);
    auto lib = openForWriting(a.pos(0), o);
    bar.update(10);
    kv::Progress progress([&bar](const kv::ProgressState& s) { bar.update(10 + s.percent * 85 / 100, s.retries); });
    if (!lib->compact(progress)) fail(kMsgCompactFailed, {}, whyCannotWrite(a.pos(0)));
    bar.update(95);
    lib.reset();
    bar.update(100);
    return 0;
}

// The tool's words for each way a copy can fail.
[[noreturn]] void failCopy(const LibraryCopyError& e, const std::string& src, const std::string& dst) {
    using Step = LibraryCopyError::Step;
    switch (e.step()) {
    case Step::NoSuchRemote: fail(kMsgNoSuchRemoteIn, {src, keyText(e.key())});
    case Step::TargetIsSource: failWithCause(e, {});
    case Step::TargetExists: fail(kMsgTargetExists, {dst});
    case Step::Create: failWithCause(e, whyCannotCreate(dst));
    case Step::Open: failWithCause(e, whyCannotOpen(dst, true));
    case Step::ReadRemote: fail(kMsgCopyUnreadable, {keyText(e.key()), src, dst});
    case Step::WriteRemote:
        fail(kMsgWriteRemoteFailed, {keyText(e.key())},
             std::filesystem::exists(dst) ? whyCannotWrite(dst) : whyCannotCreate(dst));
    case Step::WriteIndex: fail(kMsgWriteIndexFailed, {dst}, whyCannotWrite(dst));
    case Step::Replace:
        failWithCause(e, "cannot replace " + dst + ": " + std::strerror(e.systemError()));
    }
    throw e;
}

int runCopy(Args& a) {
    auto o = writeOptions(a);
    const bool force = a.flag("--force");
    const auto groups = a.optionGroups("--remote", 3);
    a.finish(2, 2);
    const std::string& src = a.pos(0);
    const std::string& dst = a.pos(1);
    LibraryCopyOptions options;
    options.replace = force;
    options.extraSpace = o.extraSpace;
    for (const auto& g : groups) options.remotes.push_back(keyArgs(g[0], g[1], g[2]));

    auto source = openForReading(src);
    // Every named remote must be there before anything is made.
    for (const auto& k : options.remotes)
        if (!source->exists(k)) fail(kMsgNoSuchRemoteIn, {src, keyText(k)});
    // Creating the target replaces its file: never the source itself.
    std::error_code ec;
    if (std::filesystem::equivalent(src, dst, ec)) throw ircodeError(kMsgCreateFailed);
    checkReplace(dst, force);
    beforeWrite(dst);

    installPromptHandler();
    ProgressBar bar("copying");
    kv::Progress progress([&bar](const kv::ProgressState& s) { bar.update(s.percent, s.retries); });
    int copied = 0;
    try {
        copied = copyLibrary(*source, dst, options, progress);
    } catch (const LibraryCopyError& e) {
        failCopy(e, src, dst);
    }
    std::cout << "New library " << dst << " with " << copied << " remotes created successfully.\n";
    return 0;
}

int runRepair(Args& a) {
    auto o = writeOptions(a);
    a.finish(1, 1);
    const std::string& path = a.pos(0);
    IRLibraryHeaderInfo info{};
    const bool leftOpen = IRReadLibraryHeader(path.c_str(), &info) == 1 && (info.openMarker != 0 || info.journalPresent);
    // A read-write open repairs a library left open; closing it again
    // writes nothing unless the repair changed it. A PROTECTED library (or
    // one of another kind) is opened for writing only with --admin, as by
    // every other writing command. The bar follows the open (where the
    // repair happens) and the close.
    ProgressBar progress("repairing");
    progress.update(0);
    auto lib = openForWriting(path, o);
    progress.update(90);
    lib.reset();
    progress.update(100);
    progress.done();
    std::cout << (leftOpen ? "repaired " : "closed properly, nothing to repair: ") << path << "\n";
    return 0;
}

std::string hex32(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

std::string kindText(std::uint32_t flags) {
    std::string s;
    auto add = [&](std::uint32_t bit, const char* name) {
        if (!(flags & bit)) return;
        if (!s.empty()) s += ", ";
        s += name;
    };
    add(IR_KIND_PROTECTED, "PROTECTED");
    add(IR_KIND_IR_COMMANDS, "IR command library");
    add(IR_KIND_4, "kind 4");
    add(IR_KIND_RS232_COMMANDS, "RS-232 command library");
    return s.empty() ? "none" : s;
}

int runStat(Args& a) {
    a.finish(1, 1);
    const std::string& path = a.pos(0);
    IRLibraryHeaderInfo h{};
    if (IRReadLibraryHeader(path.c_str(), &h) != 1) {
        if (h.fileSize > 0) fail(kMsgShortHeader, {path, h.fileSize});
        if (const auto why = kv::libaccess::openProblem(path, false)) failWith(*why);
        fail(kMsgCannotRead, {path});
    }
    std::cout << "file size: " << h.fileSize << "\n"
              << "magic: " << hex32(h.magic) << (h.magic == IR_LIBRARY_MAGIC ? "" : " (bad)") << "\n"
              << "check: " << hex32(h.check) << (h.check == h.computedCheck ? "" : " (bad, computed " + hex32(h.computedCheck) + ")")
              << "\n"
              << "reserved: " << h.reserved << "\n"
              << "live count: " << h.liveCount << "\n"
              << "free-slot count: " << h.freeSlotCount << "\n"
              << "free bytes: " << h.freeBytes << "\n"
              << "end of records: " << h.endOfRecords << "\n"
              << "kind flags: " << hex32(h.kindFlags) << "\n"
              << "kind: " << kindText(h.kindFlags) << "\n"
              << "open marker: " << h.openMarker << "\n"
              << "journal: " << (h.journalPresent ? "present" : "none") << "\n";
    for (std::size_t i = 0; i < IR_FREE_SLOT_TABLE_ENTRIES; ++i)
        if (h.freeSlots[i].offset != 0)
            std::cout << "free slot " << i << ": offset " << h.freeSlots[i].offset << " size " << h.freeSlots[i].size
                      << "\n";
    return 0;
}

void printFault(std::int64_t offset, const std::string& text) {
    if (offset < 0)
        std::cout << "file: " << text << "\n";
    else
        std::cout << "offset " << offset << ": " << text << "\n";
}

int runCheck(Args& a) {
    a.finish(1, 1);
    const std::string& path = a.pos(0);
    ProgressBar bar("checking");
    bar.update(0);
    kv::Progress progress([&bar](const kv::ProgressState& s) { bar.update(s.percent, s.retries); });
    // A check that could not read the file (printing nothing) is tried again
    // while a writer holds it, for the --wait time.
    struct Unread : std::runtime_error {
        Unread() : std::runtime_error("unread") {}
    };
    long faults = -1;
    try {
        faults = retryWhileBusy(
            [&] {
                long printed = 0;
                const long n = Library::check(
                    path, [&](std::int64_t offset, const std::string& text) {
                        ++printed;
                        printFault(offset, text);
                    },
                    progress);
                if (n < 0 && printed == 0) throw Unread();
                return n;
            },
            [&](const std::exception& e) {
                return dynamic_cast<const Unread*>(&e) && kv::tools::libraryLockBusy(path, false);
            });
    } catch (const Unread&) {
    }
    bar.update(100);
    bar.done();
    if (faults < 0) {
        if (const auto why = kv::libaccess::openProblem(path, false)) failWith(*why);
        fail(kMsgCannotRead, {path});
    }
    if (faults == 1) fail(kMsgOneFault, {path});
    if (faults > 1) fail(kMsgFaults, {faults, path});
    std::cout << "no faults: " << path << "\n";
    return 0;
}

CommandRegistration regCreate{{"create", "LIB [--protected] [--kind 4|8] [--force]",
                               "creates an empty command library (an existing file only with --force)", runCreate}};
CommandRegistration regList{{"list", "LIB [--json]", "lists the remotes: manufacturer, type and model", runList}};
CommandRegistration regShow{{"show", "LIB MFR TYPE MODEL [--json]",
                             "lists a remote's functions: name, carrier, repeats, sustain, hex text", runShow}};
CommandRegistration regPut{{"put", "LIB MFR TYPE MODEL FUNCTION HEXTEXT... [--extra-space N] [--admin]",
                            "adds a function from hex text or replaces its code", runPut}};
CommandRegistration regNewRemote{{"new-remote", "LIB MFR TYPE MODEL [--extra-space N] [--admin]",
                                  "adds a remote without functions", runNewRemote}};
CommandRegistration regDelete{{"delete", "LIB MFR TYPE MODEL [--extra-space N] [--admin]", "deletes a remote",
                               runDelete}};
CommandRegistration regDeleteFunction{{"delete-function",
                                       "LIB MFR TYPE MODEL FUNCTION [--extra-space N] [--admin]",
                                       "deletes a function of a remote", runDeleteFunction}};
CommandRegistration regCompact{{"compact", "LIB [--admin]", "compacts a library", runCompact}};
CommandRegistration regRepair{{"repair", "LIB [--admin]",
                               "opens a library read-write, recovering it if it was left open",
                               runRepair}};
CommandRegistration regStat{{"stat", "LIB", "prints every field of the library header", runStat}};
CommandRegistration regCheck{{"check", "LIB", "verifies every structure of a library and names each fault",
                              runCheck}};
CommandRegistration regCopy{{"copy", "SRC DST [--remote MFR TYPE MODEL]... [--extra-space N] [--force]",
                             "creates DST with all remotes of SRC or the named ones (nothing when one cannot be copied)", runCopy}};

}  // namespace
