/*
 * Turns a rich-text (RTF) document, or plain text, into HTML paragraphs for display. RtfReader
 * reads the text once and keeps a stack of GroupState: each '{' copies the top entry and each '}'
 * pops it, so formatting set inside a group ends with that group. Control words change the top
 * state. Every shown character passes through character(), which drops fallback characters, feeds
 * the colour table and skips hidden destinations before handing the character to HtmlWriter.
 * HtmlWriter puts characters of one Format into a span and each paragraph into a <p>, taking
 * colours from the table the reader fills. Text that does not start with "{\rtf" goes through
 * plainToHtml instead, one paragraph per line.
 */
#include "codewell/internet/RichText.h"

#include "base/Cp1252.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kv::codewell::internet {
namespace {

// A control word with more letters than this is read whole but ignored.
constexpr std::size_t kMaxWordLetters = 32;
// Only the first ten digits of a parameter count. Further digits are read and dropped, and the
// value is then clamped to the int32 range.
constexpr int kMaxNumberDigits = 10;
constexpr int kMaxHalfPoints = 800;  // 400 pt
constexpr int kDefaultUnicodeSkip = 1;
constexpr int kMaxUnicodeSkip = 16;   // a fallback is a few characters at most

// Control words that stand for one character.
constexpr std::pair<std::string_view, std::uint32_t> kNamedCharacters[] = {
    {"emdash", 0x2014}, {"endash", 0x2013},    {"bullet", 0x2022},    {"lquote", 0x2018},
    {"rquote", 0x2019}, {"ldblquote", 0x201C}, {"rdblquote", 0x201D},
};

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One code point of text, escaped for HTML. Control characters other than
// the tab have no place in a shown text and are dropped.
void appendEscaped(std::string& out, std::uint32_t cp) {
    switch (cp) {
    case '&': out += "&amp;"; return;
    case '<': out += "&lt;"; return;
    case '>': out += "&gt;"; return;
    case '"': out += "&quot;"; return;
    default: break;
    }
    if ((cp < 0x20 && cp != '\t') || cp == 0x7F) return;
    cp1252::appendUtf8(out, cp);
}

// One entry of \colortbl, with each component in 0..255.
struct Colour {
    int red = 0, green = 0, blue = 0;
    bool automatic = true;  // an entry without components: the default colour
};

struct Format {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int halfPoints = 0;  // 0: the default size
    int colour = 0;      // index into the colour table; 0: the default colour
    bool operator==(const Format&) const = default;
};

// Copied for each group, so closing the group restores the state from before it.
struct GroupState {
    Format format;
    bool hidden = false;       // a destination that is not shown
    bool colourTable = false;  // inside \colortbl
    int unicodeSkip = kDefaultUnicodeSkip;
};

// The destinations whose text is not part of what is shown.
bool isHiddenDestination(std::string_view word) {
    // Any group that names one of these words is hidden for its whole extent, nested groups
    // included, because they copy the hidden flag.
    static constexpr std::string_view kHidden[] = {
        "fonttbl",   "stylesheet", "info",        "pict",    "object",   "header",            "headerl",
        "headerr",   "headerf",    "footer",      "footerl", "footerr",  "footerf",           "footnote",
        "filetbl",   "revtbl",     "listtable",   "listoverridetable",   "rsidtbl",           "xmlnstbl",
        "generator", "themedata",  "latentstyles", "datastore", "fldinst", "colorschememapping", "author",
        "operator",  "title",      "subject",     "keywords", "comment",  "doccomm",           "nonshppict",
    };
    return std::find(std::begin(kHidden), std::end(kHidden), word) != std::end(kHidden);
}

// Builds the HTML, with the current paragraph in paragraph_ and finished ones in out_. A run opens
// with the first character and reopens whenever the format changes. A format that has no style
// opens a run but writes no span tag.
class HtmlWriter {
public:
    explicit HtmlWriter(const std::vector<Colour>& colours) : colours_(colours) {}

