/*
 * Reads and writes a line-based text form of macros, and renders a display form of them. On
 * reading, readMacroText splits the text into lines, LineReader cuts each line into plain,
 * key=value and quoted words, and StepWords sorts them into positional words and attributes for
 * the reader of that step word, which builds an EditStep. A stack of open block heads matches
 * "else" and "end" and sets each step's nesting level. Every error is thrown as a MacroTextError
 * carrying a 1-based line and column. On writing, the macro becomes an editing list again, and
 * stepLine emits one line per step, with `raw` lines and a flat layout as fallbacks; the result is
 * converted from Windows-1252 to UTF-8.
 */
#include "model/MacroText.h"

#include "model/ModelMessages.h"

#include "base/Cp1252.h"

#include "model/MacroMessages.h"
#include "model/Rs232Escapes.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

namespace kv::model {

namespace {

// Message ids with their format strings; the %s and %llu slots are filled in order from the
// arguments given to Message, e.g. kMsgTextNumberRange takes a name, then the low and high bounds.
constexpr MessageText kTexts[] = {
    {kMsgTextQuoteInWord, MessageKind::Warning, "a quote inside a word"},
    {kMsgTextQuoteNotClosed, MessageKind::Warning, "the quote is not closed"},
    {kMsgTextBlankAfterQuote, MessageKind::Warning, "a blank must follow a quoted word"},
    {kMsgTextGivenTwice, MessageKind::Warning, "\"%s\" is given twice"},
    {kMsgTextExpected, MessageKind::Warning, "expected: %s"},
    {kMsgTextUnexpectedWord, MessageKind::Warning, "unexpected word; expected: %s"},
    {kMsgTextNumberRange, MessageKind::Warning, "%s must be a number from %llu to %llu"},
    {kMsgTextNotKnownHere, MessageKind::Warning, "\"%s\" is not known here"},
    {kMsgTextZone, MessageKind::Warning, "zone must be 1-6, this, party or all"},
    {kMsgTextNameTooLong, MessageKind::Warning, "a name holds at most 20 characters"},
    {kMsgTextPortOrMask, MessageKind::Warning, "give either port or mask"},
    {kMsgTextCodeDigits, MessageKind::Warning, "code needs two hex digits a byte"},
    {kMsgTextCodeTooLong, MessageKind::Warning, "code is too long"},
    {kMsgTextNeedsCode, MessageKind::Warning, "\"%s\" needs code="},
    {kMsgTextLibraryMask, MessageKind::Warning, "a library command takes port=, not mask="},
    {kMsgTextNeedsLibrary, MessageKind::Warning, "ir steps without code= need a command library"},
    {kMsgTextNotInLibrary, MessageKind::Warning, "\"%s\" of %s / %s / %s is not in the command library"},
    {kMsgTextBaud, MessageKind::Warning, "baud must be one of 110 ... 115200"},
    {kMsgTextFormat, MessageKind::Warning, "format must be data bits, parity and stop bits, e.g. 8N1"},
    {kMsgTextDelay, MessageKind::Warning, "delay takes seconds (0-255) and one digit of tenths, e.g. 2.5"},
    {kMsgTextByte, MessageKind::Warning, "a byte is one or two hex digits"},
    {kMsgTextStepWord, MessageKind::Warning, "a line starts with a step word"},
    {kMsgTextNothingToClose, MessageKind::Warning, "\"%s\" without a block to close"},
    {kMsgTextElse, MessageKind::Warning, "\"else\" belongs to an \"if\" block and comes once"},
    {kMsgTextUnknownStep, MessageKind::Warning, "unknown step \"%s\""},
    {kMsgTextBlockNotClosed, MessageKind::Warning, "this block is not closed with \"end\""},
};

// The message placed at its line and column.
std::string at(std::size_t line, std::size_t column) {
    // Both numbers are 1-based: lineNo is incremented before a line is read, and columns are
    // stored as index + 1.
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

Message placed(Message m, std::size_t line, std::size_t column) {
    const std::string here = at(line, column);
    m.where = m.where.empty() ? here : here + ": " + m.where;
    return m;
}

}  // namespace

// A view over the static table, valid for the whole program run.
std::span<const MessageText> macroTextMessageTexts() { return kTexts; }

// Wraps an error raised by other code (name conversion, library lookup) so it carries a position,
// keeping its original text in text_ and putting the position before it in what().
MacroTextError::MacroTextError(const MessageError& e, std::size_t line, std::size_t column)
    : MessageError(placed(e.message(), line, column), at(line, column) + ": " + e.what()), line_(line),
      column_(column), text_(e.what()) {}

// The plain text is rendered through modelMessages(), so the message id must be one that catalogue
// knows.
MacroTextError::MacroTextError(Message m, std::size_t line, std::size_t column)
    : MessageError(modelMessages(), placed(m, line, column)), line_(line), column_(column),
      text_(modelMessages().text(m)) {}

namespace {

// ============================================================================
// Reading
// ============================================================================

// One word of a line. `key=value` words are attributes; a word in quotes is
// never one. `cols` holds the 1-based source column of every character of
// `value`, so an error inside a quoted text can point at its character.
struct Token {
    std::string key;  // empty for a plain word
    std::string value;
    std::vector<std::size_t> cols;
    std::size_t col = 0;  // column of the word's first character
    bool quoted = false;

