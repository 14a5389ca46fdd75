// The library editor's string table: the program's names and titles, the
// questions and notices of its library commands, and the texts of the
// modules it carries (base, ircode, desktop), so that every message the
// program shows is found by its number in one table.
//
// Numbers below 60000 are the program's own string numbers and keep their
// texts exactly. Texts the program has no number for use 62450-62499, this
// module's own range.
//
// Threads: the table is built once and constant; it may be read from any
// thread.
#pragma once

#include "base/MessageError.h"

#include <span>
#include <string>
#include <vector>

namespace kv::codewell {

enum CodewellString : int {
    kStrProgramName = 16000,   // "Codewell"
    kStrHelpFile = 16002,      // "codewell.hlp"
    kStrLongTitle = 16003,     // the long title of message boxes and the main window
    kStrNamingAidFile = 16004,  // "rmtwiz.ini"
    kStrSupportFile = 16005,   // "support.ini"

    // Questions and notices of the library commands.
    kMsgImportNotIr = 62450,           // "Can't import from a non-IR Command Library"
    kMsgAskProtected = 62451,          // the PROTECTED question of File New
    kMsgAreYouSure = 62452,            // "Are You Sure?"
    kMsgExportDone = 62453,            // path, count
    kMsgConflictLead = 62454,          // the conflict question: before the remote ...
    kMsgConflictRemote = 62455,        // ... the remote: manufacturer, type, model ...
    kMsgConflictTail = 62456,          // ... and after it
    kMsgImportAdded = 62457,           // above the list of "Import Successful"
    kMsgTempLibraryFailed = 62458,     // "Error creating temporary library!"
    kMsgEngineSays = 62459,            // the library engine's own text, as it gives it

    // Titles of the library commands' dialogs.
    kTitleCreateLibrary = 62470,       // "Create IR Library"
    kTitleSaveAs = 62471,              // "Save Library As"
    kTitleExportTo = 62472,            // "Export Remotes To"
    kTitleImportFrom = 62473,          // "Import from IR Library"
    kTitleImportDirectory = 62474,     // "Select Directory for Import"
    kTitleDeleteRemote = 62475,        // "Delete Remote"
    kTitleSelectExport = 62476,        // "Select Remotes to Export"
    kTitleImportSuccessful = 62477,    // "Import Successful"
    kTitleCreateRemote = 62478,        // "Create New Remote"
    kTitleDuplicateRemote = 62479,     // "Duplicate Current Remote"
    kTitleRenameRemote = 62480,        // "Rename Current Remote"
    kTitleEngine = 62481,              // "Error", the engine's boxes
    kTitleCommunicationsSetup = 62482, // "Communications Setup"

    // Import and export of Pronto hex and lircd.conf files.
    kMsgExchangeCannotRead = 62483,    // path
    kMsgExchangeCannotWrite = 62484,   // path
    kMsgExchangeExportDone = 62485,    // path, count
    kMsgExchangeIssuesLead = 62486,    // above the list of codes not carried over
    kMsgExchangeOverLibrary = 62487,   // path: the export would replace the open library
    kMsgPrintFailed = 62488,           // the printer could not be painted on
    kTitleImportExchange = 62490,      // "Import from File"
    kTitleExportExchange = 62491,      // "Export to File"
    kTitleExchangeIssues = 62492,      // "Codes Not Carried Over"
    kStrProntoFilter = 62493,          // "Pronto Hex Files (*.txt)"
    kStrLircdFilter = 62494,           // "lircd.conf Files (*.conf *.lircd.conf)"
};

// This module's texts, and the program's whole table.
std::span<const MessageText> codewellMessageTexts();
const StringTable& codewellMessages();

// The filled text of `id` from the program's table ("Message N" when the
// table lacks it).
std::string codewellText(int id, std::vector<MessageArg> args = {});

// The error of message `id` of the program's table.
MessageError codewellError(int id, std::vector<MessageArg> args = {}, std::string cause = {});

}  // namespace kv::codewell