    void text(std::uint32_t cp, const Format& format) {
        if (!open_ || !(format == runFormat_)) {
            closeRun();
            openRun(format);
        }
        appendEscaped(paragraph_, cp);
        empty_ = false;
    }
    void lineBreak(const Format& format) {
        if (!open_ || !(format == runFormat_)) {
            closeRun();
            openRun(format);
        }
        paragraph_ += "<br />";
        empty_ = false;
    }
    void endParagraph() {
        closeRun();
        out_ += kParagraphOpen;
        // An empty paragraph is written as &nbsp;, so a blank line of the source still produces a
        // paragraph with content.
        out_ += empty_ ? std::string("&nbsp;") : paragraph_;
        // No white space between paragraphs: a text browser would show it.
        out_ += "</p>";
        paragraph_.clear();
        empty_ = true;
    }
    // A last paragraph with no text is left out, so a closing \par adds no blank paragraph.
    std::string finish() {
        if (!empty_) endParagraph();
        return std::move(out_);
    }

private:
    static constexpr std::string_view kParagraphOpen = "<p style=\"margin-top:0; margin-bottom:0; white-space:pre-wrap\">";

    // Bold at \fs25 gives "font-weight:bold; font-size:12.5pt", and the trailing "; " is cut. A
    // colour index outside the table, or an automatic entry, adds no colour.
    std::string style(const Format& f) const {
        std::string s;
        if (f.bold) s += "font-weight:bold; ";
        if (f.italic) s += "font-style:italic; ";
        if (f.underline) s += "text-decoration:underline; ";
        if (f.halfPoints > 0) {
            s += "font-size:" + std::to_string(f.halfPoints / 2);
            if (f.halfPoints % 2) s += ".5";
            s += "pt; ";
        }
        if (f.colour > 0 && std::size_t(f.colour) < colours_.size() && !colours_[std::size_t(f.colour)].automatic) {
            const Colour& c = colours_[std::size_t(f.colour)];
            char hex[16];
            std::snprintf(hex, sizeof hex, "#%02x%02x%02x", c.red, c.green, c.blue);
            s += std::string("color:") + hex + "; ";
        }
        if (!s.empty()) s.resize(s.size() - 2);
        return s;
    }
    void openRun(const Format& f) {
        runFormat_ = f;
        open_ = true;
        spanStyle_ = style(f);
        if (!spanStyle_.empty()) paragraph_ += "<span style=\"" + spanStyle_ + "\">";
    }
    void closeRun() {
        if (open_ && !spanStyle_.empty()) paragraph_ += "</span>";
        open_ = false;
    }

    // A reference to the reader's table, which can still grow during reading; each run uses the
    // table as it stands when the run opens.
    const std::vector<Colour>& colours_;
    std::string out_;
    std::string paragraph_;
    bool empty_ = true;
    bool open_ = false;
    Format runFormat_;
    std::string spanStyle_;
};

class RtfReader {
public:
    // colours_ is declared before html_, so the writer binds to a vector that is already
    // constructed.
    explicit RtfReader(std::string_view text) : text_(text), html_(colours_) {}

    std::string run() {
        stack_.push_back(GroupState{});  // outside every group
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '{') {
                openGroup();
            } else if (c == '}') {
                if (!closeGroup()) break;  // the document's own group has ended
            } else if (c == '\\') {
                control();
            } else if (c == '\r' || c == '\n') {
                // Line ends of the file are not line ends of the text.
            } else {
                // Any other byte is taken as a cp1252 character.
                character(cp1252::codePoint(static_cast<unsigned char>(c)));
            }
        }
        return html_.finish();
    }

