// lircd.conf remote definitions: reading raw and space-encoded remotes,
// writing raw ones (RemoteExchange.h has the mapping).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>

#include "ExchangeSupport.h"
#include "base/Cp1252.h"
#include "ircode/Carrier.h"
#include "ircode/Duration.h"
#include "ircode/Messages.h"

namespace kv::ircode {

namespace {

using namespace exchange;

// Lowercases byte by byte, going through unsigned char so that bytes above 127 are not passed to
// tolower as negative values.
std::string lower(std::string_view s) {
    std::string out;
    for (char c : s) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A number as lircd writes them: 0x hex, a leading 0 octal, else decimal.
std::uint64_t parseNumber(std::string_view tok, std::size_t line) {
    // The prefix picks the base. "0x1F" gives 31 and "010" gives 8. A lone "0" stays decimal and
    // gives 0, while "0x" with no digits falls into the octal branch and is then refused at its
    // 'x'.
    unsigned base = 10;
    std::string_view digits = tok;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    } else if (digits.size() > 1 && digits[0] == '0') {
        base = 8;
        digits.remove_prefix(1);
    }
    // A prefix with nothing after it, or an empty token, is refused here, before the loop could
    // return 0.
    if (digits.empty()) failAt(line, kMsgLircdNumber, {tok});
    std::uint64_t v = 0;
    for (char c : digits) {
        unsigned d;
        if (c >= '0' && c <= '9')
            d = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = unsigned(c - 'A' + 10);
        else
            failAt(line, kMsgLircdNumber, {tok});
        // A digit too large for the base is refused, such as '8' in octal or 'a' in decimal. The
        // second test is true exactly when v * base + d would pass UINT64_MAX, so the value never
        // wraps.
        if (d >= base || v > (UINT64_MAX - d) / base) failAt(line, kMsgLircdNumber, {tok});
        v = v * base + d;
    }
    return v;
}

// One field line of a remote. Its line number is kept so that later parsing of its values reports
// the field's own line. The values are string_views into the text being read, so a Block is used
// only while read() still holds that text.
struct Field {
    std::size_t line = 0;
    std::vector<std::string_view> values;
};

// One line of a codes section, holding a name and one or more code values.
struct CodeLine {
    std::size_t line = 0;
    std::string name;  // UTF-8, as in the file or its "# function:" comment
    std::vector<std::string_view> values;
};

// One entry of a raw_codes section. Durations from every line after its "name" line are appended
// here until the next name.
struct RawCode {
    std::size_t line = 0;
    std::string name;
    std::vector<std::uint64_t> durations;
};

// Everything between "begin remote" and "end remote". rawSection is set once a raw_codes section
// appears, and that alone makes the remote raw even without a RAW_CODES flag.
struct Block {
    std::size_t line = 0;
    RemoteKey commentKeys;  // UTF-8
    std::map<std::string, Field> fields;
    std::vector<CodeLine> codes;
    std::vector<RawCode> raw;
    bool rawSection = false;
};

// Fields that only tune reception, toggling or the daemon's own handling.
const std::set<std::string> kIgnoredFields = {
    "eps",       "aeps",           "duty_cycle", "toggle_bit_mask", "toggle_mask", "toggle_bit",
    "driver",    "manual_sort",    "suppress_repeat", "repeat_mask", "ignore_mask", "serial_mode",
    "baud",      "min_code_repeat", "rc6_mask",  "frame_gap"};
// Fields used, with their number of values.
const std::map<std::string, std::size_t> kUsedFields = {
    {"name", 1},          {"flags", 0},         {"bits", 1},      {"header", 2},    {"one", 2},
    {"zero", 2},          {"ptrail", 1},        {"plead", 1},     {"pre_data_bits", 1},
    {"pre_data", 1},      {"post_data_bits", 1}, {"post_data", 1}, {"pre", 2},       {"post", 2},
    {"foot", 2},          {"repeat", 2},        {"gap", 0},       {"repeat_gap", 1}, {"frequency", 1},
    {"min_repeat", 1}};

// Any other flag makes checkFlags skip the whole remote.
const std::set<std::string> kSupportedFlags = {"RAW_CODES", "SPACE_ENC",  "SPACE_FIRST", "CONST_LENGTH",
                                               "REVERSE",   "NO_HEAD_REP", "NO_FOOT_REP", "REPEAT_HEADER"};

// A run of marks and spaces, neighbours of one kind merged as a
// transmitter sends them.
class Frame {
public:
    // Zero durations vanish, and two neighbours of one kind become one. For example, add(true,
    // 500) followed by add(true, 300) leaves a single 800 mark, so items_ always alternates
    // between mark and space.
    void add(bool mark, std::uint64_t d) {
        if (d == 0) return;
        if (!items_.empty() && items_.back().first == mark)
            items_.back().second += d;
        else
            items_.push_back({mark, d});
    }
    // Space-first order is used for SPACE_FIRST bits and always for the foot.
    void pair(std::uint64_t pulse, std::uint64_t space, bool spaceFirst = false) {
        if (spaceFirst) {
            add(false, space);
            add(true, pulse);
        } else {
            add(true, pulse);
            add(false, space);
        }
    }
    // The total of all durations, which is compared against the gap under CONST_LENGTH.
    std::uint64_t length() const {
        std::uint64_t n = 0;
        for (const auto& i : items_) n += i.second;
        return n;
    }
    bool empty() const { return items_.empty(); }
    bool startsWithSpace() const { return !items_.empty() && !items_.front().first; }
    bool endsWithSpace() const { return !items_.empty() && !items_.back().first; }
    // Neighbours are merged, so one erase removes all of the leading silence.
    void dropLeadingSpace() {
        if (startsWithSpace()) items_.erase(items_.begin());
    }
    // Because of the merging in add, the result alternates mark and space. After dropLeadingSpace
    // it starts with a mark.
    std::vector<std::uint64_t> durations() const {
        std::vector<std::uint64_t> d;
        for (const auto& i : items_) d.push_back(i.second);
        return d;
    }

private:
    std::vector<std::pair<bool, std::uint64_t>> items_;
};

// Narrows each duration to 32 bits for buildCode.
std::vector<std::uint32_t> toMicros(const std::vector<std::uint64_t>& d) {
    std::vector<std::uint32_t> out;
    // Anything beyond the stored form is refused by buildCode; clamp so that
    // it still says so rather than wrapping round to a short duration.
    for (auto v : d) out.push_back(static_cast<std::uint32_t>(std::min<std::uint64_t>(v, kMaxDurationMicros + 1ull)));
    return out;
}

// Turns one parsed remote block into a remote, or into issues.
class BlockConverter {
public:
    BlockConverter(const Block& b, ExchangeResult& result) : b_(b), result_(result) {}