    // Column of the i-th value character, read from cols, which has one entry for each value
    // character. For `baud=12` at column 5, cols is {10, 11} and valueCol() is 10. An empty value
    // ("key=" or "") has no cols, so the column right after the '=' is used; an index past the end
    // gives the column after the last character.
    std::size_t valueCol(std::size_t i = 0) const {
        if (cols.empty()) return col + key.size() + (key.empty() ? 0 : 1);
        return i < cols.size() ? cols[i] : cols.back() + 1;
    }
};

// Holds only a view of the line, so the line's text must outlive the reader and every StepWords
// built on it.
class LineReader {
public:
    LineReader(std::string_view line, std::size_t lineNo) : line_(line), lineNo_(lineNo) {}

    // Both overloads never return, which is what lets callers dereference an optional right after
    // a failing check.
    [[noreturn]] void fail(std::size_t col, Message m) const { throw MacroTextError(std::move(m), lineNo_, col); }
    [[noreturn]] void fail(std::size_t col, const MessageError& e) const { throw MacroTextError(e, lineNo_, col); }

    // Blanks separate words. The first '=' after a non-empty prefix splits key from value, and
    // later '=' signs stay in the value. Inside quotes, "" stands for one quote. For example,
    // name="a ""b""" gives key "name", value `a "b"` and quoted set.
    std::vector<Token> tokens() const {
        std::vector<Token> out;
        std::size_t i = 0;
        while (true) {
            while (i < line_.size() && isBlank(line_[i])) ++i;
            if (i >= line_.size()) break;
            Token t;
            t.col = i + 1;
            bool inValue = false;
            while (i < line_.size() && !isBlank(line_[i])) {
                const char c = line_[i];
                if (c == '"') {
                    // A quote may open a word or follow "key="; in a plain word such as ab"c" it
                    // is refused at the quote's column.
                    if (!t.value.empty() && !inValue) fail(i + 1, Message(kMsgTextQuoteInWord));
                    const std::size_t open = i;
                    ++i;
                    bool closed = false;
                    while (i < line_.size()) {
                        if (line_[i] == '"') {
                            if (i + 1 < line_.size() && line_[i + 1] == '"') {
                                t.value += '"';
                                t.cols.push_back(i + 1);
                                i += 2;
                                continue;
                            }
                            closed = true;
                            ++i;
                            break;
                        }
                        t.value += line_[i];
                        t.cols.push_back(i + 1);
                        ++i;
                    }
                    // An unclosed quote is reported at the opening quote, not at the end of the
                    // line.
                    if (!closed) fail(open + 1, Message(kMsgTextQuoteNotClosed));
                    t.quoted = true;
                    if (i < line_.size() && !isBlank(line_[i])) fail(i + 1, Message(kMsgTextBlankAfterQuote));
                    // The closing quote ends the word; the check just above ensures that a blank
                    // or the end of the line follows it.
                    break;
                }
                // Only the first '=' splits, and only after some text, so "=x" stays a plain word
                // and "a=b=c" has value "b=c".
                if (c == '=' && t.key.empty() && !inValue && !t.value.empty()) {
                    t.key = t.value;
                    t.value.clear();
                    // cols restarts so that it indexes value characters only, as valueCol expects.
                    t.cols.clear();
                    inValue = true;
                    ++i;
                    continue;
                }
                t.value += c;
                t.cols.push_back(i + 1);
                ++i;
            }
            out.push_back(std::move(t));
        }
        return out;
    }

    // '\r' counts as blank, so a CRLF line end is read as trailing blank; '\n' never reaches here
    // because lines are split on it.
    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

private:
    std::string_view line_;
    std::size_t lineNo_;
};

// Parses a decimal or 0x-hex number into [lo, hi].
std::optional<std::uint64_t> number(std::string_view s, std::uint64_t lo, std::uint64_t hi) {
    // "0x" is taken as a prefix only when digits follow it; "0x" alone is parsed in base 10 and
    // fails at the 'x'. from_chars on an unsigned type accepts no sign and reports overflow as an
    // error, and the whole string must be used. E.g. "0x1F" with hi 255 gives 31.
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (ec != std::errc() || p != s.data() + s.size() || v < lo || v > hi) return std::nullopt;
    return v;
}

// One or two hex digits with an optional 0x.
std::optional<std::uint8_t> hexByte(std::string_view s) {
    // "0x" alone is not stripped and then fails at the 'x'; "0xF" gives 15, while "1FF" and
    // "0x1FF" are refused by the length check.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
    if (s.empty() || s.size() > 2) return std::nullopt;
    unsigned v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return std::uint8_t(v);
}

// The words of one step: positional words, attributes and flags, with
// checks that every attribute is used once and known.
class StepWords {
public:
    // tokens.front() is the step word, so tokens must not be empty; readMacroText only builds this
    // for lines with a non-blank character. A repeated key fails at its second occurrence. Only a
    // reference to the reader is kept.
    StepWords(const LineReader& r, std::vector<Token> tokens) : r_(r), head_(tokens.front()) {
        for (std::size_t i = 1; i < tokens.size(); ++i) {
            auto& t = tokens[i];
            if (!t.key.empty()) {
                if (attrs_.count(t.key)) r_.fail(t.col, Message(kMsgTextGivenTwice, {t.key}));
                attrs_.emplace(t.key, std::move(t));
            } else {
                pos_.push_back(std::move(t));
            }
        }
    }

    const Token& head() const { return head_; }
    const std::vector<Token>& positional() const { return pos_; }

    // Takes `n` positional words exactly (or between lo and hi).
    void positionalCount(std::size_t lo, std::size_t hi, const char* usage) {
        // Too few words are reported just past the last word, and too many at the first extra
        // word, pos_[hi]. Flags must be taken out with flag() before this check, or they count as
        // positionals.
        if (pos_.size() < lo) r_.fail(endCol(), Message(kMsgTextExpected, {usage}));
        if (pos_.size() > hi) r_.fail(pos_[hi].col, Message(kMsgTextUnexpectedWord, {usage}));
    }

