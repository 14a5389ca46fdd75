// Texts of the command-line tools' shared dispatch: usage errors and the
// failures the dispatch reports itself (61000-61099, base/Message.h).
//
// Threads: the table is built once and constant; it may be read from any
// thread.
#pragma once

#include "base/MessageError.h"

#include <span>
#include <string>

namespace kv::tools {

enum ToolMessage : int {
    kMsgUsage = 61000,              // a command's own usage error: its text
    kMsgUnknownCommand = 61001,     // command, tool
    kMsgIncompleteCommand = 61002,  // group
    kMsgOptionNeedsValue = 61003,   // option
    kMsgOptionNeedsValues = 61004,  // option, count
    kMsgMissingArgument = 61005,
    kMsgUnknownOption = 61006,      // option
    kMsgTooManyArguments = 61007,
    kMsgNumberNeeded = 61008,       // what
    kMsgNotANumber = 61009,         // what, text
    kMsgNumberOutside = 61010,      // what, text, lowest, highest
    kMsgUnexpected = 61011,         // what the failure said
};

std::span<const MessageText> toolMessageTexts();
const StringTable& toolMessages();

// Text for a terminal: stored Windows-1252 text (a name in a message) is
// turned into UTF-8; text that already is UTF-8 is left as it is.
std::string displayText(const std::string& text);

}  // namespace kv::tools
