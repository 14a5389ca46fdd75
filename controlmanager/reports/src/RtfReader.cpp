/*
 * Parses RTF text into an RtfDocument of paragraphs, character runs, font names and the default
 * tab width, and keeps going past unknown words and damaged input. One pass walks the characters:
 * each brace pushes or pops a Group that copies its parent's character state, control words change
 * that state or the current paragraph, and plain characters collect in a pending buffer. The
 * buffer is flushed into a run before any state change, so each piece of text keeps the format in
 * force when it was read. Hidden destinations are marked skip, and entries inside the font table
 * collect their names instead of text.
 */
#include "reports/RtfReader.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace kv::reports {
namespace {

// Caps a numeric parameter while its digits are read so a long digit string cannot overflow;
// \fs99999999999999 yields 1000000.
constexpr long kParamLimit = 1000000;

struct Group {
    RtfRun chars;           // character state (text unused)
    bool skip = false;      // a destination whose text is not shown
    bool fontEntry = false; // one entry of the font table
};

class Reader {
public:
    // Starts with one empty paragraph so text before the first \par has somewhere to go, which
    // gives one more paragraph than there are \par words.
    explicit Reader(std::string_view in) : in_(in) { doc_.paragraphs.emplace_back(); }

    RtfDocument run() {
        // The base group holds the document defaults and is never popped, so a stray '}' cannot
        // empty the stack.
        groups_.push_back({});
        while (pos_ < in_.size()) {
            const char c = in_[pos_];
            if (c == '{') {
                ++pos_;
                // Text read so far belongs to the enclosing group's format, so it is flushed
                // before the new group begins.
                flushText();
                // A child inherits the character state and skip, but it becomes a font entry only
                // when it sees its own \f.
                Group g = groups_.back();
                g.fontEntry = false;
                groups_.push_back(g);
            } else if (c == '}') {
                ++pos_;
                flushText();
                endGroup();
            } else if (c == '\\') {
                control();
            } else {
                ++pos_;
                // Line breaks in RTF source carry no content.
                if (c != '\n' && c != '\r') pending_ += c;
            }
        }
        // Text left over when the input ends without a closing brace is still kept.
        flushText();
        return std::move(doc_);
    }

private:
    Group& top() { return groups_.back(); }
    RtfParagraph& para() { return doc_.paragraphs.back(); }

    void endGroup() {
        if (groups_.size() <= 1) return;  // a stray '}'
        const Group closed = groups_.back();
        groups_.pop_back();
        // Leaving the group that held \fonttbl ends the font table, so later \f words set the
        // character font again.
        if (groups_.size() < fontTableDepth_) fontTableDepth_ = 0;
        if (closed.fontEntry) {
            // The text of a font entry is its name, up to the ';'.
            std::string name = fontName_;
            if (const auto semi = name.find(';'); semi != std::string::npos) name.resize(semi);
            const auto first = name.find_first_not_of(' ');
            // An entry whose text reads " MS Sans Serif;" is stored as "MS Sans Serif"; an
            // all-blank name is stored empty.
            doc_.fonts[fontIndex_] = first == std::string::npos ? std::string() : name.substr(first);
            fontName_.clear();
        }
    }

    void control() {
        ++pos_;  // the backslash
        // A backslash at the very end of the input is dropped.
        if (pos_ >= in_.size()) return;
        const char c = in_[pos_];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++pos_;
            if (c == '\\' || c == '{' || c == '}') {
                pending_ += c;
            } else if (c == '\'') {
                // \'hh needs two hex digits; otherwise nothing more is consumed and the next
                // characters are read as text, so \'4g yields "4g".
                if (pos_ + 2 <= in_.size() && std::isxdigit(static_cast<unsigned char>(in_[pos_])) &&
                    std::isxdigit(static_cast<unsigned char>(in_[pos_ + 1]))) {
                    pending_ += char(std::stoi(std::string(in_.substr(pos_, 2)), nullptr, 16));
                    pos_ += 2;
                }
            } else if (c == '*') {
                // \* marks a destination that is not shown, so its whole group is hidden.
                top().skip = true;
            } else if (c == '~') {
                pending_ += '\xA0';
            }
            return;
        }
        std::string word;
        // A control word is made of letters only and is cut off at 32 of them.
        while (pos_ < in_.size() && std::isalpha(static_cast<unsigned char>(in_[pos_])) && word.size() < 32)
            word += in_[pos_++];
        std::optional<int> param;
        if (pos_ < in_.size() && (in_[pos_] == '-' || std::isdigit(static_cast<unsigned char>(in_[pos_])))) {
            // A '-' with no digits after it is consumed but leaves no parameter.
            const bool negative = in_[pos_] == '-';
            if (negative) ++pos_;
            long value = 0;
            bool any = false;
            while (pos_ < in_.size() && std::isdigit(static_cast<unsigned char>(in_[pos_]))) {
                value = std::min(value * 10 + (in_[pos_++] - '0'), kParamLimit);
                any = true;
            }
            if (any) param = int(negative ? -value : value);
        }
        if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;  // the delimiter belongs to the word
        // Flushing before apply gives the text read so far the format in force before this word.
        flushText();
        apply(word, param);
    }

