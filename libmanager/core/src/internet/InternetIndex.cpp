/*
 * Parses the library index, one remote per line in ten '#'-separated fields, into manufacturers,
 * their types and the remotes under each type, every level kept sorted case-insensitively. A line
 * with too few, empty or over-long fields, or repeating a manufacturer/type/model triple already
 * taken, is recorded in skipped_ with its line number and reason instead of being stored. entry()
 * fetches a stored remote by its three positions, and entryUrl() resolves a file name against a
 * URL prefix.
 */
#include "codewell/internet/InternetIndex.h"

#include "base/Cp1252.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <tuple>

namespace kv::codewell::internet {
namespace {

// Character limits per field, in field order.
constexpr std::array<std::size_t, 10> kLimits = {32, 32, 32, 256, 32, 64, 40, 40, 512, 512};

// Characters a field counts towards its limit: '^' becomes CR LF in the
// uploader and comment fields.
std::size_t countedLength(std::string_view field, std::size_t index) {
    // Fields before index 8 count their plain length; in the uploader field "a^b" counts 4, since
    // '^' expands to two characters.
    if (index < 8) return field.size();
    return field.size() + std::size_t(std::count(field.begin(), field.end(), '^'));
}

std::string expandBreaks(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (char c : field) {
        if (c == '^')
            out += "\r\n";
        else
            out += c;
    }
    return out;
}

// Keeps at most width characters; shorter strings pass unchanged.
std::string cut(std::string_view s, std::size_t width) { return std::string(s.substr(0, width)); }

// The binary search needs `level` already sorted by compareNoCase. A name equal ignoring case
// returns the existing node, keeping its first spelling; otherwise a node with no children goes in
// at its sorted place.
template <typename T, typename Name>
T& findOrInsertSorted(std::vector<T>& level, const std::string& name, Name nameOf) {
    auto it = std::lower_bound(level.begin(), level.end(), name,
                               [&](const T& item, const std::string& n) { return cp1252::compareNoCase(nameOf(item), n) < 0; });
    if (it != level.end() && cp1252::equalNoCase(nameOf(*it), name)) return *it;
    return *level.insert(it, T{name, {}});
}

}  // namespace

InternetIndex InternetIndex::parse(std::string_view text) {
    // Everything from the first NUL on is ignored.
    text = text.substr(0, text.find('\0'));
    InternetIndex index;
    std::set<std::tuple<std::string, std::string, std::string>> seen;
    int lineNumber = 0;
    while (!text.empty()) {
        // Blank lines are counted too, so reported numbers match the text's lines.
        ++lineNumber;
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
        if (line.empty() || line == "\r") continue;

        std::array<std::string_view, 10> fields;
        // field 0 with EmptyField means no fault so far; the loop stops at the first bad field,
        // recording its 1-based number.
        SkippedLine skip{lineNumber, SkipReason::EmptyField, 0};
        std::string_view rest = line;
        // Only the first nine fields need a closing '#'; a line with fewer than nine is
        // TooFewFields.
        for (std::size_t i = 0; i < 9 && skip.field == 0; ++i) {
            const std::size_t hash = rest.find('#');
            if (hash == std::string_view::npos) {
                skip = {lineNumber, SkipReason::TooFewFields, 0};
                break;
            }
            fields[i] = rest.substr(0, hash);
            rest = rest.substr(hash + 1);
            if (fields[i].empty())
                skip = {lineNumber, SkipReason::EmptyField, int(i + 1)};
            else if (countedLength(fields[i], i) > kLimits[i])
                skip = {lineNumber, SkipReason::FieldTooLong, int(i + 1)};
        }
        if (skip.field != 0 || skip.reason == SkipReason::TooFewFields) {
            index.skipped_.push_back(skip);
            continue;
        }
        // The tenth field ends at the line's end or at a further '#'.
        const std::size_t hash = rest.find('#');
        // A '\r' is stripped only when no further '#' ends the field first.
        if (hash != std::string_view::npos)
            rest = rest.substr(0, hash);
        else if (!rest.empty() && rest.back() == '\r')
            rest.remove_suffix(1);
        fields[9] = rest;

        IndexEntry e;
        // Name fields are cut to their width; the other fields already passed their limits and are
        // kept whole.
        e.manufacturer = cut(fields[0], kIndexNameWidth);
        e.type = cut(fields[1], kIndexNameWidth);
        e.model = cut(fields[2], kIndexNameWidth);
        e.fileName = std::string(fields[3]);
        e.sizeKb = cut(fields[4], kIndexShortWidth);
        e.dateUploaded = cut(fields[5], kIndexShortWidth);
        e.equipmentModel = std::string(fields[6]);
        e.remoteModel = std::string(fields[7]);
        e.uploader = expandBreaks(fields[8]);
        e.comments = expandBreaks(fields[9]);
        // Comments are limited after expansion. If the cut would split a CR LF pair, the CR goes
        // too: with limit 512, a '\r' at index 511 and '\n' at 512 leave 511 characters.
        if (e.comments.size() > kLimits[9]) {
            std::size_t keep = kLimits[9];
            if (e.comments[keep - 1] == '\r' && e.comments[keep] == '\n') --keep;
            e.comments.resize(keep);
        }
        e.line = lineNumber;

        // Upper-cased names make case variants collide, and the earliest line wins. The check uses
        // the cut names, so names differing only past their width collide as well.
        if (!seen.emplace(cp1252::upper(e.manufacturer), cp1252::upper(e.type), cp1252::upper(e.model)).second) {
            index.skipped_.push_back({lineNumber, SkipReason::Duplicate, 0});
            continue;
        }

        IndexManufacturer& m = findOrInsertSorted(index.manufacturers_, e.manufacturer,
                                                  [](const IndexManufacturer& x) -> const std::string& { return x.name; });
        IndexType& t = findOrInsertSorted(m.types, e.type, [](const IndexType& x) -> const std::string& { return x.name; });
        // Models sort by compareNoCase; lower_bound puts the new entry before the first model not
        // less than it.
        auto at = std::lower_bound(t.remotes.begin(), t.remotes.end(), e.model, [](const IndexEntry& x, const std::string& n) {
            return cp1252::compareNoCase(x.model, n) < 0;
        });
        t.remotes.insert(at, std::move(e));
        ++index.count_;
    }
    return index;
}

// Any position out of range gives nullptr.
const IndexEntry* InternetIndex::entry(const IndexPosition& pos) const {
    if (pos.manufacturer >= manufacturers_.size()) return nullptr;
    const IndexManufacturer& m = manufacturers_[pos.manufacturer];
    if (pos.type >= m.types.size()) return nullptr;
    const IndexType& t = m.types[pos.type];
    if (pos.remote >= t.remotes.size()) return nullptr;
    return &t.remotes[pos.remote];
}

namespace {

// Length of a leading "scheme:" (letters, digits, '+', '-', '.' after a
// letter), 0 when there is none.
std::size_t schemeLength(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == ':') return i + 1;
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return 0;
    }
    return 0;
}

}  // namespace