    // A flag word such as "hold" after the positional words: the last
    // unquoted word of that spelling is taken out of the positionals.
    bool flag(const std::string& word) {
        for (auto it = pos_.rbegin(); it != pos_.rend(); ++it) {
            if (!it->quoted && it->value == word) {
                // std::next(it).base() is the forward iterator to the same element that the
                // reverse iterator points at.
                pos_.erase(std::next(it).base());
                return true;
            }
        }
        return false;
    }

    // Records the key as used only when it is present; finish() relies on this list.
    const Token* attr(const std::string& key) {
        auto it = attrs_.find(key);
        if (it == attrs_.end()) return nullptr;
        used_.push_back(key);
        return &it->second;
    }
    // Unlike attr, does not mark the key as used.
    bool has(const std::string& key) const { return attrs_.count(key) != 0; }

    std::uint64_t num(const Token& t, std::uint64_t lo, std::uint64_t hi, const std::string& what) const {
        auto v = number(t.value, lo, hi);
        // fail never returns, so *v is reached only with a value.
        if (!v) r_.fail(t.valueCol(), Message(kMsgTextNumberRange, {what, lo, hi}));
        return *v;
    }
    // The fallback is returned as is when the attribute is absent and is not range-checked.
    std::uint64_t numAttr(const std::string& key, std::uint64_t lo, std::uint64_t hi, std::uint64_t fallback) {
        const Token* t = attr(key);
        return t ? num(*t, lo, hi, key) : fallback;
    }

    // Fails on attributes nobody asked for.
    void finish() const {
        // Must run after every attr lookup for the step. attrs_ is a std::map, so when several
        // keys are unused, the one first in key order is reported, not the one first on the line.
        for (const auto& [k, t] : attrs_)
            if (std::find(used_.begin(), used_.end(), k) == used_.end())
                r_.fail(t.col, Message(kMsgTextNotKnownHere, {k}));
    }

    // Column just after the last positional word, or after the head if none, counting the two
    // quote marks of a quoted word; e.g. a lone "delay" at column 1 gives 6.
    std::size_t endCol() const {
        const Token& last = pos_.empty() ? head_ : pos_.back();
        return last.col + last.value.size() + (last.quoted ? 2 : 0);
    }

