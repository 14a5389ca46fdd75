/*
 * Pairs each desktop message id with its kind and printf-style text. desktopMessages builds one
 * StringTable from this array on first use and returns that same table afterwards.
 */
#include "desktop/Messages.h"

namespace kv::desktop {
namespace {

constexpr MessageText kTexts[] = {
    {kMsgLibraryInUse, MessageKind::Warning,
     "The command library\n\n%s\n\nis in use by another application.  Please switch to that application and close "
     "the library."},

    {kMsgSettingsLineDamaged, MessageKind::Error, "settings line %d is damaged"},
    {kMsgSettingEmptyPart, MessageKind::Error, "empty part in setting name '%s'"},
    {kMsgSettingNameForm, MessageKind::Error,
     "setting name '%s' is neither common/SUB/VALUE, program/SUB/VALUE nor a key path"},
    {kMsgSettingNotDword, MessageKind::Error, "'%s' is not a DWORD (0 to 4294967295)"},
    {kMsgSettingValueForm, MessageKind::Error, "value '%s' must be dword:N or string:TEXT"},
    {kMsgSettingNamesKey, MessageKind::Error, "'%s' names a key, not a value"},
    {kMsgSettingNotSet, MessageKind::Error, "%s: not set, and it has no default"},
    {kMsgSettingWantsDword, MessageKind::Error, "%s is a DWORD setting: give dword:N"},
    {kMsgSettingWantsString, MessageKind::Error, "%s is a string setting: give string:TEXT"},
    {kMsgSettingTooLong, MessageKind::Error, "%s holds at most %d characters"},
    {kMsgSettingsCannotWrite, MessageKind::Error, "cannot write the settings file %s"},
};

}  // namespace

// The span points into the static array, so it stays valid for the whole run.
std::span<const MessageText> desktopMessageTexts() { return kTexts; }

const StringTable& desktopMessages() {
    // A function-local static is initialised once, even when threads call this at the same time.
    static const StringTable table({desktopMessageTexts()});
    return table;
}

}  // namespace kv::desktop
