// The settings as the command-line tools name and show them.
//
// A setting is named "common/SUB/VALUE" (the common tree), "program/SUB/VALUE"
// (the system designer's tree) or by its full key path with the value name as
// the last part ("Software\Korvane\Nivex\Settings\Tolerance"). A key alone is
// "common/SUB", "program/SUB" or a full path ending in a backslash. Values are
// written as "dword:N" (decimal or 0x-hex) or "string:TEXT".
//
// Text crosses the terminal boundary here: command-line text is UTF-8, stored
// strings are Windows-1252.
#pragma once

#include "desktop/SettingsStore.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kv::desktop {

struct SettingAddress {
    std::string key;                // full key path
    std::optional<std::string> value;  // none: the address names a key
};

// Throws std::invalid_argument for a name of neither form.
SettingAddress parseSettingAddress(std::string_view text);
// Throws std::invalid_argument for anything but "dword:N" or "string:TEXT".
SettingValue parseSettingValueText(std::string_view text);

// The value a program would read: the stored one when it has the setting's
// type, else the setting's default; for settings without a default, whatever
// is stored. Nothing when there is neither. DWORDs print in decimal, strings
// as text, binary values as "hex:.." bytes.
std::optional<std::string> showSetting(const SettingsStore& store, const SettingAddress& address);

// The tools' "settings" commands. Bad names or values throw
// std::invalid_argument; a store that cannot be written throws
// std::runtime_error.
//   get:    the value (the default when missing); runtime_error when the
//           setting has neither a value nor a default.
//   set:    stores the value, creating the key.
//   delete: removes the value, or the key with everything below it.
//   list:   one line "NAME = VALUE" per known setting, as a program reads it.
std::string settingsGet(const SettingsStore& store, std::string_view name);
void settingsSet(SettingsStore& store, std::string_view name, std::string_view valueText);
void settingsDelete(SettingsStore& store, std::string_view name);
std::string settingsList(const SettingsStore& store);

}  // namespace kv::desktop
