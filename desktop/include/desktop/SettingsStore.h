// The per-user settings store: typed values under key paths, in one file that
// every program of the suite shares.
//
// A key path is a list of names separated by backslashes
// ("Software\Korvane\Common Settings\Comm"); names of keys and of values are
// compared without regard to case (Windows-1252 folding) and keep the case
// they were first written with. A value is a DWORD, a string (8-bit
// Windows-1252 text, stored without its terminating NUL) or binary bytes.
//
// File format (text, so that an installer can read it and fix it by hand):
//
//     KORVANE-REGISTRY 1
//     [Software\Korvane\Common Settings\Comm]
//     "Last Port"=dword:00000001
//     "Directory"="C:\\Libraries"
//     "State"=hex:0a,ff,00
//
// The first line is the signature. Each "[path]" line opens a key; the value
// lines below it belong to that key. Value names and string values are quoted;
// inside quotes a backslash escapes '"' and '\', and "\xHH" stands for any byte
// outside printable ASCII. A DWORD is exactly eight hex digits; binary data is
// a list of two-digit hex bytes separated by commas (possibly empty). Blank
// lines are allowed anywhere. Anything else makes the file "damaged".
//
// Invariants kept by the writer:
// - Readers never lock: every write goes to a temporary file in the same
//   directory, is synced and renamed over the store, so a reader sees either
//   the old file or the new one, never a mixture.
// - Writers serialise on an exclusive flock of "<file>.lock" and re-read the
//   file under that lock before changing it, so two processes writing at the
//   same time both keep their change.
// - A damaged file reads as empty (every read gives its default) and is never
//   lost: the first write after the damage hard-links it aside as
//   "<file>.damaged" (or ".damaged.2", ".damaged.3", ... when taken) before
//   the new file replaces it.
// - A file that exists but cannot be read is never replaced.
//
// Threads: each read or write is one whole operation on the file, and writers
// take the lock file with a descriptor of their own, so one SettingsStore (or
// several over the same file) may be read and written from several threads at
// once, as from several processes. setLockPatience is the exception: call it
// before the store is shared.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kv::desktop {

using BinaryValue = std::vector<std::uint8_t>;
// One stored value: a DWORD, a string or binary bytes.
using SettingValue = std::variant<std::uint32_t, std::string, BinaryValue>;

class SettingsStore {
public:
    // The store of the current user: $KORVANE_REGISTRY when set, else
    // $XDG_CONFIG_HOME/korvane/registry, else ~/.config/korvane/registry.
    static std::filesystem::path defaultPath();

    SettingsStore();  // at defaultPath()
    explicit SettingsStore(std::filesystem::path file);

    const std::filesystem::path& path() const { return path_; }

    // How long a writer waits for another writer's lock before it gives up
    // (the write then fails).
    void setLockPatience(std::chrono::milliseconds patience) { patience_ = patience; }

    // The value, or nothing when the key or the value does not exist, or the
    // file is missing, unreadable or damaged.
    std::optional<SettingValue> read(std::string_view keyPath, std::string_view valueName) const;
    bool keyExists(std::string_view keyPath) const;

    // Each returns false when the change could not be stored; the store is
    // then unchanged. Writing creates the key (and its parents) when missing.
    bool write(std::string_view keyPath, std::string_view valueName, const SettingValue& value);
    // Creates the key (with no values) when it does not exist yet.
    bool createKey(std::string_view keyPath);
    // Removes the key with its values and every key below it. Removing a
    // key that does not exist succeeds.
    bool deleteKey(std::string_view keyPath);
    bool deleteValue(std::string_view keyPath, std::string_view valueName);

    // True when the file exists and cannot be parsed.
    bool isDamaged() const;

private:
    std::filesystem::path path_;
    std::chrono::milliseconds patience_{5000};
};

// Parsed form of a store file, exposed for tests and tools.
struct SettingsKey {
    std::string path;  // normalised: no leading, trailing or doubled backslashes
    std::vector<std::pair<std::string, SettingValue>> values;
};
struct SettingsDocument {
    std::vector<SettingsKey> keys;  // in file order
};
// Throws MessageError 60700 naming the line when the text is damaged.
SettingsDocument parseSettings(std::string_view text);
std::string formatSettings(const SettingsDocument& doc);

}  // namespace kv::desktop