private:
    GroupState& state() { return stack_.back(); }

    // Beyond kRichTextMaxDepth nested groups, a new group pushes nothing and is only counted. Its
    // content uses the deepest state, and its '}' only lowers the count.
    void openGroup() {
        // A pending fallback skip does not carry across a group boundary.
        pendingSkip_ = 0;
        if (stack_.size() <= kRichTextMaxDepth)
            stack_.push_back(stack_.back());
        else
            ++overflow_;
    }
    // False once the outermost group has closed.
    bool closeGroup() {
        pendingSkip_ = 0;
        if (overflow_ > 0) {
            --overflow_;
            return true;
        }
        if (stack_.size() <= 1) return false;  // a stray '}' outside every group
        stack_.pop_back();
        // Returning to the outside state means the document's own group has closed. Reading stops
        // there, and anything after it is ignored.
        return stack_.size() > 1;
    }

    void character(std::uint32_t cp) {
        if (pendingSkip_ > 0) {
            --pendingSkip_;
            return;
        }
        GroupState& s = state();
        // In the colour table, text is ignored except ';', which ends the current entry.
        // "{\colortbl;\red255\green0\blue0;}" gives an automatic entry 0 and a red entry 1, so
        // \cf1 is written as #ff0000.
        if (s.colourTable) {
            if (cp == ';') endColour();
            return;
        }
        if (s.hidden) return;
        html_.text(cp, s.format);
    }

    void control() {
        // A backslash at the very end of the text is ignored.
        if (pos_ >= text_.size()) return;
        const char c = text_[pos_];
        if (isLetter(c)) {
            controlWord();
            return;
        }
        ++pos_;
        switch (c) {
        case '\'': {
            // The two hex digits are consumed only if both are present: "\'e9" gives byte 0xE9,
            // taken as a cp1252 character.
            const int hi = pos_ < text_.size() ? hexValue(text_[pos_]) : -1;
            const int lo = pos_ + 1 < text_.size() ? hexValue(text_[pos_ + 1]) : -1;
            if (hi < 0 || lo < 0) return;  // not an escape: dropped
            pos_ += 2;
            character(cp1252::codePoint(static_cast<unsigned char>(hi * 16 + lo)));
            return;
        }
        case '\\':
        case '{':
        case '}': character(static_cast<unsigned char>(c)); return;
        case '~': character(0xA0); return;
        case '_': character(0x2011); return;
        // Marks the whole current group hidden.
        case '*': state().hidden = true; return;  // no destination of that kind is shown
        case '\r':
        // A backslash followed by a line end counts as \par.
        case '\n': paragraph(); return;
        default: return;  // \- (optional hyphen), \| and others show nothing
        }
    }

    void controlWord() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && isLetter(text_[pos_])) ++pos_;
        // A word longer than any known one is read whole and does nothing.
        const bool tooLong = pos_ - start > kMaxWordLetters;
        const std::string_view word = text_.substr(start, pos_ - start);

        std::optional<int> number;
        bool negative = false;
        // A '-' counts as a sign only when a digit follows it.
        if (pos_ + 1 < text_.size() && text_[pos_] == '-' && isDigit(text_[pos_ + 1])) {
            negative = true;
            ++pos_;
        }
        if (pos_ < text_.size() && isDigit(text_[pos_])) {
            std::int64_t value = 0;
            int digits = 0;
            while (pos_ < text_.size() && isDigit(text_[pos_])) {
                if (digits++ < kMaxNumberDigits) value = value * 10 + (text_[pos_] - '0');
                ++pos_;
            }
            if (negative) value = -value;
            value = std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                             std::numeric_limits<std::int32_t>::max());
            number = int(value);
        }
        // For "\fs28 Text" the word is "fs" and the number 28, and the space is consumed as the
        // delimiter, not shown as text.
        if (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;  // the word's delimiter
        if (!tooLong) apply(word, number);
    }

    void apply(std::string_view word, std::optional<int> number) {
        GroupState& s = state();
        // A word with no number, or with a non-zero one, turns a toggle on; "\b0" turns bold off.
        const bool on = !number || *number != 0;
        if (word == "bin") {
            // Binary data: never shown, never read past the end.
            const std::size_t n = number && *number > 0 ? std::size_t(*number) : 0;
            pos_ += std::min(n, text_.size() - pos_);
            return;
        }
        // A new table replaces any earlier one, and the state of the group that holds \colortbl is
        // marked.
        if (word == "colortbl") {
            colours_.clear();
            current_ = Colour{};
            s.colourTable = true;
            return;
        }
        if (isHiddenDestination(word)) {
            s.hidden = true;
            return;
        }
        // Inside the table only the components count, clamped to 0..255, and any one of them makes
        // the entry non-automatic.
        if (s.colourTable) {
            const int value = std::clamp(number.value_or(0), 0, 255);
            if (word == "red") current_.red = value, current_.automatic = false;
            else if (word == "green") current_.green = value, current_.automatic = false;
            else if (word == "blue") current_.blue = value, current_.automatic = false;
            return;
        }
        if (word == "u") {
            if (number) unicode(*number);
            return;
        }
        if (s.hidden) return;
        if (word == "par") {
            paragraph();
        } else if (word == "line") {
            // Inside a fallback, \line counts as one skipped character.
            if (pendingSkip_ > 0) --pendingSkip_; else html_.lineBreak(s.format);
        } else if (word == "tab") {
            character('\t');
        } else if (word == "b") {
            s.format.bold = on;
        } else if (word == "i") {
            s.format.italic = on;
        } else if (word == "ul") {
            s.format.underline = on;
        } else if (word == "ulnone") {
            s.format.underline = false;
        } else if (word == "fs") {
            // \fs without a number means 24 half-points, which is 12 pt. Sizes are capped at 400
            // pt, and zero or less means the default size.
            const int half = number.value_or(24);
            s.format.halfPoints = half <= 0 ? 0 : std::min(half, kMaxHalfPoints);
        } else if (word == "cf") {
            // A negative index becomes 0, the default colour.
            s.format.colour = std::max(0, number.value_or(0));
        } else if (word == "plain") {
            s.format = Format{};
        } else if (word == "uc") {
            s.unicodeSkip = std::clamp(number.value_or(kDefaultUnicodeSkip), 0, kMaxUnicodeSkip);
        } else {
            // Any unknown word that matches none of these names does nothing.
            for (const auto& [name, cp] : kNamedCharacters)
                if (word == name) character(cp);
        }
    }

    void paragraph() {
        // A paragraph end inside a hidden group or the colour table produces nothing.
        if (state().hidden || state().colourTable) return;
        pendingSkip_ = 0;
        html_.endParagraph();
    }

    // \uN: a UTF-16 unit as a signed 16-bit number, then its fallback.
    void unicode(int n) {
        const std::uint32_t unit = std::uint32_t(n < 0 ? n + 65536 : n) & 0xFFFF;
        pendingSkip_ = 0;
        std::uint32_t cp = unit;
        // A high surrogate waits for its low half, and its own fallback is skipped now.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            highSurrogate_ = unit;
            pendingSkip_ = state().unicodeSkip;
            return;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            // The pair 0xD83D, 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; a low half
            // on its own gives U+FFFD.
            cp = highSurrogate_ ? 0x10000 + ((*highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00) : 0xFFFD;
        } else if (highSurrogate_) {
            character(0xFFFD);  // a high half without its low half
        }
        highSurrogate_.reset();
        character(cp);
        pendingSkip_ = state().unicodeSkip;
    }

    void endColour() {
        // Entries past kRichTextMaxColours are dropped, so a \cf index beyond the table shows in
        // the default colour.
        if (colours_.size() < kRichTextMaxColours) colours_.push_back(current_);
        current_ = Colour{};
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::vector<GroupState> stack_;
    std::size_t overflow_ = 0;
    std::vector<Colour> colours_;
    Colour current_;
    int pendingSkip_ = 0;
    std::optional<std::uint32_t> highSurrogate_;
    HtmlWriter html_;
};