// Resolves fileName like a relative reference: a name with its own scheme is returned as is,
// "//host/..." takes the prefix's scheme, "/path" takes its scheme and host, and any other name
// replaces the last path segment of the prefix.
std::string entryUrl(std::string_view prefix, std::string_view fileName) {
    if (schemeLength(fileName) != 0) return std::string(fileName);
    const std::size_t scheme = schemeLength(prefix);
    if (fileName.substr(0, 2) == "//") return std::string(prefix.substr(0, scheme)) + std::string(fileName);

    // Scheme and host of the prefix, then its path without query or fragment.
    std::size_t rootEnd = scheme;
    // The host runs from "//" to the next '/', '?' or '#', or to the end.
    if (prefix.substr(scheme, 2) == "//") {
        rootEnd = prefix.find_first_of("/?#", scheme + 2);
        if (rootEnd == std::string_view::npos) rootEnd = prefix.size();
    }
    const std::string_view root = prefix.substr(0, rootEnd);
    std::string_view path = prefix.substr(rootEnd);
    path = path.substr(0, path.find_first_of("?#"));
    if (!fileName.empty() && fileName.front() == '/') return std::string(root) + std::string(fileName);

    const std::size_t slash = path.rfind('/');
    std::string url(root);
    if (slash == std::string_view::npos)
        url += root.empty() ? "" : "/";
    else
        url += path.substr(0, slash + 1);
    url += fileName;
    return url;
}

}  // namespace kv::codewell::internet
