// The small access layer through which a program reads and writes its
// settings: two trees under the company key -- the program's own tree and the
// tree shared by every program of the family -- each holding sub-keys with
// named values.
//
// Failures are never reported to the user: a read of a missing key or value,
// or of a value of the wrong type, gives the default; a write that cannot be
// stored is ignored by the callers (the functions still say so, for tools and
// tests).
//
// Threads: a Settings holds nothing but its store and program key, so it may
// be used from several threads at once as far as its SettingsStore may. The
// table of known settings is built once, thread-safely, and never changes.
#pragma once

#include "desktop/SettingsStore.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::desktop {

inline constexpr std::string_view kCompanyKey = "Software\\Korvane";
inline constexpr std::string_view kCommonTree = "Software\\Korvane\\Common Settings";
// Program key of the system designer (its string 16004).
inline constexpr std::string_view kDesignerProgramKey = "MZA Program Manager";

class Settings {
public:
    // `programKey` is the name below the company key ("MZA Program Manager").
    Settings(SettingsStore& store, std::string programKey);

    std::string programTree() const;
    std::string treeKey(std::string_view subKey, bool common) const;

    // The stored string when it is of string type and fits `capacity`
    // characters including the terminating NUL; otherwise the default, cut to
    // capacity - 1 characters. A stored string that does not fit also gives
    // the default: a cut path or name would silently point somewhere else.
    std::string ReadSettingString(std::string_view subKey, std::string_view value, std::string_view defaultText,
                                  std::size_t capacity, bool common) const;
    // The stored number when it is a DWORD; otherwise the default.
    std::uint32_t ReadSettingInt(std::string_view subKey, std::string_view value, std::uint32_t defaultValue,
                                 bool common) const;

    bool WriteSettingString(std::string_view subKey, std::string_view value, std::string_view text, bool common);
    bool WriteSettingInt(std::string_view subKey, std::string_view value, std::uint32_t number, bool common);
    bool DeleteSettingKey(std::string_view subKey, bool common);

    SettingsStore& store() { return store_; }
    const SettingsStore& store() const { return store_; }

private:
    SettingsStore& store_;
    std::string programKey_;
};

// --- The settings the suite keeps -------------------------------------------

enum class SettingType { Dword, String };

// One entry of the table of known settings: `key` is a full key path.
struct KnownSetting {
    std::string_view key;
    std::string_view value;
    SettingType type;
    std::uint32_t defaultNumber;  // for DWORD settings
    std::size_t capacity;         // for strings: buffer size including the NUL
    std::string_view meaning;
};

// Every setting with a fixed name and default (communications, debug
// switches, the designer's options and library choices, the capture
// settings, the Internet user information). Dialog sizes are named by their
// dialogs and have no default; they are not listed.
const std::vector<KnownSetting>& knownSettings();
const KnownSetting* findKnownSetting(std::string_view keyPath, std::string_view value);

// Sub-keys and values named by several callers.
inline constexpr std::string_view kCommSubKey = "Comm";
inline constexpr std::string_view kLastPortValue = "Last Port";
inline constexpr std::string_view kHighSpeedValue = "High Speed";
inline constexpr std::string_view kDialogSizesSubKey = "Dialog Box Sizes";
inline constexpr std::size_t kPathCapacity = 260;  // 259 characters and the NUL
inline constexpr std::size_t kNameCapacity = 21;   // 20 characters and the NUL

}  // namespace kv::desktop
