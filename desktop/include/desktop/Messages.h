// Message texts raised by the desktop services, by their string-table numbers
// (base/Message.h; 60700-60799 are this module's own).
//
// Threads: the table is constant and may be read from any thread.
#pragma once

#include "base/Message.h"

#include <span>
#include <string>

namespace kv::desktop {

inline constexpr int kMsgLibraryInUse = 21310;

// The texts of this table, and the table itself.
std::span<const MessageText> desktopMessageTexts();
const StringTable& desktopMessages();

// The text of message `id` with its "%s" filled in by `arg`; empty for an
// unknown number.
std::string messageText(int id, const std::string& arg = {});

}  // namespace kv::desktop
