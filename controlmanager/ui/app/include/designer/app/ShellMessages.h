// Texts of the system designer's own string table: the program's title and
// names, the questions its shell asks, and the shell's failures.
//
// Numbers below 60000 are the program's string numbers and keep their texts
// exactly. Failures of the shell that have no string of the program use
// 62000-62099, this module's own range.
//
// Threads: the table is built once and constant; it may be read from any
// thread.
#pragma once

#include "base/MessageError.h"

#include <QString>

#include <span>
#include <string>

namespace kv::designer {

enum ShellMessage : int {
    kStrApplicationTitle = 128,          // "Aurelle Zadidad Uzadoda"
    kStrHelpFileName = 16002,            // "mzaman.hlp"
    kStrBrandAddress = 16005,            // the brand's web address
    kStrClipboardFormat = 16007,         // "MZA Data 2.0"
    kStrTypeMza1 = 16064,                // "MZA1"
    kStrTypeK2210 = 16065,               // "K2210"

    kMsgNoApplicationFolder = 62000,     // "ERROR: Failed to find application directory."
    kMsgHookNotInstalled = 62001,        // the pointer-watch hook refused
    kMsgLibraryEditorNotStarted = 62002, // program, reason
    kMsgSaveChanges = 62003,             // "Save changes to %s?"
    kMsgResetWindowSettings = 62004,     // "Are You Sure?"
    kMsgNoDeviceToImport = 62005,        // file
    kMsgCannotOpenSystem = 62006,        // file
    kMsgScreenshotNotWritten = 62007,    // file
    kMsgClipboardNotWritten = 62008,     // (cause: why)
    kMsgNoDeviceWindow = 62009,          // a headless copy or paste found no device
};

std::span<const MessageText> shellMessageTexts();
// The shell's table. Failures of the core arrive as MessageError with their
// text already filled from their own module's table.
const StringTable& designerMessages();

// The text of a number of the designer's table, filled; the number's own
// form ("Message N") when the table lacks it.
QString designerText(int id, std::vector<MessageArg> args = {});

// "Aurelle Zadidad Uzadoda".
QString applicationTitle();
// The name of a device type for messages and lists: "MZA1", "K2210", or the
// number of another type.
QString deviceTypeName(int deviceType);

// Makes the program's icons and help pages (compiled into this library)
// available; safe to call more than once.
void loadDesignerResources();

// A MessageError of the designer's table.
MessageError shellError(int id, std::vector<MessageArg> args = {}, std::string cause = {});

}  // namespace kv::designer