    const LineReader& reader() const { return r_; }

private:
    const LineReader& r_;
    Token head_;
    std::vector<Token> pos_;
    std::map<std::string, Token> attrs_;
    std::vector<std::string> used_;
};

// The text counts units from 1 to 4 and stores them as 0 to 3; a missing unit= or "this" gives
// kThisUnit.
std::uint8_t unitValue(StepWords& w) {
    const Token* t = w.attr("unit");
    if (!t) return kThisUnit;
    if (t->value == "this") return kThisUnit;
    return std::uint8_t(w.num(*t, 1, 4, "unit") - 1);
}

// Zones 1-6 are stored as 0-5; the words this, party and all map to their own values, and a
// missing zone= means this zone.
std::uint8_t zoneValue(StepWords& w) {
    const Token* t = w.attr("zone");
    if (!t) return kZoneThis;
    if (t->value == "this") return kZoneThis;
    if (t->value == "party") return kZoneParty;
    if (t->value == "all") return kZoneAll;
    auto v = number(t->value, 1, 6);
    if (!v) w.reader().fail(t->valueCol(), Message(kMsgTextZone));
    return std::uint8_t(*v - 1);
}

// A name of the text (UTF-8) as code objects store it (Windows-1252).
std::string checkedName(StepWords& w, const Token& t) {
    // Conversion errors are rethrown at the token's column. The length limit is checked on the
    // converted single-byte form, so a character that takes several bytes in UTF-8 counts once.
    std::string stored;
    try {
        stored = cp1252::nameFromUtf8(t.value, "name");
    } catch (const MessageError& e) {
        w.reader().fail(t.col, e);
    }
    if (stored.size() > kCodeNameMax) w.reader().fail(t.col, Message(kMsgTextNameTooLong));
    return stored;
}

// Port mask from port=N (1-6) or mask=N; `fallback` when neither is given.
std::uint8_t portMaskOf(StepWords& w, std::uint8_t fallback) {
    const Token* port = w.attr("port");
    const Token* mask = w.attr("mask");
    if (port && mask) w.reader().fail(mask->col, Message(kMsgTextPortOrMask));
    if (port) return std::uint8_t(1u << (w.num(*port, 1, 6, "port") - 1));
    if (mask) return std::uint8_t(w.num(*mask, 0, 255, "mask"));
    return fallback;
}

// Shared by the ir and rs232 readers. It must run before positionalCount, because flag("hold")
// removes that word from the positionals; "ir A B C D hold" has five positional words until then.
void libraryBytes(StepWords& w, EditStep& s) {
    s.data[kLibraryRepeatFlagByte] = w.flag("hold") ? 1 : 0;
    s.data[kLibraryOutputByte] = std::uint8_t(w.numAttr("sel", 0, 255, 0));
    s.data[kLibraryTargetByte] = std::uint8_t(w.numAttr("target", 0, 255, 0));
}

// Two forms: with code= the whole code object is built from attributes; without it, the four names
// are looked up in the command library. The names are converted and checked first in both cases.
EditStep readIr(StepWords& w, const LibraryCodeSource& library) {
    EditStep s;
    s.kind = EditKind::Library;
    libraryBytes(w, s);
    w.positionalCount(4, 4, "ir MANUFACTURER TYPE MODEL FUNCTION");
    const auto& p = w.positional();
    LibraryKey key{checkedName(w, p[0]), checkedName(w, p[1]), checkedName(w, p[2]), checkedName(w, p[3])};

    if (const Token* code = w.attr("code")) {
        CodeObject c;
        // Every attribute defaults to 0 except kind, which defaults to 1; b7 is stored as the
        // framing byte.
        c.period = std::uint32_t(w.numAttr("period", 0, 0xFFFFFFFF, 0));
        c.categoryCount = std::uint8_t(w.numAttr("cats", 0, 255, 0));
        c.repeatStart = std::uint16_t(w.numAttr("start", 0, 0xFFFF, 0));
        c.repeatLength = std::uint16_t(w.numAttr("len", 0, 0xFFFF, 0));
        c.minRepeats = std::uint8_t(w.numAttr("minrep", 0, 255, 0));
        c.flags = std::uint8_t(w.numAttr("flags", 0, 255, 0));
        c.dutyCycle = std::uint8_t(w.numAttr("duty", 0, 255, 0));
        c.codeKind = std::uint8_t(w.numAttr("kind", 0, 255, 1));
        c.reserved1 = std::uint8_t(w.numAttr("b6", 0, 255, 0));
        c.framing = std::uint8_t(w.numAttr("b7", 0, 255, 0));
        c.reserved2 = std::uint8_t(w.numAttr("b8", 0, 255, 0));
        // Without port= or mask=, the mask is 1, i.e. port 1.
        c.portMask = portMaskOf(w, 1);
        c.manufacturer = key.manufacturer;
        c.type = key.type;
        c.model = key.model;
        c.function = key.function;
        const std::string& hex = code->value;
        // An odd digit count is reported at the last digit; e.g. in "A1B" the column of 'B'.
        if (hex.size() % 2) w.reader().fail(code->valueCol(hex.size() - 1), Message(kMsgTextCodeDigits));
        // The byte count must fit in 16 bits.
        if (hex.size() / 2 > 0xFFFF) w.reader().fail(code->valueCol(), Message(kMsgTextCodeTooLong));
        // Each two-character slice is one byte, so "0A1B" gives 0x0A then 0x1B.
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            auto b = hexByte(std::string_view(hex).substr(i, 2));
            if (!b || hex[i] == 'x' || hex[i + 1] == 'x' || hex[i] == 'X' || hex[i + 1] == 'X')
                w.reader().fail(code->valueCol(i), Message(kMsgTextCodeDigits));
            c.code.push_back(*b);
        }
        s.code = std::move(c);
        w.finish();
        return s;
    }
    // These attributes only describe an inline code object, so without code= they are refused
    // instead of being ignored.
    for (const char* k : {"period", "cats", "start", "len", "minrep", "flags", "duty", "kind", "b6", "b7", "b8"})
        if (w.has(k)) w.reader().fail(w.attr(k)->col, Message(kMsgTextNeedsCode, {k}));
    const Token* mask = w.attr("mask");
    // The library form takes port numbers only; the port, 1 by default, is passed to
    // codeObjectFromLibrary.
    if (mask) w.reader().fail(mask->col, Message(kMsgTextLibraryMask));
    const int port = int(w.numAttr("port", 1, 6, 1));
    // Attributes are checked before the library is, so an unknown attribute is reported even when
    // no library is given.
    w.finish();
    if (!library) w.reader().fail(w.head().col, Message(kMsgTextNeedsLibrary));
    try {
        const auto f = library(key);
        // The arguments follow the message's slot order: function, then manufacturer, type and
        // model.
        if (!f)
            w.reader().fail(p[3].col, Message(kMsgTextNotInLibrary, {p[3].value, p[0].value, p[1].value, p[2].value}));
        s.code = codeObjectFromLibrary(key, *f, port);
    } catch (const MacroTextError&) {
        throw;
    } catch (const MessageError& e) {
        w.reader().fail(p[3].col, e);
    }
    return s;
}

// One word of text with escapes, read by parseRs232Text in its escaped form. The parser's error
// offset is mapped through valueCol, so an error inside a quoted text with doubled quotes still
// points at the right character.
EditStep readRs232(StepWords& w) {
    EditStep s;
    s.kind = EditKind::Library;
    libraryBytes(w, s);
    w.positionalCount(1, 1, "rs232 \"TEXT\"");
    const Token& text = w.positional()[0];
    auto parsed = parseRs232Text(text.value, Rs232TextForm::Escaped);
    if (!parsed.ok()) w.reader().fail(text.valueCol(parsed.offset), Message(parsed.messageId, {parsed.values.begin(), parsed.values.end()}));

    CodeObject c = makeRs232Code(parsed.bytes);
    if (const Token* baud = w.attr("baud")) {
        // The number is first range-checked, then looked up in kBaudRates; the index into that
        // table is stored as the period, not the rate itself.
        const auto v = w.num(*baud, 0, 1000000, "baud");
        auto it = std::find(kBaudRates.begin(), kBaudRates.end(), int(v));
        if (it == kBaudRates.end()) w.reader().fail(baud->valueCol(), Message(kMsgTextBaud));
        c.period = std::uint32_t(it - kBaudRates.begin());
    }
    // 8N1 is set first, so format= only overrides it. A format is exactly three characters: 7 or 8
    // data bits, one of N E O M S, then 1 or 2 stop bits; e.g. "7E2" gives makeFraming(7, 'E', 2).
    c.framing = makeFraming(8, 'N', 1);
    if (const Token* f = w.attr("format")) {
        const std::string& v = f->value;
        static const std::string kParity = "NEOMS";
        if (v.size() != 3 || (v[0] != '7' && v[0] != '8') || kParity.find(v[1]) == std::string::npos ||
            (v[2] != '1' && v[2] != '2'))
            w.reader().fail(f->valueCol(), Message(kMsgTextFormat));
        c.framing = makeFraming(v[0] - '0', v[1], v[2] - '0');
    }
    c.portMask = portMaskOf(w, 1);
    s.code = std::move(c);
    w.finish();
    return s;
}

// Accepts SECONDS or SECONDS.T: one to three decimal digits from 0 to 255, and optionally exactly
// one tenths digit. "2.5" gives 2 and 5, and "12" gives 12 and 0; "2.", ".5" and "2.50" fail. The
// digit-only check keeps number() from taking "0x" forms here.
EditStep readDelay(StepWords& w) {
    w.positionalCount(1, 1, "delay SECONDS.TENTHS");
    const Token& t = w.positional()[0];
    const std::string& v = t.value;
    const auto dot = v.find('.');
    const std::string secs = v.substr(0, dot);
    std::optional<std::uint64_t> s = secs.empty() || secs.size() > 3 || secs.find_first_not_of("0123456789") !=
                                                                            std::string::npos
                                         ? std::nullopt
                                         : number(secs, 0, 255);
    std::uint8_t tenths = 0;
    bool ok = s.has_value();
    if (dot != std::string::npos) {
        ok = ok && v.size() == dot + 2 && v[dot + 1] >= '0' && v[dot + 1] <= '9';
        if (ok) tenths = std::uint8_t(v[dot + 1] - '0');
    }
    // The error points at the start of the word, whichever part was wrong.
    if (!ok) w.reader().fail(t.col, Message(kMsgTextDelay));
    w.finish();
    return EditStep::delay(std::uint8_t(*s), tenths);
}

// Exactly seven bytes, each one or two hex digits with an optional 0x.
EditStep readDirect(StepWords& w) {
    w.positionalCount(7, 7, "direct B1 B2 B3 B4 B5 B6 B7");
    std::array<std::uint8_t, 7> b{};
    for (std::size_t i = 0; i < 7; ++i) {
        auto v = hexByte(w.positional()[i].value);
        if (!v) w.reader().fail(w.positional()[i].col, Message(kMsgTextByte));
        b[i] = *v;
    }
    w.finish();
    return EditStep::direct(b);
}

// The kind is decimal or 0x-hex, and up to ten bytes follow into data[0] to data[9]; bytes not
// given keep their value from the default EditStep.
EditStep readRaw(StepWords& w) {
    w.positionalCount(1, 11, "raw KIND B0 ... B9");
    const auto& p = w.positional();
    EditStep s;
    s.kind = EditKind::Foreign;
    s.storedKind = std::uint32_t(w.num(p[0], 0, 0xFFFFFFFF, "kind"));
    for (std::size_t i = 1; i < p.size(); ++i) {
        auto v = hexByte(p[i].value);
        if (!v) w.reader().fail(p[i].col, Message(kMsgTextByte));
        s.data[i - 1] = *v;
    }
    w.finish();
    return s;
}

// Positional form: released, pressed, forever, or a count from 1 to kRepeatCountMax. With no
// positional word, mode= (any byte) is required and count= is optional. For the word modes count=
// goes to data[1]; a numeric count leaves count= unread, so finish() reports it as not known here.
EditStep readRepeat(StepWords& w) {
    w.positionalCount(0, 1, "repeat N|released|pressed|forever");
    // Starts from repeat(0, 0); only data[0] (mode) and data[1] (count) are set below.
    EditStep s = EditStep::repeat(0, 0);
    if (w.positional().empty()) {
        const Token* mode = w.attr("mode");
        if (!mode) w.reader().fail(w.endCol(), Message(kMsgTextExpected, {"repeat N|released|pressed|forever"}));
        s.data[0] = std::uint8_t(w.num(*mode, 0, 255, "mode"));
        s.data[1] = std::uint8_t(w.numAttr("count", 0, 255, 0));
    } else {
        const Token& t = w.positional()[0];
        if (t.value == "released") s.data[0] = kRepeatUntilReleased;
        else if (t.value == "pressed") s.data[0] = kRepeatUntilPressed;
        else if (t.value == "forever") s.data[0] = kRepeatForever;
        else {
            s.data[0] = kRepeatCount;
            s.data[1] = std::uint8_t(w.num(t, 1, kRepeatCountMax, "the repeat count"));
        }
        if (s.data[0] != kRepeatCount) s.data[1] = std::uint8_t(w.numAttr("count", 0, 255, 0));
    }
    w.finish();
    return s;
}

// The condition goes to data[0] via statusTest, the zone to data[1] and b2 to data[2]; the
// writer's StatusTest case reads the same bytes.
EditStep readIf(StepWords& w) {
    w.positionalCount(1, 1, "if CONDITION [zone=Z]");
    EditStep s = EditStep::statusTest(std::uint8_t(w.num(w.positional()[0], 0, 255, "the condition")));
    s.data[1] = zoneValue(w);
    s.data[2] = std::uint8_t(w.numAttr("b2", 0, 255, 0));
    w.finish();
    return s;
}

// The writer reads these back from data bytes 0 (command), 3 (parameter), 1 (unit) and 2 (zone).
EditStep readInternal(StepWords& w) {
    w.positionalCount(2, 2, "internal COMMAND PARAMETER [unit=U] [zone=Z]");
    const auto cmd = std::uint8_t(w.num(w.positional()[0], 0, 255, "the command"));
    const auto param = std::uint8_t(w.num(w.positional()[1], 0, 255, "the parameter"));
    const auto unit = unitValue(w);
    const auto zone = zoneValue(w);
    w.finish();
    return EditStep::internal(cmd, param, unit, zone);
}

// p1 and p2 are stored in data[1] and data[2]; both default to 0.
EditStep readToggle(StepWords& w) {
    w.positionalCount(0, 0, "toggle");
    EditStep s = EditStep::toggle();
    s.data[1] = std::uint8_t(w.numAttr("p1", 0, 255, 0));
    s.data[2] = std::uint8_t(w.numAttr("p2", 0, 255, 0));
    w.finish();
    return s;
}

}  // namespace

// Reads the text line by line: blank lines and lines whose first non-blank character is '#' are
// skipped, and every other line is one step or an end/else marker. `open` holds the block heads
// not yet closed, and its size is the level of the next line. Only real steps count against
// kMacroCapacity; markers do not.
EditList readMacroText(std::string_view text, const LibraryCodeSource& library) {
    // Where a block head stands and whether its "else" was seen, for the else check and for the
    // error when a block is left open.
    struct Open {
        EditKind kind;
        std::size_t line, col;
        bool elseSeen;
    };
    EditList list;
    std::vector<Open> open;
    int stored = 0;
    std::size_t lineNo = 0;
    std::size_t start = 0;
    // "<=" lets the text after the last newline count as a line; after a trailing newline that
    // line is empty and skipped, and empty text gives one empty line and an empty list.
    while (start <= text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(start, nl - start);
        start = nl + 1;
        ++lineNo;

        LineReader r(line, lineNo);
        std::size_t first = 0;
        while (first < line.size() && LineReader::isBlank(line[first])) ++first;
        // '#' starts a comment only as the first non-blank character; anywhere else it is part of
        // a word.
        if (first == line.size() || line[first] == '#') continue;
        std::vector<Token> tokens = r.tokens();
        const Token& head = tokens.front();
        // The line has a non-blank character, so tokens is not empty; the step word must be plain,
        // neither quoted nor key=value.
        if (head.quoted || !head.key.empty()) r.fail(head.col, Message(kMsgTextStepWord));
        StepWords w(r, tokens);
        const std::string& word = head.value;
        // The depth before this line: a block head sits at the outer level, and its body and its
        // markers one level deeper.
        const int level = int(open.size());

        if (word == "end" || word == "else") {
            // end and else take no words and no attributes; these checks come before the nesting
            // checks.
            w.positionalCount(0, 0, word.c_str());
            w.finish();
            if (open.empty()) r.fail(head.col, Message(kMsgTextNothingToClose, {word}));
            if (word == "else") {
                // else is allowed only in an if (StatusTest) block, and once per block.
                if (open.back().kind != EditKind::StatusTest || open.back().elseSeen)
                    r.fail(head.col, Message(kMsgTextElse));
                open.back().elseSeen = true;
                list.push_back(EditStep::marker(EditKind::Else, level));
            } else {
                // An if closed without else gets an empty Else marker, so every if in the list has
                // both markers. E.g. "if 1", "stop", "end" gives StatusTest at level 0, then Stop,
                // Else and End at level 1.
                if (open.back().kind == EditKind::StatusTest && !open.back().elseSeen)
                    list.push_back(EditStep::marker(EditKind::Else, level));
                list.push_back(EditStep::marker(EditKind::End, level));
                open.pop_back();
            }
            continue;
        }

        EditStep s;
        if (word == "ir") s = readIr(w, library);
        else if (word == "rs232") s = readRs232(w);
        else if (word == "delay") s = readDelay(w);
        else if (word == "stop") {
            w.positionalCount(0, 0, "stop");
            w.finish();
            s = EditStep::stop();
        } else if (word == "direct") s = readDirect(w);
        else if (word == "toggle") s = readToggle(w);
        else if (word == "repeat") s = readRepeat(w);
        else if (word == "if") s = readIf(w);
        else if (word == "internal") s = readInternal(w);
        else if (word == "raw") s = readRaw(w);
        else r.fail(head.col, Message(kMsgTextUnknownStep, {word}));

        // Checked after the step is fully read, so a faulty step is reported with its own error
        // even when the macro is full.
        if (++stored > kMacroCapacity)
            r.fail(head.col, Message(kMsgMacroFull));
        s.level = level;
        list.push_back(s);
        // Pushed after the step is stored, so only the lines after it get the deeper level.
        if (s.isBlockHead()) open.push_back({s.kind, lineNo, head.col, false});
    }
    // With several blocks open, the innermost unclosed head is reported.
    if (!open.empty())
        throw MacroTextError(Message(kMsgTextBlockNotClosed), open.back().line, open.back().col);
    return list;
}

Macro readMacro(std::string_view text, const LibraryCodeSource& library) {
    // Foreign steps, such as those from `raw` lines, are kept in the stored macro.
    return macroFromEditList(readMacroText(text, library), ForeignSteps::Keep);
}

// ============================================================================
// Writing
// ============================================================================

namespace {

// Quotes a name when it could not be read back bare: when it is empty, starts with '#', equals
// "hold" (which flag() would take as the flag, since it skips only quoted words), or has a quote,
// '=', blank or newline. Inner quotes are doubled as tokens() expects.
std::string quoted(const std::string& s) {
    bool needs = s.empty() || s[0] == '#' || s == "hold";
    for (char c : s)
        if (c == '"' || c == '=' || LineReader::isBlank(c) || c == '\n') needs = true;
    if (!needs) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Whether a stored name reads back from the text: no control characters,
// and none of the five bytes Windows-1252 leaves undefined.
bool readableName(const std::string& n) {
    // Bytes from 0xA0 up and the other bytes from 0x80 to 0x9F pass.
    for (char ch : n) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) return false;
    }
    return true;
}

// Two uppercase digits; e.g. 0x0A gives "0A".
std::string hex2(std::uint8_t b) {
    static const char d[] = "0123456789ABCDEF";
    return {d[b >> 4], d[b & 15]};
}

// True when every byte from `from` on is zero, and also when `from` is past the end. The writer
// uses it to refuse steps whose bytes the text form of their kind cannot carry.
bool zeroFrom(const std::array<std::uint8_t, kStepDataSize>& d, std::size_t from) {
    for (std::size_t i = from; i < d.size(); ++i)
        if (d[i]) return false;
    return true;
}

// Writes every data byte with its stored kind; readRaw reads back at most ten.
std::string rawLine(std::uint32_t kind, const std::array<std::uint8_t, kStepDataSize>& d) {
    std::string out = "raw " + std::to_string(kind);
    for (auto b : d) out += " " + hex2(b);
    return out;
}

// The inverse of zoneValue: 0 to kZoneCount - 1 are written as 1-based numbers, and any other
// unnamed value gives nullopt.
std::optional<std::string> zoneWord(std::uint8_t z) {
    if (z < kZoneCount) return std::to_string(z + 1);
    if (z == kZoneThis) return "this";
    if (z == kZoneParty) return "party";
    if (z == kZoneAll) return "all";
    return std::nullopt;
}

// Returns nothing when the mask equals the reader's default; e.g. mask 4 gives " port=3" and 0x41
// gives " mask=65".
std::string portWords(std::uint8_t mask, std::uint8_t fallback) {
    if (mask == fallback) return "";
    for (int n = 0; n < 6; ++n)
        if (mask == (1u << n)) return " port=" + std::to_string(n + 1);
    return " mask=" + std::to_string(mask);
}

bool plainRs232(const CodeObject& c) {
    // True only when readRs232 would rebuild exactly this object: code bytes and length within
    // limits, a period that indexes kBaudRates, a framing byte within the bits format= can set,
    // every other field at its reader default, and no names.
    return c.isRs232() && c.repeatStart == 0 && c.repeatLength == c.code.size() && c.code.size() <= kRs232MaxBytes &&
           c.period < kBaudRates.size() && (c.framing & 0xE0) == 0 && (c.framing & 7) <= 4 && c.minRepeats == 0 &&
           c.flags == 0 && c.dutyCycle == 0 && c.reserved1 == 0 && c.reserved2 == 0 && c.codeKind == 1 &&
           c.manufacturer.empty() && c.type.empty() && c.model.empty() && c.function.empty();
}

// A code object that rs232 cannot express is written as ir with every code field inline, so
// reading it back takes the code= path and never needs the command library.
std::string libraryLine(const EditStep& s) {
    const CodeObject& c = *s.code;
    std::string out;
    if (plainRs232(c)) {
        std::string text = formatRs232Text(c.code.toVector(), Rs232TextForm::Escaped, 16);
        out = "rs232 \"";
        // Quotes in the formatted text are doubled, as tokens() expects inside quotes.
        for (char ch : text) {
            if (ch == '"') out += '"';
            out += ch;
        }
        out += "\"";
        // baud= is left out when the stored table index is 6.
        if (c.period != 6) out += " baud=" + std::to_string(kBaudRates[c.period]);
        const Framing f = decodeFraming(c.framing);
        if (c.framing != makeFraming(8, 'N', 1))
            out += " format=" + std::to_string(f.dataBits) + f.parity + std::to_string(f.stopBits);
        out += portWords(c.portMask, 1);
    } else {
        out = "ir " + quoted(c.manufacturer) + " " + quoted(c.type) + " " + quoted(c.model) + " " +
              quoted(c.function);
        out += portWords(c.portMask, 1);
    }
    if (s.data[kLibraryRepeatFlagByte]) out += " hold";
    if (s.data[kLibraryOutputByte]) out += " sel=" + std::to_string(s.data[kLibraryOutputByte]);
    if (s.data[kLibraryTargetByte]) out += " target=" + std::to_string(s.data[kLibraryTargetByte]);
    // Past this point, period through kind are always written, while b6, b7 and b8 are written
    // only when non-zero, since the reader defaults them to 0.
    if (plainRs232(c)) return out;
    out += " period=" + std::to_string(c.period) + " cats=" + std::to_string(c.categoryCount) +
           " start=" + std::to_string(c.repeatStart) + " len=" + std::to_string(c.repeatLength) +
           " minrep=" + std::to_string(c.minRepeats) + " flags=" + std::to_string(c.flags) +
           " duty=" + std::to_string(c.dutyCycle) + " kind=" + std::to_string(c.codeKind);
    if (c.reserved1) out += " b6=" + std::to_string(c.reserved1);
    if (c.framing) out += " b7=" + std::to_string(c.framing);
    if (c.reserved2) out += " b8=" + std::to_string(c.reserved2);
    out += " code=";
    for (auto b : c.code) out += hex2(b);
    return out;
}

// The line of one step, or nullopt when only `raw` can express it. Block
// heads are written without their counts, which the reader recomputes.
std::optional<std::string> stepLine(const EditStep& s) {
    const auto& d = s.data;
    switch (s.kind) {
    case EditKind::Library:
        // A library step must carry a code object, with data bytes 0 to 3 and all bytes from 7 on
        // zero.
        if (!s.code || !zeroFrom(d, 7) || d[0] || d[1] || d[2] || d[3]) return std::nullopt;
        // A name the reader would refuse can only go raw, and raw has no code.
        for (const auto* n : {&s.code->manufacturer, &s.code->type, &s.code->model, &s.code->function})
            if (n->size() > kCodeNameMax || !readableName(*n)) return std::nullopt;
        return libraryLine(s);
    case EditKind::Delay:
        // The reader takes only one tenths digit; e.g. data {2, 5} gives "delay 2.5".
        if (d[1] > 9 || !zeroFrom(d, 2)) return std::nullopt;
        return "delay " + std::to_string(d[0]) + "." + std::to_string(d[1]);
    case EditKind::Direct: {
        if (!zeroFrom(d, 7)) return std::nullopt;
        std::string out = "direct";
        for (int i = 0; i < 7; ++i) out += " " + hex2(d[std::size_t(i)]);
        return out;
    }
    case EditKind::Stop:
        if (!zeroFrom(d, 0)) return std::nullopt;
        return "stop";
    case EditKind::Toggle: {
        if (!zeroFrom(d, 3)) return std::nullopt;
        std::string out = "toggle";
        if (d[1]) out += " p1=" + std::to_string(d[1]);
        if (d[2]) out += " p2=" + std::to_string(d[2]);
        return out;
    }
    case EditKind::Repeat: {
        if (!zeroFrom(d, 3)) return std::nullopt;
        // count= is added only when non-zero, matching the reader's default of 0.
        const auto count = [&] { return d[1] ? " count=" + std::to_string(d[1]) : std::string(); };
        switch (d[0]) {
        case kRepeatUntilReleased: return "repeat released" + count();
        case kRepeatUntilPressed: return "repeat pressed" + count();
        case kRepeatForever: return "repeat forever" + count();
        case kRepeatCount:
            // A count within the reader's range is written as "repeat N"; any other count falls
            // through to the mode= form, which the reader takes together with count=.
            if (d[1] >= 1 && d[1] <= kRepeatCountMax) return "repeat " + std::to_string(d[1]);
            [[fallthrough]];
        default: return "repeat mode=" + std::to_string(d[0]) + count();
        }
    }
    case EditKind::StatusTest: {
        const auto zone = zoneWord(d[1]);
        // A zone that zoneWord cannot name, or a non-zero byte from 5 on, leaves the step to
        // `raw`.
        if (!zone || !zeroFrom(d, 5)) return std::nullopt;
        std::string out = "if " + std::to_string(d[0]);
        if (d[1] != kZoneThis) out += " zone=" + *zone;
        if (d[2]) out += " b2=" + std::to_string(d[2]);
        return out;
    }
    case EditKind::Internal: {
        const auto zone = zoneWord(d[2]);
        // A unit is written only when it is 0 to 3 (shown as 1 to 4) or kThisUnit.
        if (!zone || (d[1] > 3 && d[1] != kThisUnit) || !zeroFrom(d, 4)) return std::nullopt;
        std::string out = "internal " + std::to_string(d[0]) + " " + std::to_string(d[3]);
        // A parameter of 0x20 or more is written in hex, e.g. 0x41; number() reads the 0x form
        // back.
        if (d[3] >= 0x20) out = "internal " + std::to_string(d[0]) + " 0x" + hex2(d[3]);
        if (d[1] != kThisUnit) out += " unit=" + std::to_string(d[1] + 1);
        if (d[2] != kZoneThis) out += " zone=" + *zone;
        return out;
    }
    default:
        return std::nullopt;
    }
}

}  // namespace

