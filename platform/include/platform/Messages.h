// Message texts of the platform layers (numbers 60300-60399): compound-file
// storage, serial ports, HID backends.
//
// Failures of the operating system keep the system's reason as the message's
// cause ("cannot open x.mza: No such file or directory").
//
// Threads: the table is built once and constant; it may be read from any
// thread.
#pragma once

#include "base/MessageError.h"

#include <span>

namespace kv::platform {

enum PlatformMessage : int {
    kMsgCannotExamine = 60300,        // path
    kMsgCannotRead = 60301,           // path
    kMsgCannotWrite = 60302,          // path
    kMsgCannotOpenFolder = 60303,     // folder
    kMsgCannotSyncFolder = 60304,     // folder
    kMsgCannotCreateIn = 60305,       // folder
    kMsgCannotOpen = 60306,           // path
    kMsgCannotLock = 60307,           // path
    kMsgCannotSetMode = 60308,        // path
    kMsgCannotSync = 60309,           // path
    kMsgCannotReplace = 60310,        // path
    kMsgNameCharacter = 60311,        // character
    kMsgNameLength = 60312,           // name
    kMsgNotAFile = 60313,             // path
    kMsgNotCompoundFile = 60314,      // path
    kMsgNotCompoundFileWhy = 60315,   // path, what the reader said
    kMsgNestedTooDeep = 60316,        // path
    kMsgUnreadableEntry = 60317,      // path
    kMsgDamagedStream = 60318,        // path, stream
    kMsgUnreadableStream = 60319,     // path, stream
    kMsgDuplicateElement = 60320,     // path, element
    kMsgCannotAddElement = 60321,     // element
    kMsgCannotWriteStream = 60322,    // stream
    kMsgCannotCloseElement = 60323,   // element
    kMsgCannotStartFile = 60324,
    kMsgCannotFinishFile = 60325,
    kMsgNoTemporaryFile = 60326,      // folder
    kMsgOpenElsewhere = 60327,        // path
    kMsgKeepsChanging = 60328,        // path
    kMsgNoStreamHandle = 60329,
    kMsgStreamDeleted = 60330,        // stream
    kMsgHandleReadOnly = 60331,
    kMsgStreamTooLarge = 60332,
    kMsgFileClosed = 60333,
    kMsgNoSuchStream = 60334,         // stream, path
    kMsgFileReadOnly = 60335,         // path
    kMsgElementExists = 60336,        // element, path
    kMsgChangedOutside = 60337,       // path
};

// The texts of this table, and the table itself (base/Message.h).
std::span<const MessageText> platformMessageTexts();
// The serial ports (60340-60369, SerialPortMessages.cpp) and the HID
// backends (60370-60399, HidMessages.cpp).
std::span<const MessageText> serialPortMessageTexts();
std::span<const MessageText> hidMessageTexts();
const StringTable& platformMessages();

}  // namespace kv::platform
