// The Internet library's index: one remote per line, ten fields separated by
// '#', the line ended by a line feed.
//
//     manufacturer#type#model#file#size KB#date#equipment model#remote model#uploader#comments
//
// Longest accepted field (characters): manufacturer, type, model 32; file
// name 256; size 32; date 64; equipment and remote model 40; uploader and
// comments 512. In the uploader and the comments '^' stands for a line break
// and becomes CR LF, counting two characters towards the limit.
//
// A line is skipped when one of the first nine fields is empty or longer than
// its limit, or when it ends before the tenth field; the tenth may be empty
// and ends at the line feed (a CR in front of it is dropped) or at a further
// '#', after which the rest of the line is ignored. Comments longer than
// their limit are cut there (never inside a CR LF pair). The text ends at its
// end or at a NUL byte; a last line without a line feed counts.
//
// Values are kept at the widths the browser shows them in, so that none can
// run into another: manufacturer, type and model 20 characters (library
// names), size and date 15. The file name is kept whole: a cut name would
// fetch another file. A line whose manufacturer, type and model (as kept,
// compared without regard to case) are already in the index is ignored: the
// first one wins.
//
// The index is a tree: manufacturers, each with its types, each with its
// remotes, every level sorted without regard to case. Manufacturers and types
// are grouped without regard to case and keep the spelling seen first.
//
// Threads: a parsed index is a value; parse() keeps no state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kv::codewell::internet {

inline constexpr std::size_t kIndexNameWidth = 20;    // manufacturer, type, model as kept
inline constexpr std::size_t kIndexShortWidth = 15;   // size and date as kept

struct IndexEntry {
    std::string manufacturer;
    std::string type;
    std::string model;
    std::string fileName;        // relative to the configuration's LibFilePrefix
    std::string sizeKb;          // shown as "%s KB"
    std::string dateUploaded;
    std::string equipmentModel;
    std::string remoteModel;
    std::string uploader;        // "^" already turned into CR LF
    std::string comments;        // likewise
    int line = 0;                // 1-based line of the index text
};

struct IndexType {
    std::string name;
    std::vector<IndexEntry> remotes;
};

struct IndexManufacturer {
    std::string name;
    std::vector<IndexType> types;
};

// Where a leaf of the tree is: positions in the three sorted levels.
struct IndexPosition {
    std::size_t manufacturer = 0;
    std::size_t type = 0;
    std::size_t remote = 0;
};

enum class SkipReason {
    EmptyField,       // one of the first nine fields is empty
    FieldTooLong,     // one of the first nine fields is over its limit
    TooFewFields,     // the line ends before the tenth field
    Duplicate,        // manufacturer, type and model are already listed
};

struct SkippedLine {
    int line = 0;
    SkipReason reason = SkipReason::EmptyField;
    int field = 0;  // 1-10 for the field reasons, else 0
};

class InternetIndex {
public:
    static InternetIndex parse(std::string_view text);

    const std::vector<IndexManufacturer>& manufacturers() const { return manufacturers_; }
    // The entry at `pos`, or nullptr when the position names no leaf.
    const IndexEntry* entry(const IndexPosition& pos) const;
    std::size_t remoteCount() const { return count_; }
    // Lines that carried text but gave no entry, in line order (blank lines
    // are not listed).
    const std::vector<SkippedLine>& skipped() const { return skipped_; }

private:
    std::vector<IndexManufacturer> manufacturers_;
    std::vector<SkippedLine> skipped_;
    std::size_t count_ = 0;
};

// The address of an entry's file: `fileName` resolved against `prefix` as a
// browser resolves a link. A name with its own scheme ("http://...") stands
// alone; a name starting with '/' replaces the prefix's path; any other
// name replaces what follows the prefix's last '/' (so a prefix meant as a
// folder ends with '/'). "." and ".." segments are left to the server.
std::string entryUrl(std::string_view prefix, std::string_view fileName);

}  // namespace kv::codewell::internet
