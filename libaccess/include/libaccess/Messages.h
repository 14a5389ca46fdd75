// Message texts of library access, by their string-table numbers
// (base/Message.h; 60900-60999 are this module's own): why a library file
// cannot be opened, created or written, naming the file and the system's
// reason.
//
// Threads: the table is constant and may be read from any thread.
#pragma once

#include "base/Message.h"

#include <span>

namespace kv::libaccess {

inline constexpr int kMsgCannotOpenFile = 60900;     // file, reason
inline constexpr int kMsgCannotCreateFile = 60901;   // file, reason
inline constexpr int kMsgCannotWriteFolder = 60902;  // folder, file, reason
inline constexpr int kMsgCannotWriteFile = 60903;    // file, reason
inline constexpr int kMsgHeldElsewhere = 60904;      // file
inline constexpr int kMsgHeldByProcess = 60905;      // file, process

// The texts of this table, and the table itself.
std::span<const MessageText> libaccessMessageTexts();
const StringTable& libaccessMessages();

}  // namespace kv::libaccess
