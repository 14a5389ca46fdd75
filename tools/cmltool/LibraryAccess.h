// How cmltool's commands open libraries and take names from the command line.
//
// Every command that reads or writes a library goes through these, so that
// all of them print the engine's messages the same way, answer its recovery
// question the same way, and ask the other registered programs before they
// write (a library open in the library editor is never written behind its
// back).
#pragma once

#include "ircode/Library.h"
#include "ircode/RemoteRecord.h"
#include "tools/Args.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kv::tools::cml {

[[noreturn]] void fail(const std::string& text);

// A stored (Windows-1252) name or text, as UTF-8 for the terminal.
std::string out(const std::string& stored);
// A name from the command line, as stored; `what` names it in messages.
std::string nameArg(const std::string& utf8, const char* what);
ircode::RemoteKey keyArgs(const std::string& mfr, const std::string& type, const std::string& model);
inline ircode::RemoteKey keyArgs(const Args& a, std::size_t first) {
    return keyArgs(a.pos(first), a.pos(first + 1), a.pos(first + 2));
}
// "manufacturer<TAB>type<TAB>model", as `list` prints a remote.
std::string keyText(const ircode::RemoteKey& k);

struct WriteOptions {
    bool admin = false;
    std::optional<std::uint16_t> extraSpace;
};
// Takes --admin and --extra-space N.
WriteOptions writeOptions(Args& a);

// Every command that creates or opens a library for writing calls this
// first: it refuses when another registered program has the library open.
void beforeWrite(const std::string& lib);
// Routes the engine's message boxes to standard error; its one question
// (recover a library left open?) is answered OK.
void installPromptHandler();

std::unique_ptr<ircode::Library> openForReading(const std::string& path);
std::unique_ptr<ircode::Library> openForWriting(const std::string& path, const WriteOptions& o);
// The remote `key`, or a failure naming why it cannot be had.
ircode::RemoteRecord fetchExisting(const ircode::Library& lib, const ircode::RemoteKey& key);
// The remote `key`, or a new one without functions when the library has none
// of that name (writing commands add the remote as they add its function).
ircode::RemoteRecord fetchOrNew(const ircode::Library& lib, const ircode::RemoteKey& key);

}  // namespace kv::tools::cml
