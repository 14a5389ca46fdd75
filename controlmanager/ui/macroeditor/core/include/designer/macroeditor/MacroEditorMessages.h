// Message texts raised by the macro editor, by their string-table numbers
// (base/Message.h); 62300-62349 are this module's own. `editorMessages()`
// also carries the model's and the desktop's tables, so every failure the
// editor shows can be filled from it.
//
// Threads: the table is constant and may be read from any thread.
#pragma once

#include "base/Message.h"

#include <span>

namespace kv::designer::macroeditor {

enum MacroEditorMessage : int {
    kMsgLibraryNotCompatible = 21311,
    kMsgCannotOpenLibrary = 21312,
    kMsgNoInfraredCommands = 21315,
    kMsgNoRs232Commands = 21316,

    kMsgDelayRange = 62300,        // lowest, highest ("%d.%d" seconds)
    kMsgDirectByte = 62301,        // byte number
    kMsgRepeatCount = 62302,       // lowest, highest
    kMsgRs232Empty = 62303,
    kMsgRs232Format = 62304,
    kMsgUnknownCondition = 62305,  // condition
    kMsgInternalChoice = 62306,
    kMsgMinimumRepeats = 62307,    // highest
    kMsgIrPort = 62308,
    kMsgNotEditable = 62310,
};

std::span<const MessageText> macroEditorMessageTexts();
const StringTable& editorMessages();

}  // namespace kv::designer::macroeditor
