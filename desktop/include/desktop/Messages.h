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

// The settings file and the settings commands' names and values.
inline constexpr int kMsgSettingsLineDamaged = 60700;   // line (cause: what is wrong)
inline constexpr int kMsgSettingEmptyPart = 60701;      // name
inline constexpr int kMsgSettingNameForm = 60702;       // name
inline constexpr int kMsgSettingNotDword = 60703;       // text
inline constexpr int kMsgSettingValueForm = 60704;      // text
inline constexpr int kMsgSettingNamesKey = 60705;       // name
inline constexpr int kMsgSettingNotSet = 60706;         // name
inline constexpr int kMsgSettingWantsDword = 60707;     // name
inline constexpr int kMsgSettingWantsString = 60708;    // name
inline constexpr int kMsgSettingTooLong = 60709;        // name, characters
inline constexpr int kMsgSettingsCannotWrite = 60710;   // file

// The texts of this table, and the table itself.
std::span<const MessageText> desktopMessageTexts();
const StringTable& desktopMessages();

}  // namespace kv::desktop