    // Keys come first so that later issues can name the remote by its stored keys. Each check that
    // fails skips the whole remote without pushing it.
    void run() {
        if (!keys()) return;
        if (!checkFields() || !checkFlags()) return;
        // When no frequency field is given, 38000 Hz is used. A frequency of 0 means no carrier
        // and gives a period of 0.
        const std::uint64_t frequency = has("frequency") ? num("frequency") : 38000;
        if (frequency == 0) {
            period_ = 0;
        } else if (frequency < 15259 || frequency > 460000) {
            return remoteIssue("a carrier of " + std::to_string(frequency) +
                               " Hz is outside 15.3 to 460 kHz; the remote is skipped");
        } else {
            // The period is in nanoseconds. For example, 38000 Hz gives llround(26315.8), which is
            // 26316.
            period_ = static_cast<std::uint16_t>(std::llround(1e9 / double(frequency)));
        }
        // Only the first value of gap is used, although checkField lets it hold two.
        gap_ = has("gap") ? num("gap") : 0;
        minRepeat_ = has("min_repeat") ? num("min_repeat") : 0;
        if (raw_) {
            for (const RawCode& c : b_.raw) rawCode(c);
            // The remote is still kept here; only its codes section is dropped, with an issue.
            if (!b_.codes.empty()) remoteIssue("a raw remote's codes section is not read");
        } else {
            // A remote without an encoding is skipped only when it has codes to convert. With no
            // codes it is pushed with no functions.
            if (!spaceEnc_ && !b_.codes.empty())
                return remoteIssue("no encoding is given (SPACE_ENC, SPACE_FIRST or RAW_CODES); the remote is skipped");
            // bits() shifts a 64-bit value by a bit index, so counts above 64 could not be sent.
            for (const auto& [bitsField, label] : {std::pair{"bits", "bits"}, {"pre_data_bits", "pre_data_bits"},
                                                   {"post_data_bits", "post_data_bits"}})
                if (has(bitsField) && num(bitsField) > 64)
                    return remoteIssue(std::string(label) + " above 64 cannot be sent; the remote is skipped");
            for (const CodeLine& c : b_.codes) spaceCode(c);
        }
        // The remote is pushed even when some of its functions were refused and reported as
        // issues.
        result_.remotes.push_back(std::move(remote_));
    }

private:
    const Block& b_;
    ExchangeResult& result_;
    RemoteRecord remote_;
    std::string lircName_;
    std::set<std::string> flags_;
    bool raw_ = false;
    bool spaceEnc_ = false;
    bool spaceFirst_ = false;
    std::uint16_t period_ = 0;
    std::uint64_t gap_ = 0;
    std::uint64_t minRepeat_ = 0;