    void apply(const std::string& w, std::optional<int> p) {
        // A toggle with no parameter or a nonzero one turns on, so \b0 turns bold off.
        const bool on = !p || *p != 0;
        if (w == "fonttbl") {
            top().skip = true;
            // Records the stack depth so that groups one level deeper count as font entries; this
            // is checked before the skip test because the table itself is skipped.
            fontTableDepth_ = groups_.size();
            return;
        }
        if (w == "colortbl" || w == "stylesheet" || w == "info" || w == "pict" || w == "header" ||
            w == "footer") {
            top().skip = true;
            return;
        }
        if (w == "f" && fontTableDepth_ != 0 && groups_.size() > fontTableDepth_) {
            top().fontEntry = true;
            fontIndex_ = p.value_or(0);
            fontName_.clear();
            return;
        }
        // Inside a hidden destination every other word is ignored.
        if (top().skip) return;
        RtfRun& chars = top().chars;
        if (w == "par") {
            // Alignment and tab stops carry over to the new paragraph until a \pard resets them.
            RtfParagraph next;
            next.alignment = para().alignment;
            next.tabStops = para().tabStops;
            doc_.paragraphs.push_back(std::move(next));
        } else if (w == "pard") {
            para().alignment = 0;
            para().tabStops.clear();
        } else if (w == "plain") {
            // \plain returns character formatting to the RtfRun defaults.
            chars = RtfRun{};
        } else if (w == "f") {
            chars.font = p.value_or(0);
        } else if (w == "fs") {
            // Sizes outside 1..3999 half-points are ignored, including the clamped value 1000000.
            if (p && *p > 0 && *p < 4000) chars.halfPoints = *p;
        } else if (w == "b") {
            chars.bold = on;
        } else if (w == "i") {
            chars.italic = on;
        } else if (w == "ul") {
            chars.underline = on;
        } else if (w == "ulnone") {
            chars.underline = false;
        } else if (w == "ql") {
            para().alignment = 0;
        } else if (w == "qc") {
            para().alignment = 1;
        } else if (w == "qj") {
            para().alignment = 2;
        } else if (w == "qr") {
            para().alignment = 3;
        } else if (w == "tx") {
            // Only positive stops are kept, with at most 64 per paragraph.
            if (p && *p > 0 && para().tabStops.size() < 64) para().tabStops.push_back(*p);
        } else if (w == "tab") {
            pending_ += '\t';
        } else if (w == "line") {
            pending_ += '\n';
        } else if (w == "deftab") {
            if (p && *p > 0) doc_.defaultTab = *p;
        }
    }

    void flushText() {
        if (pending_.empty()) return;
        // Font-entry text becomes the font name rather than document text; this is tested before
        // skip because entries sit inside the skipped table.
        if (top().fontEntry) {
            fontName_ += pending_;
        } else if (!top().skip) {
            RtfRun run = top().chars;
            run.text = std::move(pending_);
            auto& runs = para().runs;
            // Adjacent text in the same format joins one run, so "Label:" followed by \tab becomes
            // the single run "Label:\t".
            if (!runs.empty() && runs.back().sameFormat(run))
                runs.back().text += run.text;
            else
                runs.push_back(std::move(run));
        }
        pending_.clear();
    }

    std::string_view in_;
    std::size_t pos_ = 0;
    RtfDocument doc_;
    std::vector<Group> groups_;
    // Characters read but not yet given to a run or to a font name.
    std::string pending_;
    // Group count when \fonttbl was seen; zero while outside a font table.
    std::size_t fontTableDepth_ = 0;
    int fontIndex_ = 0;
    std::string fontName_;
};

}  // namespace

RtfDocument readRtf(std::string_view rtf) { return Reader(rtf).run(); }

}  // namespace kv::reports
