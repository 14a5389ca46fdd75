// Pronto hex files: one entry per function, its name on a line of its own
// and its 16-bit words after it (RemoteExchange.h has the layout).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ExchangeSupport.h"
#include "base/Cp1252.h"
#include "ircode/Duration.h"
#include "ircode/Messages.h"

namespace kv::ircode {

namespace {

using namespace exchange;

// The carrier word's unit in microseconds; the accepted carrier words are
// those of hex text (15 to 460 kHz).
constexpr double kWordUnitMicros = 0.241246;
constexpr unsigned kMinCarrierWord = 0x000A;
constexpr unsigned kMaxCarrierWord = 0x0114;
constexpr unsigned kLearned = 0x0000;
constexpr unsigned kUnmodulated = 0x0100;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A Pronto word: one to four hex digits.
std::optional<std::uint16_t> parseWord(std::string_view tok) {
    if (tok.empty() || tok.size() > 4) return std::nullopt;
    unsigned v = 0;
    for (char c : tok) {
        const int d = hexDigit(c);
        if (d < 0) return std::nullopt;
        v = v * 16 + unsigned(d);
    }
    return static_cast<std::uint16_t>(v);
}

// True when the line is a code without its name: four or more words of
// exactly four hex digits.
bool looksLikeCode(const std::vector<std::string_view>& toks) {
    if (toks.size() < 4) return false;
    return std::all_of(toks.begin(), toks.end(), [](std::string_view t) { return t.size() == 4 && parseWord(t); });
}

bool allWords(const std::vector<std::string_view>& toks) {
    return std::all_of(toks.begin(), toks.end(), [](std::string_view t) { return parseWord(t).has_value(); });
}

std::string word4(unsigned w) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", w & 0xFFFFu);
    return buf;
}

// One entry being read: its name and words, and where it started.
struct Entry {
    std::string name;  // as in the file (UTF-8)
    std::size_t line = 0;
    std::vector<std::uint16_t> words;
    // The number of words the pair counts give, once four words are read and
    // the code type is one whose length is known.
    std::optional<std::size_t> wanted() const {
        if (words.size() < 4 || (words[0] != kLearned && words[0] != kUnmodulated)) return std::nullopt;
        return 4 + 2 * (std::size_t(words[2]) + words[3]);
    }
};

class ProntoReader {
public:
    ProntoReader(const RemoteKey& into) : into_(into) {
        override_ = !into.manufacturer.empty() && !into.type.empty() && !into.model.empty();
    }

    ExchangeResult read(std::string_view text) {
        for (const Line& line : splitLines(text)) take(line);
        if (entry_) {
            if (entry_->words.empty()) failAt(entry_->line, kMsgProntoNoCode, {entry_->name});
            if (const auto n = entry_->wanted(); n && entry_->words.size() < *n)
                failAt(entry_->line, kMsgProntoShort, {entry_->name, entry_->words.size(), *n});
            finish();
        }
        return std::move(result_);
    }

private:
    const RemoteKey into_;
    bool override_ = false;
    RemoteKey commented_;  // keys from the comments seen so far (stored form)
    std::optional<Entry> entry_;
    ExchangeResult result_;

