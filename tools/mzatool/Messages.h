// mzatool's own message texts (numbers 61100-61499): failures of its
// commands that the core's tables have no text for. A reason the system
// gives (No such file or directory ...) is the message's cause.
#pragma once

#include "base/MessageError.h"

#include <span>
#include <string>
#include <vector>

namespace kv::mzatool {

enum ToolMessage : int {
    kMsgCannotRead = 61100,          // path
    kMsgCannotWrite = 61101,         // path
    kMsgCannotCreateFolder = 61102,  // folder
    kMsgDesignOfOtherType = 61103,   // folder, type found, type given, its number
    kMsgNoSuchSlot = 61104,          // slot number, group
    kMsgNotHexDigit = 61105,         // the character shown, position
    kMsgOddHexDigits = 61106,        // position
    kMsgFileExists = 61107,          // path
    kMsgStreamOfOtherType = 61108,   // path, type found, slot, the slot's type
    kMsgNoSlotInGroup = 61109,       // slot, group
    kMsgSlotHasNoMacro = 61110,      // slot, group
};

std::span<const MessageText> toolMessageTexts();
const StringTable& toolMessages();

MessageError toolError(int id, std::vector<MessageArg> values = {}, std::string cause = {});

}  // namespace kv::mzatool

namespace kv::mzatool {

// The string table of the system designer's side of the suite: every text
// mzatool can show, from the core modules it carries and its own. Built
// once at start; two texts under one number stop the tool at once.
const StringTable& programMessages();

}  // namespace kv::mzatool