    bool has(const std::string& f) const { return b_.fields.count(f) != 0; }
    bool flag(const char* f) const { return flags_.count(f) != 0; }
    // A missing second value reads as 0. Every used field other than name and flags was
    // parse-checked by checkField while reading, so parseNumber here meets only checked tokens.
    std::uint64_t num(const std::string& f, std::size_t i = 0) const {
        const Field& fd = b_.fields.at(f);
        return i < fd.values.size() ? parseNumber(fd.values[i], fd.line) : 0;
    }

    void remoteIssue(std::string text) {
        RemoteKey k = keyOf(remote_);
        if (k.manufacturer.empty())
            text = (lircName_.empty() ? "remote" : "remote \"" + lircName_ + "\"") + " at line " +
                   std::to_string(b_.line) + ": " + text;
        result_.issues.push_back({k, {}, std::move(text)});
    }
    void functionIssue(const std::string& name, std::string text) {
        result_.issues.push_back({keyOf(remote_), name, std::move(text)});
    }

    // Comment keys are used only when all three are present. Otherwise the name is split at its
    // first two underscores: "A_B_C" gives A/B/C, "A_B_C_D" gives A/B/C_D, "A_B" gives A/Remote/B,
    // and "A" gives A/Remote/A.
    bool keys() {
        lircName_ = has("name") ? std::string(b_.fields.at("name").values.at(0)) : std::string();
        RemoteKey k = b_.commentKeys;
        if (k.manufacturer.empty() || k.type.empty() || k.model.empty()) {
            if (lircName_.empty()) {
                remoteIssue("the remote has no name; skipped");
                return false;
            }
            const std::size_t a = lircName_.find('_');
            if (a == std::string::npos) {
                k = {lircName_, "Remote", lircName_};
            } else {
                const std::size_t b = lircName_.find('_', a + 1);
                if (b == std::string::npos)
                    k = {lircName_.substr(0, a), "Remote", lircName_.substr(a + 1)};
                else
                    k = {lircName_.substr(0, a), lircName_.substr(a + 1, b - a - 1), lircName_.substr(b + 1)};
            }
        }
        std::string why;
        RemoteRecord r;
        // Each key must convert to its stored form. remote_ is replaced only after all three
        // succeed, so a failure leaves it empty.
        for (auto [from, to] : {std::pair{&k.manufacturer, &r.manufacturer}, {&k.type, &r.type}, {&k.model, &r.model}}) {
            const auto stored = storedName(*from, why);
            if (!stored) {
                remoteIssue("its keys cannot be stored (" + why + "); give them as comments or on the command line");
                return false;
            }
            *to = *stored;
        }
        remote_ = std::move(r);
        return true;
    }

    // Ignored fields pass. A field in neither table skips the whole remote.
    bool checkFields() {
        for (const auto& [name, field] : b_.fields) {
            if (kIgnoredFields.count(name)) continue;
            const auto used = kUsedFields.find(name);
            if (used == kUsedFields.end()) {
                remoteIssue("the field \"" + name + "\" is not supported; the remote is skipped");
                return false;
            }
        }
        return true;
    }

    bool checkFlags() {
        if (has("flags")) {
            std::string all;
            for (auto v : b_.fields.at("flags").values) all += std::string(v) + "|";
            std::size_t start = 0;
            while (start < all.size()) {
                const std::size_t bar = all.find('|', start);
                std::string f = std::string(trim(std::string_view(all).substr(start, bar - start)));
                start = bar + 1;
                if (f.empty()) continue;
                // Flags are matched without regard to case.
                for (char& c : f) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                if (!kSupportedFlags.count(f)) {
                    remoteIssue("the encoding or flag " + f +
                                " is not supported (only raw codes and pulse/space encodings are); the remote is skipped");
                    return false;
                }
                flags_.insert(f);
            }
        }
        raw_ = flag("RAW_CODES") || b_.rawSection;
        spaceFirst_ = flag("SPACE_FIRST");
        spaceEnc_ = flag("SPACE_ENC") || spaceFirst_;
        return true;
    }

    // A name that cannot be stored is reported without a function name, since none could be
    // stored, and its code is skipped.
    std::optional<std::string> functionName(const std::string& utf8, std::size_t line) {
        std::string why;
        auto stored = storedName(utf8, why);
        if (!stored) functionIssue({}, "code at line " + std::to_string(line) + " skipped: " + why);
        return stored;
    }