std::string writeMacroText(const Macro& macro) {
    const EditList list = editListFromMacro(macro);
    // A macro whose counts nest gives back exactly itself from its editing
    // list; one that does not (or whose heads only `raw` can express) is
    // written flat.
    bool structured = macroFromEditList(list, ForeignSteps::Keep) == macro;
    for (const auto& s : list)
        if (s.isBlockHead() && !stepLine(s)) structured = false;

    std::string out;
    if (!structured) {
        // Flat layout: the stored count is clamped to the capacity, and block heads always go raw,
        // because without end markers the reader would wait for their "end".
        for (int i = 0; i < std::clamp(macro.count, 0, kMacroCapacity); ++i) {
            const MacroStep& m = macro.steps[std::size_t(i)];
            const EditStep s = editStepFromStored(m);
            const auto line = s.isBlockHead() ? std::nullopt : stepLine(s);
            out += (line ? *line : rawLine(m.kind, m.data)) + "\n";
        }
        return cp1252::toUtf8(out);
    }
    for (const auto& s : list) {
        // Two spaces per level. Markers sit one level below their block's body, so "else" and
        // "end" line up with their head; max(0, ...) keeps a marker at level 0 from giving a
        // negative width.
        const std::string indent(std::size_t(2 * std::max(0, s.isMarker() ? s.level - 1 : s.level)), ' ');
        if (s.kind == EditKind::End) {
            out += indent + "end\n";
        } else if (s.kind == EditKind::Else) {
            out += indent + "else\n";
        } else {
            const auto line = stepLine(s);
            // A step with no text form keeps its stored kind and bytes through a raw line.
            out += indent + (line ? *line : rawLine(std::uint32_t(storedKindOf(s)), s.data)) + "\n";
        }
    }
    // Everything but the names is ASCII; the names go out as UTF-8.
    return cp1252::toUtf8(out);
}

// A display form: each step indented by its level, and library steps get a second line from
// stepText, indented two more spaces. readMacroText is not meant to read this form back.
std::string showMacro(const Macro& macro) {
    std::string out;
    for (const auto& s : editListFromMacro(macro)) {
        const std::string indent(std::size_t(2 * s.level), ' ');
        const auto [first, second] = stepText(s);
        out += indent + first + "\n";
        if (s.kind == EditKind::Library) out += indent + "  " + second + "\n";
    }
    return cp1252::toUtf8(out);
}

}  // namespace kv::model
