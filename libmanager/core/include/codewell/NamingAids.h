// The naming aids: preferred manufacturer and type names, and the function
// titles offered per type of equipment, read from the naming-aid file
// "rmtwiz.ini" in the program's data folder.
//
// The file is an initialisation file (sections, key=value lines). Sections:
//   [Manufacturers]          name1, name2, ... preferred manufacturer names
//   [Preferred Type Names]   name1, name2, ... preferred type names
//   [<type>]                 alias (another section used in its place),
//                            include1, include2, ... (sections whose titles
//                            come first, one level), title1, title2, ...
//   [$$$Unknown]             the titles of a type with neither title1 nor
//                            include1
// Numbered keys are read from 1 until the first missing one. A title that
// starts with '!' is offered without it and is preselected.
//
// Values are cut to the reader's buffers: names to 20 characters, titles,
// aliases and section names to 31; a title is cut to 20 when it becomes a
// function name (FunctionTitle::text). Section and key names are compared
// without regard to case; a section or key given twice counts where it first
// appears. A title list stops at kMaxTitles entries, more functions than a
// remote record can hold.
//
// Names are Windows-1252 strings, as libraries store them. Threads: a
// loaded NamingAids is immutable and may be read from any thread.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kv::codewell {

struct FunctionTitle {
    std::string text;          // without the leading '!', at most 20 characters
    bool preselected = false;  // it started with '!'
};

class NamingAids {
public:
    // A remote record holds at most (65535 - 79) / 48 functions.
    static constexpr std::size_t kMaxTitles = 1363;

    // No aids: empty lists, every type without suggestions.
    NamingAids() = default;
    // Reads the file; a missing or unreadable file gives no aids.
    static NamingAids load(const std::string& path);
    // Reads the file's text (what load() does after reading it).
    static NamingAids parse(std::string_view text);

    std::vector<std::string> preferredManufacturers() const;
    std::vector<std::string> preferredTypes() const;
    // The title list of a type, in order of appearance.
    std::vector<FunctionTitle> titles(const std::string& type) const;
    // True when the type (after its alias, without the unknown fallback) has
    // titles of its own or through an include: the wizard is offered then.
    bool hasSuggestions(const std::string& type) const;

private:
    struct Section {
        std::map<std::string, std::string> values;  // key in upper case -> raw value
    };
    const Section* section(std::string_view name) const;
    // The type's section after its alias; null when the file has none.
    const Section* resolve(const std::string& type) const;
    static std::string value(const Section* s, const std::string& key, std::size_t buffer);
    static std::vector<std::string> list(const Section* s, const char* key, std::size_t buffer);

    std::map<std::string, Section> sections_;  // by name in upper case
};

// The naming-aid file shipped with the program: <data folder>/rmtwiz.ini.
std::string defaultNamingAidPath();

}  // namespace kv::codewell
