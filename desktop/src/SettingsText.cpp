/*
 * Converts between the text form of a setting, which is a "common/…" or "program/…" path or a full
 * backslashed key together with a "string:" or "dword:" value, and the keys and typed values of a
 * SettingsStore. parseSettingAddress and parseSettingValueText turn text into an address and a
 * value. settingsGet, settingsSet and settingsDelete build on them, and settingsListed walks the
 * table of known settings, showing each one through showSetting. Before a write, the value is
 * checked against the type and capacity that a known setting or a dialog size needs. Faults in the
 * typed text are thrown as SettingTextError, and failures of the store as a plain MessageError.
 */
#include "desktop/SettingsText.h"

#include "base/Cp1252.h"
#include "desktop/Messages.h"
#include "desktop/Settings.h"

#include <cstdio>
#include <vector>

namespace kv::desktop {

// Its own type lets callers tell a badly typed name or value apart from a failing store, which
// throws the base MessageError.
SettingTextError::SettingTextError(int id, std::vector<MessageArg> args)
    : MessageError(desktopMessages(), Message(id, std::move(args))) {}

namespace {

// The message names the store's file path.
[[noreturn]] void cannotWrite(const SettingsStore& store) {
    throw MessageError(desktopMessages(), Message(kMsgSettingsCannotWrite, {store.path().string()}));
}

// Each separator ends a part, so empty parts survive: splitting "x//y/" on '/' gives "x", "", "y",
// "". An empty input gives one empty part, never an empty vector.
std::vector<std::string> split(std::string_view s, char sep) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    for (;;) {
        std::size_t j = s.find(sep, i);
        // When no separator is left, npos takes the rest of the string.
        parts.emplace_back(s.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
        if (j == std::string_view::npos) return parts;
        i = j + 1;
    }
}

// "a\\b\" -> "a\b": the form the table of known settings uses.
std::string normalKeyPath(std::string_view key) {
    std::string normal;
    for (const auto& p : split(key, '\\'))
        if (!p.empty()) normal += (normal.empty() ? "" : "\\") + p;
    return normal;
}

// The type a value must have to be read back as written: the known
// settings' types, and DWORD sizes under the dialog-size key.
std::optional<SettingType> expectedType(std::string_view normalKey, std::string_view value) {
    // A known setting decides first. Any other value name directly under the dialog-size key must
    // be a DWORD, with the key compared without regard to case.
    if (const KnownSetting* k = findKnownSetting(normalKey, value)) return k->type;
    const std::string sizes =
        std::string(kCompanyKey) + "\\" + std::string(kDesignerProgramKey) + "\\" + std::string(kDialogSizesSubKey);
    if (cp1252::equalNoCase(normalKey, sizes)) return SettingType::Dword;
    return std::nullopt;
}

}  // namespace

// The name is turned from UTF-8 into CP1252 before any test. For example, "common/Comm/Last Port"
// gives the key kCommonTree + "\Comm" and the value "Last Port", while "common/Comm" names the key
// alone. The prefixes are matched with exact case.
SettingAddress parseSettingAddress(std::string_view text) {
    std::string t = cp1252::nameFromUtf8(text, "setting name");
    for (auto [tree, root] : {std::pair<std::string_view, std::string>{"common/", std::string(kCommonTree)},
                              {"program/", std::string(kCompanyKey) + "\\" + std::string(kDesignerProgramKey)}}) {
        if (t.rfind(tree, 0) != 0) continue;
        auto parts = split(std::string_view(t).substr(tree.size()), '/');
        // Any empty part is refused, as in "common//Last Port" or a bare "common/", whose
        // remainder splits into one empty part.
        for (const auto& p : parts)
            if (p.empty()) throw SettingTextError(kMsgSettingEmptyPart, {text});
        SettingAddress a{root, std::nullopt};
        // With a single part there is no value name, and that part becomes the key.
        std::size_t keyParts = parts.size() >= 2 ? parts.size() - 1 : parts.size();
        for (std::size_t i = 0; i < keyParts; ++i) a.key += "\\" + parts[i];
        if (parts.size() >= 2) a.value = parts.back();
        return a;
    }
    // Outside the two trees, the name is a full key, and its last backslash divides the key from
    // the value. A trailing backslash leaves only a key, and a name such as "Last Port" with no
    // backslash, or one whose only backslash is at the start, is refused.
    auto slash = t.rfind('\\');
    if (slash == std::string::npos || slash == 0)
        throw SettingTextError(kMsgSettingNameForm, {text});
    SettingAddress a{t.substr(0, slash), std::nullopt};
    if (slash + 1 < t.size()) a.value = t.substr(slash + 1);
    return a;
}

SettingValue parseSettingValueText(std::string_view text) {
    // 7 is the length of "string:". The rest is kept as the text, converted to CP1252.
    if (text.rfind("string:", 0) == 0) return cp1252::nameFromUtf8(text.substr(7), "setting value");
    if (text.rfind("dword:", 0) == 0) {
        std::string n(text.substr(6));
        // "0x" alone is not taken as hex. Its digits "0x" then fail the decimal test and are
        // refused.
        bool hex = n.size() > 2 && n[0] == '0' && (n[1] == 'x' || n[1] == 'X');
        std::string digits = hex ? n.substr(2) : n;
        // No more than ten digits means stoull cannot overflow. Signs and spaces fail the digit
        // test, and the range check still rejects "4294967296".
        if (!digits.empty() && digits.size() <= 10 &&
            digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") == std::string::npos) {
            unsigned long long v = std::stoull(digits, nullptr, hex ? 16 : 10);
            if (v <= 0xFFFFFFFFull) return std::uint32_t(v);
        }
        throw SettingTextError(kMsgSettingNotDword, {n});
    }
    // Any other prefix, such as "int:3", is refused.
    throw SettingTextError(kMsgSettingValueForm, {text});
}

// Returns nothing for an address without a value name, and for an unknown value that is not
// stored. A known setting always yields text: its default if it is missing or stored with the
// wrong type.
std::optional<std::string> showSetting(const SettingsStore& store, const SettingAddress& address) {
    if (!address.value) return std::nullopt;
    auto stored = store.read(address.key, *address.value);
    std::string key = address.key;
    // The key is normalised, so stray backslashes in a typed full key still find the known
    // setting.
    if (const KnownSetting* k = findKnownSetting(normalKeyPath(key), *address.value)) {
        if (k->type == SettingType::Dword) {
            std::uint32_t v = k->defaultNumber;
            if (stored)
                if (auto* d = std::get_if<std::uint32_t>(&*stored)) v = *d;
            return std::to_string(v);
        }
        if (stored)
            if (auto* s = std::get_if<std::string>(&*stored); s && s->size() < k->capacity) return cp1252::toUtf8(*s);
        return std::string();
    }
    if (!stored) return std::nullopt;
    if (auto* d = std::get_if<std::uint32_t>(&*stored)) return std::to_string(*d);
    if (auto* s = std::get_if<std::string>(&*stored)) return cp1252::toUtf8(*s);
    // Bytes are shown as lowercase pairs separated by commas, so {0x00, 0xFF} gives "hex:00,ff"
    // and an empty value gives "hex:".
    std::string out = "hex:";
    const auto& b = std::get<BinaryValue>(*stored);
    for (std::size_t i = 0; i < b.size(); ++i) {
        char buf[4];
        // Four bytes hold ",xx" and its terminating NUL.
        std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", unsigned(b[i]));
        out += buf;
    }
    return out;
}

std::string settingsGet(const SettingsStore& store, std::string_view name) {
    SettingAddress a = parseSettingAddress(name);
    // Only a value can be shown. A value that is neither set nor known is reported as a plain
    // MessageError, not as a fault in the typed text.
    if (!a.value) throw SettingTextError(kMsgSettingNamesKey, {name});
    auto shown = showSetting(store, a);
    if (!shown) throw MessageError(desktopMessages(), Message(kMsgSettingNotSet, {name}));
    return *shown;
}

void settingsSet(SettingsStore& store, std::string_view name, std::string_view valueText) {
    SettingAddress a = parseSettingAddress(name);
    if (!a.value) throw SettingTextError(kMsgSettingNamesKey, {name});
    SettingValue v = parseSettingValueText(valueText);
    // A value the programs would not read back (wrong type, a string longer
    // than their buffer) would silently turn into the default: refuse it.
    const std::string normal = normalKeyPath(a.key);
    if (auto type = expectedType(normal, *a.value)) {
        if (*type == SettingType::Dword && !std::holds_alternative<std::uint32_t>(v))
            throw SettingTextError(kMsgSettingWantsDword, {name});
        if (*type == SettingType::String) {
            auto* s = std::get_if<std::string>(&v);
            if (!s) throw SettingTextError(kMsgSettingWantsString, {name});
            // This cannot be null, since expectedType gives String only through a known setting.
            const KnownSetting* k = findKnownSetting(normal, *a.value);
            // The capacity counts the NUL, so the longest string allowed is capacity - 1
            // characters, and that number is put in the message. With a capacity of 21, a string
            // of 21 characters is refused and 20 is reported.
            if (s->size() >= k->capacity)
                throw SettingTextError(kMsgSettingTooLong, {name, k->capacity - 1});
        }
    }
    if (!store.write(a.key, *a.value, v)) cannotWrite(store);
}

void settingsDelete(SettingsStore& store, std::string_view name) {
    SettingAddress a = parseSettingAddress(name);
    // A name with a value removes just that value; a name without one removes the whole key.
    bool ok = a.value ? store.deleteValue(a.key, *a.value) : store.deleteKey(a.key);
    if (!ok) cannotWrite(store);
}

std::vector<ListedSetting> settingsListed(const SettingsStore& store) {
    // The trailing backslash makes the prefix test match whole key names only.
    const std::string program = std::string(kCompanyKey) + "\\" + std::string(kDesignerProgramKey) + "\\";
    const std::string common = std::string(kCommonTree) + "\\";
    std::vector<ListedSetting> out;
    for (const auto& k : knownSettings()) {
        std::string key(k.key);
        std::string name;
        // Only the tree prefix is swapped for "common/" or "program/". Further subkeys keep their
        // backslashes, and the value follows after "/".
        if (key.rfind(common, 0) == 0) name = "common/" + key.substr(common.size()) + "/" + std::string(k.value);
        else if (key.rfind(program, 0) == 0) name = "program/" + key.substr(program.size()) + "/" + std::string(k.value);
        else name = key + "\\" + std::string(k.value);
        SettingAddress a{key, std::string(k.value)};
        // An unset setting is listed with empty text.
        out.push_back({cp1252::toUtf8(name), k.type, showSetting(store, a).value_or("")});
    }
    return out;
}

std::string settingsList(const SettingsStore& store) {
    std::string out;
    // One "name = text" line per known setting, in the order of the table.
    for (const auto& s : settingsListed(store)) out += s.name + " = " + s.text + "\n";
    return out;
}

}  // namespace kv::desktop