// Text that is not valid UTF-8 is taken as cp1252 and converted. Each LF ends a paragraph, and the
// CR of a CR LF is dropped. A lone CR reaches appendEscaped, which drops it as a control
// character.
std::string plainToHtml(std::string_view text) {
    const std::string utf8 = cp1252::isUtf8(text) ? std::string(text) : cp1252::toUtf8(text);
    const std::vector<Colour> noColours;
    HtmlWriter html(noColours);
    const Format plain;
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::uint32_t cp = 0;
        const std::size_t n = cp1252::utf8Sequence(utf8, i, cp);
        if (n == 0) {  // cannot happen after the conversion; kept safe all the same
            ++i;
            continue;
        }
        i += n;
        if (cp == '\n') {
            html.endParagraph();
        } else if (cp == '\r' && i < utf8.size() && utf8[i] == '\n') {
            // CR LF ends the line at its LF.
        } else {
            html.text(cp, plain);
        }
    }
    return html.finish();
}

}  // namespace

// Spaces, tabs and line ends may come before "{\rtf".
bool isRichText(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    return text.substr(i, 5) == "{\\rtf";
}

std::string richTextToHtml(std::string_view text) {
    if (!isRichText(text)) return plainToHtml(text);
    return RtfReader(text).run();
}

}  // namespace kv::codewell::internet
