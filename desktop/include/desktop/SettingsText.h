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
//
// Threads: the functions keep no state of their own; those that read or write
// settings follow the rules of the SettingsStore they are given.
#pragma once

#include "base/MessageError.h"
#include "desktop/Settings.h"
#include "desktop/SettingsStore.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kv::desktop {

struct SettingAddress {
    std::string key;                // full key path
    std::optional<std::string> value;  // none: the address names a key
};

// A setting name or value text that cannot be taken as given (60701-60705,
// 60707-60709, desktop/Messages.h): the tools report it as a usage error.
struct SettingTextError : MessageError {
    SettingTextError(int id, std::vector<MessageArg> args);
};

// Throws SettingTextError for a name of neither form.
SettingAddress parseSettingAddress(std::string_view text);
// Throws SettingTextError for anything but "dword:N" or "string:TEXT".
SettingValue parseSettingValueText(std::string_view text);

// The value a program would read: the stored one when it has the setting's
// type, else the setting's default; for settings without a default, whatever
// is stored. Nothing when there is neither. DWORDs print in decimal, strings
// as text, binary values as "hex:.." bytes.
std::optional<std::string> showSetting(const SettingsStore& store, const SettingAddress& address);

// The tools' "settings" commands. Bad names or values throw
// SettingTextError; a store that cannot be written throws MessageError 60710.
//   get:    the value (the default when missing); MessageError 60706 when
//           the setting has neither a value nor a default.
//   set:    stores the value, creating the key. A known setting (and a
//           dialog size) takes only a value of its type, and a string
//           only as long as its buffer allows: anything else would be read
//           back as the default.
// Names and string values must be Windows-1252 text: a character it cannot
// hold throws MessageError naming it.
//   delete: removes the value, or the key with everything below it.
//   list:   one line "NAME = VALUE" per known setting, as a program reads it.
std::string settingsGet(const SettingsStore& store, std::string_view name);
void settingsSet(SettingsStore& store, std::string_view name, std::string_view valueText);
void settingsDelete(SettingsStore& store, std::string_view name);
std::string settingsList(const SettingsStore& store);

// The lines of "list" one by one: the name as the tools write it (UTF-8), the
// setting's type and its value as shown (decimal for a DWORD).
struct ListedSetting {
    std::string name;
    SettingType type;
    std::string text;
};
std::vector<ListedSetting> settingsListed(const SettingsStore& store);

}  // namespace kv::desktop
