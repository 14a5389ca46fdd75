// How cmltool's commands open libraries and take names from the command line.
//
// Every command that reads or writes a library goes through these, so that
// all of them print the engine's messages the same way, answer its recovery
// question the same way, and ask the other registered programs before they
// write (a library open in the library editor is never written behind its
// back).
#pragma once

#include "Messages.h"
#include "base/MessageError.h"
#include "ircode/Library.h"
#include "ircode/RemoteRecord.h"
#include "libaccess/LibraryAccess.h"
#include "tools/Args.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kv::tools::cml {

// Throws message `id` of the tool's table (Messages.h) filled with `args`,
// with what a lower layer said about the failure as its cause.
[[noreturn]] void fail(int id, std::vector<MessageArg> args = {}, std::string cause = {});
// Throws the message of `e` again with `cause` (empty: none) added.
[[noreturn]] void failWithCause(const MessageError& e, const std::string& cause);
// Throws a message of libaccess (why a file cannot be used).
[[noreturn]] void failWith(const Message& m);

// What the system says about a library file that could not be used, and
// who holds its lock (libaccess/LibraryAccess.h).
using libaccess::lockHolder;
using libaccess::whyCannotCreate;
using libaccess::whyCannotOpen;
using libaccess::whyCannotWrite;
// Why the engine refused to open `path` with open error `code`, with the
// cmltool command or flag that would help.
std::string openFailureCause(const std::string& path, int code, bool forWriting);

// A stored (Windows-1252) name or text, as UTF-8 for the terminal.
std::string out(const std::string& stored);
// A name from the command line, as stored; `what` names it in messages. A
// name Windows-1252 cannot hold exactly, or one holding a control character,
// is refused with a message naming the character.
std::string nameArg(const std::string& utf8, const char* what);
// A function name from the command line, as stored (30005 when empty).
std::string functionArg(const std::string& utf8);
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
// first: it refuses when another registered program has the library open
// (libaccess::requireLibraryFree), after waiting for it as long as --wait
// says.
void beforeWrite(const std::string& lib);
// Asks as beforeWrite does, then runs `create` (the engine's creation of a
// library at `path`, which replaces the file only when nobody holds it);
// while another holder has the file both are tried again for the --wait
// time. False when `create` failed for good.
bool createWhenFree(const std::string& path, const std::function<bool()>& create);
// Routes the engine's message boxes to standard error; its one question
// (recover a library left open?) is answered OK.
void installPromptHandler();

// Open a library (libaccess::openForReading, openForWriting: the other
// programs asked first) with the prompt handler above installed; an engine
// failure keeps the engine's message and adds the file and the reason as its
// cause. While another holder has the file the open is tried again for the
// --wait time (tools/BusyWait.h).
std::unique_ptr<ircode::Library> openForReading(const std::string& path);
std::unique_ptr<ircode::Library> openForWriting(const std::string& path, const WriteOptions& o);
// Writes the remote; a refusal names the remote and the reason.
void writeRemote(ircode::Library& lib, const ircode::RemoteRecord& r);
// The remote `key`, or a failure naming why it cannot be had.
ircode::RemoteRecord fetchExisting(const ircode::Library& lib, const ircode::RemoteKey& key);
// The remote `key`, or a new one without functions when the library has none
// of that name (writing commands add the remote as they add its function).
ircode::RemoteRecord fetchOrNew(const ircode::Library& lib, const ircode::RemoteKey& key);

}  // namespace kv::tools::cml