    void add(const std::string& name, std::vector<std::uint64_t> durations, std::size_t repeatStart,
             std::uint8_t minimumRepeats) {
        std::string why;
        // repeatStart is an index into the durations where the repeated part begins. It is 0 when
        // all of it repeats and the size when nothing repeats.
        auto code = buildCode(toMicros(durations), repeatStart, period_, why);
        if (!code) return functionIssue(name, why + "; skipped");
        code->name = name;
        code->minimumRepeats = minimumRepeats;
        addFunction(remote_, std::move(*code), result_.issues);
    }

    // Caps the count at kMaxMinimumRepeats so the narrowing cast cannot wrap.
    std::uint8_t repeats(std::uint64_t n) const {
        return static_cast<std::uint8_t>(std::min<std::uint64_t>(n, kMaxMinimumRepeats));
    }

    void rawCode(const RawCode& c) {
        const auto name = functionName(c.name, c.line);
        if (!name) return;
        std::vector<std::uint64_t> d = c.durations;
        if (d.empty()) return functionIssue(*name, "the raw code holds no duration; skipped");
        if (std::find(d.begin(), d.end(), 0u) != d.end())
            return functionIssue(*name, "the raw code holds a duration of 0; skipped");
        // An odd count ends on a pulse. With a gap, a closing space is appended: the gap itself,
        // or under CONST_LENGTH the gap minus the code's total. For example, durations summing to
        // 60000 with a gap of 108000 get a closing space of 48000.
        if (d.size() % 2 == 1 && gap_ > 0) {
            std::uint64_t sum = 0;
            for (auto v : d) sum += v;
            // Under CONST_LENGTH a code as long as the gap or longer would leave no positive
            // closing space.
            if (flag("CONST_LENGTH") && gap_ <= sum)
                return functionIssue(*name, "the code is longer than the remote's constant length (gap); skipped");
            d.push_back(flag("CONST_LENGTH") ? gap_ - sum : gap_);
        }
        // Ending on a pulse with no gap, the code is sent once; with its
        // closing space it repeats as a whole.
        if (d.size() % 2 == 1)
            add(*name, d, d.size(), 1);
        else
            add(*name, d, 0, repeats(1 + minRepeat_));
    }

    // Bits go out most significant first unless REVERSE is set. For example, value 0x6 with count
    // 3 sends 1,1,0, or 0,1,1 when reversed. Each bit is the one or zero pair.
    void bits(Frame& f, std::uint64_t value, std::uint64_t count) {
        const bool reverse = flag("REVERSE");
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t bit = reverse ? i : count - 1 - i;
            const bool one = (value >> bit) & 1u;
            const char* which = one ? "one" : "zero";
            f.pair(num(which, 0), num(which, 1), spaceFirst_);
        }
    }

    // The closing space after `f` when the gap is `gap`; nothing when the
    // frame is longer than a constant length allows.
    std::optional<std::uint64_t> closing(const Frame& f, std::uint64_t gap, bool constLength) {
        // Without CONST_LENGTH the gap is the closing space itself.
        if (!constLength) return gap;
        if (gap <= f.length()) return std::nullopt;
        // For example, a frame of 67500 with a gap of 108000 gets a closing space of 40500.
        return gap - f.length();
    }

