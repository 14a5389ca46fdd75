/*
 * Keeps every setting in one text file: a signature line, then per key a bracketed path followed
 * by "name"=value lines, where a value is quoted text, dword: with eight hex digits, or hex: with
 * comma-separated bytes. Each read loads and parses the whole file anew, so nothing is cached
 * between calls. Each change goes through modify, which takes a lock file, loads the store,
 * applies a change to the parsed document, writes a .tmp file, syncs it and renames it over the
 * store. Key paths are normalised to single backslashes and, like value names, compared without
 * regard to case.
 */
#include "desktop/SettingsStore.h"

#include "FileLock.h"
#include "base/Cp1252.h"
#include "base/MessageError.h"
#include "desktop/Messages.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::desktop {
namespace {

// Must be the exact first line once a trailing carriage return is removed; parseSettings rejects
// any non-empty text without it.
constexpr std::string_view kSignature = "KORVANE-REGISTRY 1";
// A store larger than this is not a settings file; it reads as damaged.
constexpr std::size_t kMaxFileSize = 16u << 20;

// Drops empty segments, so "\A\\B\" becomes "A\B" and a path of only backslashes becomes empty,
// which callers treat as the store root.
std::string normaliseKey(std::string_view path) {
    std::string out;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t j = path.find('\\', i);
        if (j == std::string_view::npos) j = path.size();
        if (j > i) {
            if (!out.empty()) out += '\\';
            out.append(path.substr(i, j - i));
        }
        i = j + 1;
    }
    return out;
}

