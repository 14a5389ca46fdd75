// Message texts raised by the compiler and the device image builder.
//
// Numbers are those of the program's string table; checks that the table
// has no entry for carry numbers of the compiler's own range (60100-60199,
// base/Message.h). Texts are kept byte for byte as shown (two spaces after
// full stops).
//
// Threads: the table is built once and constant; it may be read from any
// thread.
#pragma once

#include "base/MessageError.h"

#include <span>
#include <string>
#include <vector>

namespace kv::compiler {

enum CompilerMessage : int {
    kMsgAllPagesEmpty = 21113,
    kMsgArchiveDoesNotFit = 21123,
    kMsgIrCodeUnknownFormat = 21550,
    kMsgIrCodeCorrupted = 21551,
    kMsgMacroTooLong = 60100,
    kMsgLoopsTooDeep = 60101,
    kMsgBanksFull = 60102,
    kMsgCannotReadBack = 60103,     // what is wrong with the archive
    kMsgCannotWrite = 60104,        // path; cause: the system's reason
    kMsgCannotCreateFolder = 60105, // path; cause: the system's reason
    kMsgDigestFailed = 60106,
    kMsgCompressFailed = 60107,
    kMsgRebuildGeneralData = 60150, // what is wrong with the general data block
    kMsgRebuildBank = 60151,        // bank; what is wrong with it
    kMsgRebuildButton = 60152,      // frame, record; what the record holds
    kMsgRebuildMacro = 60153,       // bank code, address; what is wrong with the block
    kMsgRebuildIrCode = 60154,      // bank code, address; what is wrong with the code
};

// Text of the memory dialog and the callers of "All banks full".
inline constexpr const char* kAllBanksFull = "All banks full";

// The texts of this table, and the table itself (base/Message.h).
std::span<const MessageText> compilerMessageTexts();
const StringTable& compilerMessages();

std::string messageText(int id);
MessageError messageError(int id, std::vector<MessageArg> values = {}, std::string cause = {});

// A macro whose code would exceed 255 instructions.
MessageError macroTooLongError(int instructions);
// A macro whose counted repeats nest deeper than the loop registers allow.
MessageError loopsTooDeepError(int depth);

}  // namespace kv::compiler