    void spaceCode(const CodeLine& c) {
        const auto name = functionName(c.name, c.line);
        if (!name) return;
        // Several values on one code line would be a sequence of frames, which is not built here.
        if (c.values.size() != 1)
            return functionIssue(*name, "a code line with several codes (a sequence of frames) is not supported; skipped");
        const std::uint64_t value = parseNumber(c.values[0], c.line);
        const std::uint64_t dataBits = has("bits") ? num("bits") : 0;
        const std::uint64_t preBits = has("pre_data_bits") ? num("pre_data_bits") : 0;
        const std::uint64_t postBits = has("post_data_bits") ? num("post_data_bits") : 0;
        // Any bit count needs both timings, because num reaches them through fields.at and would
        // otherwise find no field.
        if ((dataBits || preBits || postBits) && (!has("one") || !has("zero")))
            return functionIssue(*name, "the remote gives no \"one\" and \"zero\" timings; skipped");

        // The frame is built in this order: header, plead, pre_data bits, pre, data bits, post,
        // post_data bits, ptrail, foot. Missing parts and zero timings add nothing.
        Frame f;
        if (has("header")) f.pair(num("header", 0), num("header", 1));
        if (has("plead")) f.add(true, num("plead"));
        bits(f, has("pre_data") ? num("pre_data") : 0, preBits);
        if (has("pre")) f.pair(num("pre", 0), num("pre", 1));
        bits(f, value, dataBits);
        if (has("post")) f.pair(num("post", 0), num("post", 1));
        bits(f, has("post_data") ? num("post_data") : 0, postBits);
        if (has("ptrail")) f.add(true, num("ptrail"));
        if (has("foot")) f.pair(num("foot", 0), num("foot", 1), true);
        // Silence before the first pulse is not part of a code.
        f.dropLeadingSpace();
        // This happens, for example, with no header and no bits, or when every given timing is
        // zero.
        if (f.empty()) return functionIssue(*name, "the code has no pulse; skipped");

        const bool constLength = flag("CONST_LENGTH");
        // Without a gap, the frame keeps whatever ending its parts gave it.
        if (gap_ > 0) {
            const auto space = closing(f, gap_, constLength);
            if (!space) return functionIssue(*name, "the frame is longer than the remote's constant length (gap); skipped");
            f.add(false, *space);
        }
        // A repeat field whose two timings are both zero counts as no repeat code.
        const bool repeatCode = has("repeat") && (num("repeat", 0) || num("repeat", 1));
        if (!repeatCode) {
            const auto d = f.durations();
            // A frame closed by a space repeats as a whole. One that ends on a pulse is sent once.
            if (f.endsWithSpace())
                add(*name, d, 0, repeats(1 + minRepeat_));
            else
                add(*name, d, d.size(), 1);
            return;
        }
        // The repeat frame's closing space comes from the gap or from repeat_gap, and the frame
        // sent first also needs its own gap.
        if (gap_ == 0) return functionIssue(*name, "a remote with a repeat code needs a gap; skipped");
        Frame r;
        // The header goes before the repeat pair only under REPEAT_HEADER.
        if (flag("REPEAT_HEADER") && has("header")) r.pair(num("header", 0), num("header", 1));
        r.pair(num("repeat", 0), num("repeat", 1));
        if (has("ptrail")) r.add(true, num("ptrail"));
        // This happens when the repeat pulse is 0 and no header goes before it.
        if (r.startsWithSpace()) return functionIssue(*name, "the repeat code starts with a space; skipped");
        const bool ownGap = has("repeat_gap") && num("repeat_gap") > 0;
        // A positive repeat_gap is used as the closing space as it stands, even under
        // CONST_LENGTH. Otherwise the gap is applied to the repeat frame's own length.
        const auto space = ownGap ? std::optional(num("repeat_gap")) : closing(r, gap_, constLength);
        if (!space) return functionIssue(*name, "the repeat code is longer than the remote's constant length; skipped");
        r.add(false, *space);
        auto d = f.durations();
        const std::size_t once = d.size();
        for (auto v : r.durations()) d.push_back(v);
        add(*name, d, once, repeats(minRepeat_));
    }
};

// A line-by-line state machine. Field, code and duration syntax is checked as each line is read,
// and each remote is converted as soon as its "end remote" is seen.
class LircdReader {
public:
    ExchangeResult read(std::string_view text) {
        for (const Line& line : splitLines(text)) take(line);
        // An unclosed remote is reported at its begin line, and an unclosed section at the line
        // that opened it.
        if (state_ != State::Outside) {
            const char* missing = state_ == State::Remote ? "end remote" : state_ == State::Codes ? "end codes" : "end raw_codes";
            failAt(state_ == State::Remote ? block_.line : sectionLine_, kMsgLircdUnclosed, {missing});
        }
        return std::move(result_);
    }

private:
    enum class State { Outside, Remote, Codes, Raw };
    State state_ = State::Outside;
    Block block_;
    std::size_t sectionLine_ = 0;
    // Key comments are recorded only outside a remote, and the next "begin remote" takes and
    // clears them.
    RemoteKey pendingKeys_;           // from comments since the last remote (UTF-8)
    // The next exactName call clears this whether or not it matched, so the comment applies only
    // to the name that follows it.
    std::optional<std::string> pendingFunction_;  // "# function:" just before a name
    ExchangeResult result_;

    // The line without a comment that starts at a token.
    static std::string_view stripComment(std::string_view s) {
        // '#' starts a comment only at the start or after a blank, so a token such as "A#B" is
        // kept whole.
        for (std::size_t i = 0; i < s.size(); ++i)
            if (s[i] == '#' && (i == 0 || isBlank(s[i - 1]))) return s.substr(0, i);
        return s;
    }