// True when `key` is `parent` or lies below it.
bool isSameOrBelow(std::string_view key, std::string_view parent) {
    if (key.size() < parent.size()) return false;
    if (!cp1252::equalNoCase(key.substr(0, parent.size()), parent)) return false;
    // The character after the prefix must be a separator, so "Comm" matches "comm\X" but not
    // "CommX". An empty parent matches nothing, since normalised paths never start with a
    // backslash.
    return key.size() == parent.size() || key[parent.size()] == '\\';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Escapes quotes and backslashes with a backslash and writes any byte outside printable ASCII as
// \x and two lowercase hex digits, so a tab becomes \x09 and a line break never splits the file;
// LineParser::quoted undoes exactly these forms.
void appendQuoted(std::string& out, std::string_view s) {
    static const char* hex = "0123456789abcdef";
    out += '"';
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += char(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out += '"';
}

// Cursor over one line without its line break; fail throws a MessageError carrying the line
// number, which load turns into a damaged store.
struct LineParser {
    std::string_view s;
    std::size_t pos = 0;
    int lineNo;

    [[noreturn]] void fail(const char* what) const {
        throw MessageError(desktopMessages(), Message(kMsgSettingsLineDamaged, {lineNo}, what));
    }
    bool eat(char c) {
        if (pos < s.size() && s[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
    bool eat(std::string_view word) {
        if (s.substr(pos, word.size()) == word) {
            pos += word.size();
            return true;
        }
        return false;
    }
    std::string quoted() {
        if (!eat('"')) fail("expected a quoted text");
        std::string out;
        for (;;) {
            if (pos >= s.size()) fail("unterminated quoted text");
            char c = s[pos++];
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos >= s.size()) fail("unterminated escape");
            char e = s[pos++];
            if (e == '"' || e == '\\') {
                out += e;
            } else if (e == 'x' && pos + 2 <= s.size() && hexDigit(s[pos]) >= 0 && hexDigit(s[pos + 1]) >= 0) {
                out += char(hexDigit(s[pos]) * 16 + hexDigit(s[pos + 1]));
                pos += 2;
            } else {
                fail("bad escape");
            }
        }
    }
    // Every form must run to the end of the line: "dword:0000e100" gives 57600, "hex:" alone gives
    // an empty byte list, and anything else must be one quoted text.
    SettingValue value() {
        if (eat("dword:")) {
            if (s.size() - pos != 8) fail("a dword takes eight hex digits");
            std::uint32_t v = 0;
            for (int i = 0; i < 8; ++i) {
                int d = hexDigit(s[pos++]);
                if (d < 0) fail("bad hex digit");
                v = (v << 4) | std::uint32_t(d);
            }
            return v;
        }
        if (eat("hex:")) {
            BinaryValue bytes;
            while (pos < s.size()) {
                // A comma must precede every byte but the first, so "hex:0a," fails on the short
                // byte after the comma.
                if (!bytes.empty() && !eat(',')) fail("expected ','");
                if (pos + 2 > s.size()) fail("short hex byte");
                int hi = hexDigit(s[pos]), lo = hexDigit(s[pos + 1]);
                if (hi < 0 || lo < 0) fail("bad hex digit");
                bytes.push_back(std::uint8_t(hi * 16 + lo));
                pos += 2;
            }
            return bytes;
        }
        std::string text = quoted();
        if (pos != s.size()) fail("text after the value");
        return text;
    }
};

SettingsKey* findKey(SettingsDocument& doc, std::string_view path) {
    for (auto& k : doc.keys)
        if (cp1252::equalNoCase(k.path, path)) return &k;
    return nullptr;
}

const SettingValue* findValue(const SettingsKey& key, std::string_view name) {
    for (const auto& [n, v] : key.values)
        if (cp1252::equalNoCase(n, name)) return &v;
    return nullptr;
}

// Missing means no file; Unreadable covers other open, stat or read failures and anything not a
// regular file; Damaged covers an oversized or unparsable file.
enum class LoadState { Missing, Loaded, Damaged, Unreadable };

struct Loaded {
    LoadState state = LoadState::Missing;
    SettingsDocument doc;
};

Loaded load(const std::filesystem::path& path) {
    Loaded r;
    // O_NONBLOCK: opening a FIFO put where the store should be would
    // otherwise wait for a writer for ever (it is refused below).
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Only a nonexistent file counts as an empty store, so a first write can create it; any
        // other open error makes modify refuse to overwrite what it could not read.
        r.state = errno == ENOENT ? LoadState::Missing : LoadState::Unreadable;
        return r;
    }
    std::string text;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        r.state = LoadState::Unreadable;
        return r;
    }
    bool tooBig = false;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            r.state = LoadState::Unreadable;
            return r;
        }
        if (n == 0) break;
        text.append(buf, std::size_t(n));
        // Reading stops once the text passes 16 MiB, so an endless or huge file is never read in
        // full.
        if (text.size() > kMaxFileSize) {
            tooBig = true;
            break;
        }
    }
    ::close(fd);
    if (tooBig) {
        r.state = LoadState::Damaged;
        return r;
    }
    // Only the parser's MessageError means damage, and r.doc then stays empty; other exceptions
    // reach the caller.
    try {
        r.doc = parseSettings(text);
        r.state = LoadState::Loaded;
    } catch (const MessageError&) {
        r.state = LoadState::Damaged;
    }
    return r;
}

bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

