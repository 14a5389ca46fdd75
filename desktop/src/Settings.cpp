/*
 * Reads and writes program settings through a SettingsStore, placing each one either under the
 * program's own tree (kCompanyKey plus the program key given at construction) or under a shared
 * common tree. Reads never fail: a missing value, a value of the other type or a string too long
 * for the caller's capacity all give the default instead. Writes and deletes pass straight to the
 * store and return its success flag. A static table lists known settings with key path, value
 * name, type, two numbers and a description, and can be searched without regard to case.
 */
#include "desktop/Settings.h"

#include "base/Cp1252.h"

namespace kv::desktop {

Settings::Settings(SettingsStore& store, std::string programKey) : store_(store), programKey_(std::move(programKey)) {}

std::string Settings::programTree() const { return std::string(kCompanyKey) + "\\" + programKey_; }

// Joins tree and subKey with one backslash; e.g. subKey "Comm" with common false gives
// programTree() followed by "\Comm". Doubled or leading backslashes in subKey are left for the
// store, which drops empty path segments.
std::string Settings::treeKey(std::string_view subKey, bool common) const {
    return (common ? std::string(kCommonTree) : programTree()) + "\\" + std::string(subKey);
}

std::string Settings::ReadSettingString(std::string_view subKey, std::string_view value, std::string_view defaultText,
                                        std::size_t capacity, bool common) const {
    // With no room even for a terminator nothing fits, and this also keeps capacity - 1 below from
    // wrapping round to the largest size_t.
    if (capacity == 0) return {};
    auto stored = store_.read(treeKey(subKey, common), value);
    if (stored) {
        // A stored string is used only when it is shorter than capacity, leaving room for a
        // terminator as in a fixed C buffer; a stored dword or binary value, or a longer string,
        // falls through to the default.
        if (auto* s = std::get_if<std::string>(&*stored); s && s->size() < capacity) return *s;
    }
    // The default is cut to capacity - 1 characters: with capacity 5 and default "defaults" the
    // result is "defa".
    return std::string(defaultText.substr(0, capacity - 1));
}

std::uint32_t Settings::ReadSettingInt(std::string_view subKey, std::string_view value, std::uint32_t defaultValue,
                                       bool common) const {
    auto stored = store_.read(treeKey(subKey, common), value);
    // Only a dword value counts; a string holding digits, a binary value, or a missing, unreadable
    // or damaged store gives defaultValue.
    if (stored)
        if (auto* d = std::get_if<std::uint32_t>(&*stored)) return *d;
    return defaultValue;
}

// False when the store refuses the key path (empty or holding a control character) or cannot lock,
// read or replace its file.
bool Settings::WriteSettingString(std::string_view subKey, std::string_view value, std::string_view text,
                                  bool common) {
    return store_.write(treeKey(subKey, common), value, std::string(text));
}

bool Settings::WriteSettingInt(std::string_view subKey, std::string_view value, std::uint32_t number, bool common) {
    return store_.write(treeKey(subKey, common), value, number);
}

bool Settings::DeleteSettingKey(std::string_view subKey, bool common) {
    // A subKey that is empty or only backslashes would be normalised by the store to the tree
    // itself, and deleting that removes every key below it.
    if (subKey.find_first_not_of('\\') == std::string_view::npos) return false;  // never a whole tree
    return store_.deleteKey(treeKey(subKey, common));
}

// Built once on first call and shared afterwards; rows hold full key paths from the store's root,
// not subkeys, so they are matched against complete paths.
const std::vector<KnownSetting>& knownSettings() {
    using T = SettingType;
    static const std::vector<KnownSetting> table = {
        {"Software\\Korvane\\Common Settings\\Comm", "Last Port", T::Dword, 1, 0,
         "serial port 1-4 last chosen in the communications setup"},
        {"Software\\Korvane\\Common Settings\\Comm", "High Speed", T::Dword, 1, 0,
         "transfer speed: 0 Low (4800), 1 High (57600), 2 Medium (19200)"},
        {"Software\\Korvane\\Common Settings\\Comm", "COM1 Device", T::String, 0, kPathCapacity,
         "device path that stands for COM1 (default /dev/ttyS0)"},
        {"Software\\Korvane\\Common Settings\\Comm", "COM2 Device", T::String, 0, kPathCapacity,
         "device path that stands for COM2 (default /dev/ttyS1)"},
        {"Software\\Korvane\\Common Settings\\Comm", "COM3 Device", T::String, 0, kPathCapacity,
         "device path that stands for COM3 (default /dev/ttyS2)"},
        {"Software\\Korvane\\Common Settings\\Comm", "COM4 Device", T::String, 0, kPathCapacity,
         "device path that stands for COM4 (default /dev/ttyS3)"},
        {"Software\\Korvane\\Common Settings\\Comm", "HID Simulator", T::String, 0, kPathCapacity,
         "socket of a simulated USB unit; when set, USB transfers go to it instead of real units"},
        {"Software\\Korvane\\Common Settings\\Debug", "Extended COM Errors", T::Dword, 0, 0,
         "non-zero shows the retry counters in the progress window"},
        {"Software\\Korvane\\MZA Program Manager\\Options", "Hide Paste Warning", T::Dword, 0, 0,
         "non-zero suppresses the warning before pasting keypad buttons"},
        {"Software\\Korvane\\MZA Program Manager\\Command Library", "Directory", T::String, 0, kPathCapacity,
         "folder last used to open a command library"},
        {"Software\\Korvane\\MZA Program Manager\\Command Library", "Command Library", T::String, 0, kPathCapacity,
         "command library used by the macro editor when its own value is empty"},
        {"Software\\Korvane\\MZA Program Manager\\Macro Editor", "Command Library", T::String, 0, kPathCapacity,
         "command library last used in the macro editor"},
        {"Software\\Korvane\\MZA Program Manager\\Macro Editor", "Manufacturer", T::String, 0, kNameCapacity,
         "manufacturer of the remote last chosen in the macro editor"},
        {"Software\\Korvane\\MZA Program Manager\\Macro Editor", "Type", T::String, 0, kNameCapacity,
         "type of the remote last chosen in the macro editor"},
        {"Software\\Korvane\\MZA Program Manager\\Macro Editor", "Model", T::String, 0, kNameCapacity,
         "model of the remote last chosen in the macro editor"},
        {"Software\\Korvane\\Nivex\\Settings", "Tolerance", T::Dword, 15, 0, "learned-code matching tolerance"},
        {"Software\\Korvane\\Nivex\\Settings", "LowFreqTolerance", T::Dword, 25, 0,
         "learned-code matching tolerance at low carrier frequencies"},
        {"Software\\Korvane\\Nivex\\Settings", "NeverMatch", T::Dword, 0, 0, "non-zero turns learned-code matching off"},
        {"Software\\Korvane\\Nivex\\DumpIR", "WriteToDisk", T::Dword, 0, 0,
         "non-zero writes raw capture timings to disk"},
        {"Software\\Korvane\\Nivex\\DumpIR", "DumpFile", T::String, 0, kPathCapacity, "raw capture dump file (default irdata.bin in the cache folder)"},
        {"Software\\Korvane\\Nivex\\DumpIR", "ReloadFile", T::String, 0, kPathCapacity, "raw capture read instead while Shift is down (default irdata_in.bin)"},
        {"Software\\Korvane\\Z4Ozeder\\Internet User Info", "Name", T::String, 0, 80, "submitter's name"},
        {"Software\\Korvane\\Z4Ozeder\\Internet User Info", "Company", T::String, 0, 80, "submitter's company"},
        // The address has several lines and is stored as Base64 of at most
        // 339 characters: 452 characters and the NUL.
        {"Software\\Korvane\\Z4Ozeder\\Internet User Info", "Address", T::String, 0, 453,
         "submitter's address, Base64"},
        {"Software\\Korvane\\Z4Ozeder\\Internet User Info", "Phone", T::String, 0, 32, "submitter's phone"},
        {"Software\\Korvane\\Z4Ozeder\\Internet User Info", "Fax", T::String, 0, 32, "submitter's fax"},
        {"Software\\Korvane\\Z4Ozeder\\Internet User Info", "EMail", T::String, 0, 256, "submitter's e-mail"},
        {"Software\\Korvane\\Z4Ozeder\\Internet User Info", "ShowPrefs", T::Dword, 0, 0,
         "contact details shown: 1 none, 2 name and company, 3 all"},
    };
    return table;
}

// Linear scan returning the first row whose key path and value name both match without regard to
// case, or nullptr. Paths are compared as written, so a doubled or trailing backslash stops a
// match.
const KnownSetting* findKnownSetting(std::string_view keyPath, std::string_view value) {
    for (const auto& k : knownSettings())
        if (cp1252::equalNoCase(k.key, keyPath) && cp1252::equalNoCase(k.value, value)) return &k;
    return nullptr;
}

}  // namespace kv::desktop