    // The exact name a "# function:" comment gives for this name token.
    std::string exactName(std::string_view token) {
        // A name token cannot hold blanks or '#', so a "# function:" comment gives the full name.
        // It is used only when sanitising it the same way as token() gives this token. For
        // example, "Vol +" matches "Vol_+".
        std::string name(token);
        if (pendingFunction_) {
            std::string sanitized = *pendingFunction_;
            for (char& c : sanitized)
                if (isBlank(c) || c == '#') c = '_';
            if (sanitized == name) name = *pendingFunction_;
        }
        pendingFunction_.reset();
        return name;
    }

    // A field's values are checked where they stand, whether or not the
    // remote is used later: a malformed file fails at its line.
    static void checkField(const std::string& name, const std::vector<std::string_view>& toks, std::size_t line) {
        const auto used = kUsedFields.find(name);
        if (used == kUsedFields.end()) return;
        // The caller has already required at least two tokens, so there is at least one value.
        const std::size_t values = toks.size() - 1;
        const std::size_t want = used->second;
        if (want != 0 && values != want)
            failAt(line, kMsgLircdValues, {name, want == 1 ? "one value" : "two values"});
        if (name == "gap" && values > 2) failAt(line, kMsgLircdValues, {name, "one or two values"});
        // name and flags hold words. Every value of any other field must parse as a number.
        if (name != "name" && name != "flags")
            for (std::size_t i = 1; i < toks.size(); ++i) (void)parseNumber(toks[i], line);
    }