void syncDirectory(const std::filesystem::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Keeps a damaged store under the first free "<file>.damaged[.N]" name.
bool setDamagedAside(const std::filesystem::path& path) {
    for (int n = 1; n < 1000; ++n) {
        std::string aside = path.string();
        aside += ".damaged";
        if (n > 1) {
            aside += '.';
            aside += std::to_string(n);
        }
        if (::link(path.c_str(), aside.c_str()) == 0) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

// The read-modify-write cycle every change goes through.
template <typename Change>
bool modify(const std::filesystem::path& storePath, std::chrono::milliseconds patience, Change change) {
    // change edits the document and returns whether it changed anything; on false nothing is
    // written and modify still returns true. A damaged store is changed starting from an empty
    // document.
    std::error_code ec;
    // A store that is a symbolic link is changed where the link points, so
    // the replacement does not turn the link into a file of its own.
    std::filesystem::path path = storePath;
    if (std::filesystem::is_symlink(storePath, ec)) {
        path = std::filesystem::weakly_canonical(storePath, ec);
        if (ec) return false;
    }
    auto dir = path.parent_path();
    if (!dir.empty()) std::filesystem::create_directories(dir, ec);
    FileLock lock(path.string() + ".lock");
    // The lock is a separate file beside the store, so it survives the rename below; if it is not
    // taken within patience, nothing is read or written.
    if (!lock.acquire(patience)) return false;

    Loaded current = load(path);
    // A store that exists but cannot be read is left alone rather than replaced by a document
    // holding only the new change.
    if (current.state == LoadState::Unreadable) return false;
    if (!change(current.doc)) return true;  // nothing to change

    // The temporary file sits next to the store so the rename stays within one filesystem and
    // readers see either the old or the new file, never a partial one.
    std::string tmp = path.string() + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = writeAll(fd, formatSettings(current.doc)) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    // The damaged file gets its extra name only after the new text is on disk and before the
    // rename drops its original name.
    if (ok && current.state == LoadState::Damaged) ok = setDamagedAside(path);
    if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    // Any failure removes the temporary file and leaves the store as it was.
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    syncDirectory(dir.empty() ? std::filesystem::path(".") : dir);
    return true;
}

std::string envOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

// A trailing carriage return is dropped and blank lines skipped. Empty text gives an empty
// document without a signature, but text whose first line is empty fails. A header repeated later,
// in any case or backslash spelling, merges into the first key with that path, and a repeated
// value name replaces the earlier value in its original place.
SettingsDocument parseSettings(std::string_view text) {
    SettingsDocument doc;
    SettingsKey* current = nullptr;
    int lineNo = 0;
    std::size_t pos = 0;
    bool sawSignature = false;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        LineParser p{line, 0, lineNo};
        if (!sawSignature) {
            if (line != kSignature) p.fail("not a settings file");
            sawSignature = true;
            continue;
        }
        if (line.empty()) continue;
        if (line.front() == '[') {
            // "[" fails here, and "[]" or "[\\]" fail below as an empty key.
            if (line.back() != ']') p.fail("unterminated key");
            std::string path = normaliseKey(line.substr(1, line.size() - 2));
            if (path.empty()) p.fail("empty key");
            current = findKey(doc, path);
            if (!current) current = &doc.keys.emplace_back(SettingsKey{path, {}});
            continue;
        }
        if (!current) p.fail("value outside a key");
        std::string name = p.quoted();
        if (!p.eat('=')) p.fail("expected '='");
        SettingValue v = p.value();
        bool replaced = false;
        for (auto& [n, old] : current->values)
            if (cp1252::equalNoCase(n, name)) {
                old = std::move(v);
                replaced = true;
                break;
            }
        if (!replaced) current->values.emplace_back(std::move(name), std::move(v));
    }
    // An empty file is an empty store; any other file must carry the
    // signature (checked above on its first line).
    return doc;
}

// Dwords use eight lowercase hex digits (57600 becomes dword:0000e100) and bytes 0x0a, 0xff become
// hex:0a,ff, so parseSettings reads the output back unchanged; a key with no values still gets its
// header.
std::string formatSettings(const SettingsDocument& doc) {
    std::string out(kSignature);
    out += '\n';
    for (const auto& key : doc.keys) {
        out += "\n[" + key.path + "]\n";
        for (const auto& [name, value] : key.values) {
            appendQuoted(out, name);
            out += '=';
            if (auto* d = std::get_if<std::uint32_t>(&value)) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "dword:%08x", unsigned(*d));
                out += buf;
            } else if (auto* s = std::get_if<std::string>(&value)) {
                appendQuoted(out, *s);
            } else {
                out += "hex:";
                const auto& b = std::get<BinaryValue>(value);
                for (std::size_t i = 0; i < b.size(); ++i) {
                    char buf[4];
                    std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", unsigned(b[i]));
                    out += buf;
                }
            }
            out += '\n';
        }
    }
    return out;
}

std::filesystem::path SettingsStore::defaultPath() {
    std::string explicitPath = envOrEmpty("KORVANE_REGISTRY");
    if (!explicitPath.empty()) return explicitPath;
    std::filesystem::path config = envOrEmpty("XDG_CONFIG_HOME");
    if (config.empty() || !config.is_absolute()) {
        std::string home = envOrEmpty("HOME");
        if (home.empty()) {
            if (const passwd* pw = getpwuid(getuid())) home = pw->pw_dir;
        }
        config = std::filesystem::path(home) / ".config";
    }
    return config / "korvane" / "registry";
}