    void take(const Line& line) {
        const std::string_view t = trim(line.text);
        if (t.empty() || t.front() == '#') {
            // A blank or comment line ends a code of unknown length; a code of
            // known length must be complete by then.
            if (entry_ && !entry_->wanted()) {
                if (entry_->words.empty()) failAt(entry_->line, kMsgProntoNoCode, {entry_->name});
                finish();
            }
            if (!t.empty()) takeComment(line.number, t);
            return;
        }
        const auto toks = tokens(t);
        if (!entry_) {
            if (looksLikeCode(toks)) failAt(line.number, kMsgProntoNoName);
            entry_ = Entry{std::string(t), line.number, {}};
            return;
        }
        if (!allWords(toks)) {
            // A new name: the code before it must be complete.
            if (entry_->words.empty() && !parseWord(toks.front()))
                failAt(entry_->line, kMsgProntoNoCode, {entry_->name});
            const auto n = entry_->wanted();
            if (entry_->words.size() < 4 || (n && entry_->words.size() < *n)) {
                // A line that starts with words is part of the code with a
                // bad word in it; otherwise the code stopped short.
                if (parseWord(toks.front())) {
                    const auto bad = std::find_if(toks.begin(), toks.end(), [](auto x) { return !parseWord(x); });
                    failAt(line.number, kMsgProntoNotWord, {*bad});
                }
                failAt(line.number, kMsgProntoShort, {entry_->name, entry_->words.size(), n ? *n : 4});
            }
            finish();
            take(line);
            return;
        }
        for (std::string_view tok : toks) {
            if (const auto n = entry_->wanted(); n && entry_->words.size() >= *n)
                failAt(line.number, kMsgProntoLong, {entry_->name, *n});
            entry_->words.push_back(*parseWord(tok));
        }
        if (const auto n = entry_->wanted(); n && entry_->words.size() == *n) finish();
    }

    void takeComment(std::size_t number, std::string_view t) {
        const auto kc = keyComment(t);
        if (!kc || kc->first == "function") return;
        std::string why;
        const auto stored = storedName(kc->second, why);
        if (!stored) failAt(number, kMsgNameTooLong, {kc->first, kc->second});
        if (kc->first == "manufacturer") commented_.manufacturer = *stored;
        if (kc->first == "type") commented_.type = *stored;
        if (kc->first == "model") commented_.model = *stored;
    }

    RemoteKey keyFor(std::size_t line) const {
        RemoteKey k = override_ ? into_ : commented_;
        if (!override_) {
            if (!into_.manufacturer.empty()) k.manufacturer = into_.manufacturer;
            if (!into_.type.empty()) k.type = into_.type;
            if (!into_.model.empty()) k.model = into_.model;
        }
        if (k.manufacturer.empty() || k.type.empty() || k.model.empty()) failAt(line, kMsgExchangeNoKeys);
        return k;
    }

    // The remote of that key, made when its first function is read.
    RemoteRecord& remoteFor(const RemoteKey& k) {
        for (auto& r : result_.remotes)
            if (cp1252::equalNoCase(r.manufacturer, k.manufacturer) && cp1252::equalNoCase(r.type, k.type) &&
                cp1252::equalNoCase(r.model, k.model))
                return r;
        result_.remotes.push_back(RemoteRecord{k.manufacturer, k.type, k.model, {}});
        return result_.remotes.back();
    }

    void finish() {
        Entry e = std::move(*entry_);
        entry_.reset();
        const RemoteKey key = keyFor(e.line);
        auto issue = [&](std::string function, std::string text) {
            result_.issues.push_back({key, std::move(function), std::move(text)});
        };
        std::string why;
        const auto name = storedName(e.name, why);
        if (!name) return issue({}, "function at line " + std::to_string(e.line) + " skipped: " + why);
        if (e.words.size() < 4) return issue(*name, "the code has fewer than 4 words; skipped");
        const unsigned type = e.words[0];
        if (type != kLearned && type != kUnmodulated)
            return issue(*name, "Pronto code type " + word4(type) +
                                    " is not supported (only learned 0000 and unmodulated 0100 codes are); skipped");
        const unsigned carrierWord = e.words[1];
        const std::size_t oncePairs = e.words[2];
        if (std::size_t(e.words[2]) + e.words[3] == 0) return issue(*name, "the code holds no burst; skipped");

        std::uint16_t period = 0;
        if (type == kLearned) {
            if (carrierWord < kMinCarrierWord || carrierWord > kMaxCarrierWord)
                return issue(*name, "carrier word " + word4(carrierWord) + " is outside 15 to 460 kHz; skipped");
            // Words 0110 to 0114 stand for periods just beyond the 16-bit
            // field; they are kept as its largest value (15 kHz), as hex text does.
            period = static_cast<std::uint16_t>(std::min(std::floor(carrierWord * kWordUnitMicros * 1000.0), 65535.0));
        } else if (carrierWord == 0) {
            return issue(*name, "the unmodulated code has a time unit of 0; skipped");
        }
        const double unit = carrierWord * kWordUnitMicros;
        std::vector<std::uint32_t> micros;
        for (std::size_t i = 4; i < e.words.size(); ++i)
            micros.push_back(static_cast<std::uint32_t>(std::floor(e.words[i] * unit + 0.5)));
        auto code = buildCode(micros, 2 * oncePairs, period, why);
        if (!code) return issue(*name, why + "; skipped");
        code->name = *name;
        addFunction(remoteFor(key), std::move(*code), result_.issues);
    }
};

void keyComments(std::string& out, const RemoteRecord& r) {
    out += "# manufacturer: " + cp1252::toUtf8(r.manufacturer) + "\n";
    out += "# type: " + cp1252::toUtf8(r.type) + "\n";
    out += "# model: " + cp1252::toUtf8(r.model) + "\n";
}

}  // namespace

