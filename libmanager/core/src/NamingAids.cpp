#include "codewell/NamingAids.h"

#include "base/Cp1252.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <fstream>
#include <sstream>

#ifndef KV_NAMING_AIDS_SOURCE
#define KV_NAMING_AIDS_SOURCE "rmtwiz.ini"
#endif

namespace kv::codewell {
namespace {

// The file's values are read into fixed buffers: 21 characters for names,
// 32 for titles, aliases and section names, each with its terminating NUL.
constexpr std::size_t kNameBuffer = 21;
constexpr std::size_t kTitleBuffer = 32;
constexpr std::size_t kFunctionNameLength = 20;

std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// A value as the initialisation-file reader hands it over: one pair of
// matching quotes around it is dropped, then it is cut to its buffer.
std::string bufferValue(std::string_view value, std::size_t buffer) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value.substr(0, buffer - 1));
}

std::string numbered(const char* key, std::size_t n) { return key + std::to_string(n); }

}  // namespace

NamingAids NamingAids::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return {};
    return parse(text.str());
}

NamingAids NamingAids::parse(std::string_view text) {
    NamingAids aids;
    // A byte-order mark some editors put in front of the first section.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    Section* current = nullptr;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            if (close == std::string_view::npos) continue;
            // A section that appears twice is read where it first appears.
            auto [it, added] = aids.sections_.try_emplace(cp1252::upper(trim(line.substr(1, close - 1))));
            current = added ? &it->second : nullptr;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!current || equals == std::string_view::npos) continue;
        std::string key = cp1252::upper(trim(line.substr(0, equals)));
        // The first of two equal keys wins.
        current->values.emplace(std::move(key), std::string(trim(line.substr(equals + 1))));
    }
    return aids;
}

const NamingAids::Section* NamingAids::section(std::string_view name) const {
    auto found = sections_.find(cp1252::upper(name));
    return found == sections_.end() ? nullptr : &found->second;
}

std::string NamingAids::value(const Section* s, const std::string& key, std::size_t buffer) {
    if (!s) return {};
    auto found = s->values.find(cp1252::upper(key));
    return found == s->values.end() ? std::string{} : bufferValue(found->second, buffer);
}

std::vector<std::string> NamingAids::list(const Section* s, const char* key, std::size_t buffer) {
    std::vector<std::string> out;
    // Read until the first missing (or empty) key; the count is bounded by
    // the section's own values.
    for (std::size_t n = 1;; ++n) {
        std::string v = value(s, numbered(key, n), buffer);
        if (v.empty()) break;
        out.push_back(std::move(v));
    }
    return out;
}

std::vector<std::string> NamingAids::preferredManufacturers() const {
    return list(section("Manufacturers"), "name", kNameBuffer);
}

std::vector<std::string> NamingAids::preferredTypes() const {
    return list(section("Preferred Type Names"), "name", kNameBuffer);
}

const NamingAids::Section* NamingAids::resolve(const std::string& type) const {
    const std::string typeName = type.substr(0, kTitleBuffer - 1);
    const Section* s = section(typeName);
    const std::string alias = value(s, "alias", kTitleBuffer);
    if (!alias.empty()) s = section(alias);
    return s;
}

std::vector<FunctionTitle> NamingAids::titles(const std::string& type) const {
    const Section* s = resolve(type);
    if (value(s, "title1", kTitleBuffer).empty() && value(s, "include1", kTitleBuffer).empty())
        s = section("$$$Unknown");

    std::vector<FunctionTitle> out;
    // Every title read counts against the limit, offered or not, so that no
    // file can make the list expensive to build.
    std::size_t read = 0;
    auto add = [&](const Section* from) {
        for (std::size_t n = 1; read < kMaxTitles; ++n) {
            const std::string raw = value(from, numbered("title", n), kTitleBuffer);
            if (raw.empty()) return;
            ++read;
            FunctionTitle title;
            std::string_view text = raw;
            if (text.front() == '!') {
                title.preselected = true;
                text.remove_prefix(1);
            }
            // "!" alone would give a function without a name.
            if (text.empty()) continue;
            title.text = std::string(text.substr(0, kFunctionNameLength));
            out.push_back(std::move(title));
        }
    };
    // Included sections first, one level: their own includes and aliases are
    // not followed, so a file cannot make the list loop.
    for (std::size_t n = 1; read < kMaxTitles; ++n) {
        const std::string included = value(s, numbered("include", n), kTitleBuffer);
        if (included.empty()) break;
        add(section(included));
    }
    add(s);
    return out;
}

bool NamingAids::hasSuggestions(const std::string& type) const {
    const Section* s = resolve(type);
    if (!value(s, "title1", kTitleBuffer).empty()) return true;
    for (std::size_t n = 1;; ++n) {
        const std::string included = value(s, numbered("include", n), kTitleBuffer);
        if (included.empty()) return false;
        if (!value(section(included), "title1", kTitleBuffer).empty()) return true;
    }
}

std::string defaultNamingAidPath() {
    if (const char* override = std::getenv("KORVANE_NAMING_AIDS"); override && *override) return override;
    // The running executable, not the working folder.
    QString exeDir = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
    if (exeDir.isEmpty() && QCoreApplication::instance()) exeDir = QCoreApplication::applicationDirPath();
    if (!exeDir.isEmpty()) {
        for (const QString& candidate : {exeDir + QStringLiteral("/../share/codewell/rmtwiz.ini"),
                                         exeDir + QStringLiteral("/rmtwiz.ini")}) {
            if (QFileInfo(candidate).isFile()) return QDir::cleanPath(candidate).toStdString();
        }
    }
    // A program run from its build folder uses the copy in the source tree.
    return KV_NAMING_AIDS_SOURCE;
}

}  // namespace kv::codewell