    void take(const Line& line) {
        const std::string_view whole = trim(line.text);
        // Comment lines never reach the state machine. "function" comments are taken in any state,
        // other key comments only outside a remote, and all other comments are dropped.
        if (!whole.empty() && whole.front() == '#') {
            if (const auto kc = keyComment(whole)) {
                if (kc->first == "function")
                    pendingFunction_ = std::string(kc->second);
                else if (state_ == State::Outside) {
                    std::string* k = kc->first == "manufacturer" ? &pendingKeys_.manufacturer
                                     : kc->first == "type"       ? &pendingKeys_.type
                                                                 : &pendingKeys_.model;
                    *k = std::string(kc->second);
                }
            }
            return;
        }
        const auto toks = tokens(stripComment(whole));
        if (toks.empty()) return;
        // Keywords and field names are lowercased, so "BEGIN Remote" opens a remote and field
        // names match in any case.
        const std::string first = lower(toks[0]);
        const std::string second = toks.size() > 1 ? lower(toks[1]) : std::string();
        const bool begin = first == "begin", end = first == "end";
        auto unexpected = [&](const char* expected) { failAt(line.number, kMsgLircdUnexpected, {whole, expected}); };

        switch (state_) {
        case State::Outside:
            if (!begin || second != "remote" || toks.size() != 2) unexpected("\"begin remote\" expected");
            // A fresh block per remote, so nothing from the previous remote carries over except
            // through pendingKeys_.
            block_ = Block{};
            block_.line = line.number;
            block_.commentKeys = pendingKeys_;
            pendingKeys_ = {};
            state_ = State::Remote;
            return;
        case State::Remote:
            if (end && second == "remote" && toks.size() == 2) {
                // Conversion problems become issues in result_ and do not stop the reading of
                // later remotes.
                BlockConverter(block_, result_).run();
                state_ = State::Outside;
            } else if (begin && second == "codes" && toks.size() == 2) {
                state_ = State::Codes;
                sectionLine_ = line.number;
            } else if (begin && second == "raw_codes" && toks.size() == 2) {
                state_ = State::Raw;
                sectionLine_ = line.number;
                block_.rawSection = true;
            } else if (begin || end) {
                unexpected("a field, \"begin codes\", \"begin raw_codes\" or \"end remote\" expected");
            } else {
                if (toks.size() < 2) failAt(line.number, kMsgLircdValues, {toks[0], "a value"});
                checkField(first, toks, line.number);
                block_.fields[first] = Field{line.number, {toks.begin() + 1, toks.end()}};
            }
            return;
        case State::Codes:
            if (end && second == "codes" && toks.size() == 2) {
                state_ = State::Remote;
            } else if (begin || end) {
                unexpected("a code or \"end codes\" expected");
            } else {
                if (toks.size() < 2) failAt(line.number, kMsgLircdValues, {toks[0], "a code"});
                // Every code value is parse-checked here, although spaceCode later refuses lines
                // with more than one.
                for (std::size_t i = 1; i < toks.size(); ++i) (void)parseNumber(toks[i], line.number);
                block_.codes.push_back(CodeLine{line.number, exactName(toks[0]), {toks.begin() + 1, toks.end()}});
            }
            return;
        case State::Raw:
            if (end && second == "raw_codes" && toks.size() == 2) {
                state_ = State::Remote;
            } else if (begin || end) {
                unexpected("\"name\", durations or \"end raw_codes\" expected");
            } else if (first == "name") {
                if (toks.size() != 2) failAt(line.number, kMsgLircdValues, {"name", "one value"});
                block_.raw.push_back(RawCode{line.number, exactName(toks[1]), {}});
            } else {
                if (block_.raw.empty()) failAt(line.number, kMsgLircdRawNoName);
                // Every token on the line is a duration, including the first one.
                for (auto t : toks) block_.raw.back().durations.push_back(parseNumber(t, line.number));
            }
            return;
        }
    }
};

// A name as one lircd token.
std::string token(std::string_view stored, char replacement) {
    // The stored name is converted to UTF-8, then blanks and '#' are replaced so that the name
    // stays one token and cannot start a comment.
    std::string s = cp1252::toUtf8(stored);
    for (char& c : s)
        if (isBlank(c) || c == '#') c = replacement;
    return s;
}

template <typename T>
T mostCommon(const std::vector<T>& values) {
    std::map<T, std::size_t> count;
    // std::map counts in ascending key order, and only a strictly higher count replaces the best.
    // A tie therefore goes to the smallest value: {3,1,1,3} gives 1. An empty input gives T{}, so
    // the callers check for empty first.
    for (const T& v : values) ++count[v];
    T best{};
    std::size_t n = 0;
    for (const auto& [v, c] : count)
        if (c > n) best = v, n = c;
    return best;
}

// Turns a period in nanoseconds into hertz. A period of 0, meaning no carrier, gives 0.
double frequencyOf(std::uint16_t period) { return period ? 1e9 / period : 0.0; }

struct RawOut {
    const FunctionBlock* f;
    std::vector<std::uint32_t> body;      // without the closing space
    std::optional<std::uint32_t> closing;  // the closing space, when it ends with one
};

void writeRemote(std::string& out, const RemoteRecord& r, std::vector<ExchangeIssue>& issues) {
    auto issue = [&](const FunctionBlock& f, std::string text) { issues.push_back({keyOf(r), f.name, std::move(text)}); };

    std::vector<const FunctionBlock*> usable;
    for (const FunctionBlock& f : r.functions) {
        // Only functions with a well-formed code and a name are written. Each of the others gets
        // one issue.
        if (!f.hasCode())
            issue(f, "has no code; not written");
        else if (!f.isWellFormed())
            issue(f, "holds a malformed code; not written");
        else if (f.name.empty())
            issue(f, "has no name; not written");
        else
            usable.push_back(&f);
    }
    std::vector<std::uint16_t> periods;
    for (auto* f : usable) periods.push_back(f->period);
    // One frequency per remote, taken from the most common period among the functions written.
    const std::uint16_t period = periods.empty() ? 0 : mostCommon(periods);
    const double frequency = frequencyOf(period);

    std::vector<RawOut> codes;
    for (const FunctionBlock* f : usable) {
        if (f->period != period) {
            const double mine = frequencyOf(f->period);
            const std::string carriers = "its carrier " + formatCarrier(f->period) + " differs from the remote's " +
                                         formatCarrier(period) + " (lircd.conf holds one per remote)";
            // A function is written with the remote's carrier when its own carrier is within 1%.
            // For example, at 38000 Hz, a function at 37900 Hz is off by 100, which is under 380,
            // and is kept with an issue. One at 36000 Hz is dropped, as is one where either side
            // has no carrier.
            if (f->period == 0 || period == 0 || std::abs(mine - frequency) > frequency * 0.01) {
                issue(*f, carriers + "; not written");
                continue;
            }
            issue(*f, carriers + "; written with the remote's");
        }
        auto d = f->sequenceMicros();
        if (f->repeatStart > 0 && f->repeatLength > 0)
            issue(*f, "written as its once part followed by one repeat; lircd repeats all of it while the button "
                      "is held, not only the repeated part");
        RawOut o{f, d, std::nullopt};
        // An even count ends on a space. That space is split off, because the gap stands for it in
        // the file and it is never written as a duration.
        if (o.body.size() % 2 == 0) {
            o.closing = o.body.back();
            o.body.pop_back();
        }
        codes.push_back(std::move(o));
    }

    // The gap: one closing space for all, else one frame length for all,
    // else the most common closing space with the others stated.
    std::vector<std::uint32_t> closings;
    std::set<std::uint64_t> lengths;
    // An empty list must not count as all closed, or an empty remote could be marked CONST_LENGTH.
    bool allClose = !codes.empty();
    for (const auto& c : codes) {
        if (!c.closing) {
            allClose = false;
            continue;
        }
        closings.push_back(*c.closing);
        std::uint64_t len = *c.closing;
        for (auto v : c.body) len += v;
        lengths.insert(len);
    }
    std::uint64_t gap = 0;
    bool constLength = false;
    if (!closings.empty()) {
        const std::set<std::uint32_t> distinct(closings.begin(), closings.end());
        // CONST_LENGTH is chosen only when the closing spaces differ, every code has one, and all
        // total lengths are equal. For example, bodies of 60000 and 70000 with closings of 48000
        // and 38000 both total 108000, which gives CONST_LENGTH with a gap of 108000.
        if (distinct.size() == 1 || !allClose || lengths.size() != 1) {
            gap = mostCommon(closings);
        } else {
            constLength = true;
            gap = *lengths.begin();
        }
    }
    for (const auto& c : codes) {
        if (!c.closing) {
            // Under CONST_LENGTH no closing space is compared here, because each one is implied by
            // the total length.
            if (gap) issue(*c.f, "ends on a pulse; lircd sends the remote's gap after it");
        } else if (!constLength && *c.closing != gap) {
            issue(*c.f, "its closing space of " + std::to_string(*c.closing) + " us is written as the remote's gap of " +
                            std::to_string(gap) + " us");
        }
    }

    std::vector<std::uint8_t> repeatCounts;
    for (const auto& c : codes) repeatCounts.push_back(c.f->minimumRepeats);
    // Without codes this is 1, so no min_repeat line is written. The value written is repeats - 1,
    // the inverse of the reader's 1 + min_repeat.
    const std::uint8_t repeats = repeatCounts.empty() ? 1 : mostCommon(repeatCounts);
    for (const auto& c : codes)
        if (c.f->minimumRepeats != repeats || c.f->sustain == 0)
            issue(*c.f, "Repeats " + std::to_string(c.f->minimumRepeats) + (c.f->sustain ? "" : " and sustain off") +
                            " are not kept (the remote repeats " + std::to_string(repeats) + " times)");

    // These comments carry the exact keys. The reader prefers them to splitting the name whenever
    // all three are present.
    out += "# manufacturer: " + cp1252::toUtf8(r.manufacturer) + "\n";
    out += "# type: " + cp1252::toUtf8(r.type) + "\n";
    out += "# model: " + cp1252::toUtf8(r.model) + "\n";
    out += "begin remote\n\n";
    // Blanks and '#' inside each key become '-', so the name stays one token.
    out += "  name  " + token(r.manufacturer, '-') + "_" + token(r.type, '-') + "_" + token(r.model, '-') + "\n";
    out += std::string("  flags RAW_CODES") + (constLength ? "|CONST_LENGTH" : "") + "\n";
    // These fixed values are among the fields the reader ignores.
    out += "  eps            30\n  aeps          100\n\n";
    out += "  frequency    " + std::to_string(std::llround(frequency)) + "\n";
    if (gap) out += "  gap          " + std::to_string(gap) + "\n";
    // min_repeat is written only when the remote's count of repeats is above 1.
    if (repeats > 1) out += "  min_repeat   " + std::to_string(repeats - 1) + "\n";
    out += "\n  begin raw_codes\n";
    for (const auto& c : codes) {
        const std::string tok = token(c.f->name, '_');
        out += "\n";
        // The comment is written only when making the name a token changed it, which is the case
        // that exactName restores.
        if (tok != cp1252::toUtf8(c.f->name)) out += "    # function: " + cp1252::toUtf8(c.f->name) + "\n";
        out += "    name " + tok + "\n";
        // Eight durations per line. A line break also follows the last one even when that line is
        // not full.
        for (std::size_t i = 0; i < c.body.size(); ++i)
            out += std::string(i % 8 == 0 ? "      " : " ") + std::to_string(c.body[i]) +
                   (i % 8 == 7 || i + 1 == c.body.size() ? "\n" : "");
    }
    out += "\n  end raw_codes\n\nend remote\n";
}

}  // namespace

// A fresh reader per call, so no state is carried from one text to the next.
ExchangeResult readLircdConf(std::string_view text) { return LircdReader().read(text); }

std::string writeLircdConf(const std::vector<RemoteRecord>& remotes, std::vector<ExchangeIssue>& issues) {
    std::string out;
    for (std::size_t i = 0; i < remotes.size(); ++i) {
        // Remotes are separated by a blank line. Issues from every remote are appended to the
        // caller's vector.
        if (i) out += "\n";
        writeRemote(out, remotes[i], issues);
    }
    return out;
}

}  // namespace kv::ircode