ExchangeResult readPronto(std::string_view text, const RemoteKey& into) { return ProntoReader(into).read(text); }

std::string writePronto(const RemoteRecord& remote, std::vector<ExchangeIssue>& issues) {
    std::string out;
    keyComments(out, remote);
    auto issue = [&](const FunctionBlock& f, std::string text) {
        issues.push_back({exchange::keyOf(remote), f.name, std::move(text)});
    };
    for (const FunctionBlock& f : remote.functions) {
        if (!f.hasCode()) {
            issue(f, "has no code; not written");
            continue;
        }
        if (!f.isWellFormed()) {
            issue(f, "holds a malformed code; not written");
            continue;
        }
        if (f.repeatStart % 2 != 0 || f.repeatLength % 2 != 0) {
            issue(f, "its once part (" + std::to_string(f.repeatStart) + " durations) or repeated part (" +
                         std::to_string(f.repeatLength) +
                         ") is not whole on/off pairs, which Pronto codes need; not written");
            continue;
        }
        if (!f.name.empty() && f.name.front() == '#') {
            issue(f, "a name starting with '#' would read back as a comment; not written");
            continue;
        }
        const auto durations = f.sequenceMicros();
        unsigned type = kLearned;
        unsigned word = 0;
        if (f.period == 0) {
            // No carrier: the finest time unit in which the longest duration
            // still fits a word.
            type = kUnmodulated;
            const std::uint32_t longest = *std::max_element(durations.begin(), durations.end());
            word = std::max(1u, static_cast<unsigned>(std::ceil(longest / (0xFFFF * kWordUnitMicros))));
        } else {
            word = static_cast<unsigned>(std::floor(f.period / (kWordUnitMicros * 1000.0) + 0.5));
            if (word < kMinCarrierWord || word > kMaxCarrierWord) {
                issue(f, "its carrier period of " + std::to_string(f.period) +
                             " ns is outside what a Pronto carrier word holds; not written");
                continue;
            }
        }
        // Counted in the unit the word stands for, so that a reader gets each
        // duration back to within half of it.
        const double unit = word * kWordUnitMicros;
        std::string words;
        bool fits = true;
        for (std::uint32_t d : durations) {
            const double n = std::max(1.0, std::floor(d / unit + 0.5));
            if (n > 0xFFFF) {
                fits = false;
                break;
            }
            words += " " + word4(static_cast<unsigned>(n));
        }
        if (!fits) {
            issue(f, "a duration is longer than a Pronto word holds at this carrier; not written");
            continue;
        }
        if (f.minimumRepeats != 1 || f.sustain == 0)
            issue(f, "Repeats " + std::to_string(f.minimumRepeats) + (f.sustain ? "" : " and sustain off") +
                         " are not kept by Pronto codes (they read back as Repeats 1, sustain on); written");
        out += cp1252::toUtf8(f.name) + "\n" + word4(type) + " " + word4(word) + " " + word4(f.repeatStart / 2u) +
               " " + word4(f.repeatLength / 2u) + words + "\n";
    }
    return out;
}

}  // namespace kv::ircode
