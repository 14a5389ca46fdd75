// Texts of the string table raised by the system file and its commands.
//
// Texts are kept byte for byte as the program shows them (two spaces after
// full stops included). 21020 carries the program's title for %s, 21162
// the device name and 21150 the model names of the two device types.
//
// Threads: the table is built once and constant; it may be read from any
// thread.
#pragma once

#include "base/MessageError.h"

#include <span>
#include <string>

namespace kv::model {

enum SystemMessage : int {
    kMsgUnableToRead = 21000,          // "Unable to read file"
    kMsgUnrecoverableInFile = 21001,   // "Unrecoverable error detected in file"
    kMsgFileCorrupted = 21002,         // "Unable to open because file is corrupted"
    kMsgCannotAddDevice = 21019,       // "This device cannot be added to the current system."
    kMsgConvertOldFile = 21020,        // "This file was created in an older version of %s.  ..."
    kMsgErrorWriting = 21050,          // "Unrecoverable error while writing file.  ..."
    kMsgUnableToCreate = 21051,        // "Unable to create file.  ..."
    kMsgCantPasteOtherType = 21150,    // "Can't paste %s buttons onto a %s page."
    kMsgMultipleButtons = 21160,       // "There are multiple buttons on the clipboard.  ..."
    kMsgNoMacroOnClipboard = 21161,    // "There is no Macro available on the clipboard."
    kMsgConfirmDeleteDevice = 21162,   // "This command will delete the entire device named:\n\n%s\n\nAre you sure?"
    kMsgPasteZoneSetup = 21164,        // "Do you want to paste the Zone setup with this keypad?"
};

// The application title (string 128), which 21020 names.
inline constexpr const char* kApplicationTitle = "Aurelle Zadidad Uzadoda";

// The texts of this table, and the table itself (base/Message.h).
std::span<const MessageText> systemMessageTexts();
const StringTable& systemMessages();

// The raw text of `id` (with its %s marker); empty for other numbers.
std::string systemMessageText(int id);

// The text of `id` with its %s (if any) replaced by `arg`.
std::string systemMessage(int id, const std::string& arg = {});

// A MessageError carrying `id` and its text.
MessageError systemError(int id, const std::string& arg = {});

}  // namespace kv::model
