// Message texts raised by the desktop services, by their string-table numbers.
//
// Threads: the table is constant; messageText may be called from any thread.
#pragma once

#include <string>

namespace kv::desktop {

inline constexpr int kMsgLibraryInUse = 21310;

// The text of message `id` with its "%s" filled in by `arg`; empty for an
// unknown number.
std::string messageText(int id, const std::string& arg = {});

}  // namespace kv::desktop
