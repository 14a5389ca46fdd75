// Texts of the library editor's shell: the failures of the shell itself,
// over the program's table (codewell/Messages.h: its names and file names,
// the library commands' texts and those of the modules it carries), which
// the shell's table holds whole.
//
// Numbers below 60000 are the program's string numbers and keep their texts
// exactly. Failures of the shell that have no string of the program use
// 62500-62549, this module's own range.
//
// Threads: the table is built once and constant; it may be read from any
// thread.
#pragma once

#include "base/MessageError.h"
#include "codewell/Messages.h"

#include <QString>

#include <span>
#include <string>
#include <vector>

namespace kv::codewell {

enum ShellMessage : int {
    // The program's names and file names (16000-16005) are those of
    // codewell/Messages.h.
    kStrSupportAddress = 62500,          // the built-in support page
    kMsgHookNotInstalled = 62501,        // the pointer-watch hook refused
    kMsgNoApplicationFolder = 62502,     // the program's folder cannot be told
    kMsgScreenshotNotWritten = 62503,    // file
    kMsgNoSuchRemote = 62504,            // manufacturer, type, model, library
    kMsgLibraryNotOpened = 62505,        // file
    kMsgUnwrittenRemote = 62506,         // manufacturer, type, model
};

std::span<const MessageText> shellMessageTexts();
// The shell's table with the program's table of the library commands and
// the texts of the modules whose failures reach the shell (the library
// engine's wrapper, the desktop services).
const StringTable& shellMessages();

// The filled text of a number of that table, for widgets.
QString shellText(int id, std::vector<MessageArg> args = {});
// The text of a message as the program shows it.
QString messageText(const Message& message);

// "Codewell" and the long title.
QString shortName();
QString longTitle();

// The program's version as the build gives it, without a "v"; empty when it
// has none.
QString programVersion();

// Makes the program's icons and help page (compiled into this library)
// available; safe to call more than once.
void loadCodewellResources();

MessageError shellError(int id, std::vector<MessageArg> args = {}, std::string cause = {});

}  // namespace kv::codewell