SettingsStore::SettingsStore() : path_(defaultPath()) {}
SettingsStore::SettingsStore(std::filesystem::path file) : path_(std::move(file)) {}

// Missing, unreadable and damaged stores all read as absent, the same as a missing key or value
// name.
std::optional<SettingValue> SettingsStore::read(std::string_view keyPath, std::string_view valueName) const {
    Loaded l = load(path_);
    if (l.state != LoadState::Loaded) return std::nullopt;
    SettingsKey* key = findKey(l.doc, normaliseKey(keyPath));
    if (!key) return std::nullopt;
    if (const SettingValue* v = findValue(*key, valueName)) return *v;
    return std::nullopt;
}

// Keys are stored flat, so a parent with no section of its own exists when any key below it does;
// an empty path matches nothing.
bool SettingsStore::keyExists(std::string_view keyPath) const {
    Loaded l = load(path_);
    if (l.state != LoadState::Loaded) return false;
    std::string path = normaliseKey(keyPath);
    for (const auto& k : l.doc.keys)
        if (isSameOrBelow(k.path, path)) return true;
    return false;
}

bool SettingsStore::write(std::string_view keyPath, std::string_view valueName, const SettingValue& value) {
    std::string path = normaliseKey(keyPath);
    // Key names are written bare between brackets, so a control character
    // (a line break above all) would split the file: such names are refused.
    if (path.empty() || std::any_of(path.begin(), path.end(), [](char c) { return (unsigned char)c < 0x20; }))
        return false;
    // An existing value is overwritten in place, keeping its stored name spelling; otherwise it is
    // appended. The change always reports true, so the file is rewritten even when the value was
    // already equal.
    return modify(path_, patience_, [&](SettingsDocument& doc) {
        SettingsKey* key = findKey(doc, path);
        if (!key) key = &doc.keys.emplace_back(SettingsKey{path, {}});
        for (auto& [n, v] : key->values)
            if (cp1252::equalNoCase(n, valueName)) {
                v = value;
                return true;
            }
        key->values.emplace_back(std::string(valueName), value);
        return true;
    });
}

bool SettingsStore::createKey(std::string_view keyPath) {
    std::string path = normaliseKey(keyPath);
    if (path.empty() || std::any_of(path.begin(), path.end(), [](char c) { return (unsigned char)c < 0x20; }))
        return false;
    return modify(path_, patience_, [&](SettingsDocument& doc) {
        // An existing key makes the change report false, so true is returned without writing.
        if (findKey(doc, path)) return false;
        doc.keys.push_back(SettingsKey{path, {}});
        return true;
    });
}

bool SettingsStore::deleteKey(std::string_view keyPath) {
    std::string path = normaliseKey(keyPath);
    if (path.empty()) return false;  // never the whole store
    return modify(path_, patience_, [&](SettingsDocument& doc) {
        auto before = doc.keys.size();
        // Removes the key and every key below it; with no match nothing is written and true is
        // still returned.
        std::erase_if(doc.keys, [&](const SettingsKey& k) { return isSameOrBelow(k.path, path); });
        return doc.keys.size() != before;
    });
}

bool SettingsStore::deleteValue(std::string_view keyPath, std::string_view valueName) {
    std::string path = normaliseKey(keyPath);
    // An empty path finds no key, since stored paths are never empty; otherwise every value whose
    // name matches without regard to case is removed.
    return modify(path_, patience_, [&](SettingsDocument& doc) {
        SettingsKey* key = findKey(doc, path);
        if (!key) return false;
        auto before = key->values.size();
        std::erase_if(key->values, [&](const auto& nv) { return cp1252::equalNoCase(nv.first, valueName); });
        return key->values.size() != before;
    });
}

// Loads the file afresh; a missing or unreadable store does not count as damaged.
bool SettingsStore::isDamaged() const { return load(path_).state == LoadState::Damaged; }

}  // namespace kv::desktop
