#include "ircode/HexText.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "base/MessageError.h"
#include "ircode/Duration.h"
#include "ircode/Messages.h"

namespace kv::ircode {

namespace {

// Carrier word unit in microseconds, and its inverse per nanosecond.
constexpr double kCarrierUnitMicros = 0.241246;
constexpr double kCarrierWordPerNs = 0.004145146448024008;
// Accepted carrier periods: 460 kHz down to 15 kHz, both ends included
// (carrier words 000A to 0114).
constexpr double kMinCarrierMicros = 2.1739130434782608;
constexpr double kMaxCarrierMicros = 66.66666666666667;
// Periods of 65500 ns and above are written as the 15 kHz carrier.
constexpr std::uint16_t kSlowestWrittenPeriod = 65500;
constexpr unsigned kSlowestCarrierWord = 0x0114;

[[noreturn]] void fail(int id) { throw ircodeError(id); }

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Token `number` (counted from 1) as an unsigned hexadecimal number with an
// optional 0x prefix. A character that stops the number before the end of
// the token fails with 30006 naming it; a value above FFFF fails naming the
// token, since cutting it to 16 bits would give another code.
std::uint16_t parseToken(std::string_view tok, std::size_t number) {
    std::size_t pos = 0;
    if (tok.size() > 2 && tok[0] == '0' && (tok[1] == 'x' || tok[1] == 'X') && hexDigit(tok[2]) >= 0) pos = 2;
    std::uint32_t value = 0;
    bool tooLarge = false;
    for (; pos < tok.size(); ++pos) {
        const int d = hexDigit(tok[pos]);
        if (d < 0) throw ircodeError(kMsgInvalidCharacter, {tok[pos]});
        value = (value << 4) | std::uint32_t(d);
        if (value > 0xFFFFu) {
            tooLarge = true;
            value &= 0xFFFFu;  // keeps the shift in range; the token is refused below
        }
    }
    if (tooLarge)
        throw ircodeError(kMsgWordTooLarge, {number, tok});
    return static_cast<std::uint16_t>(value);
}

// 30003, with the token limit named when the limit is why the count is wrong.
[[noreturn]] void failTokenCount(std::size_t wanted, bool textCut) {
    std::string why;
    if (wanted > kMaxHexTokens)
        why = "the counts ask for " + std::to_string(wanted) + " tokens; a code holds at most " +
              std::to_string(kMaxHexTokens);
    else if (textCut)
        why = "the text holds more than " + std::to_string(kMaxHexTokens) + " tokens; only the first " +
              std::to_string(kMaxHexTokens) + " are read";
    throw ircodeError(kMsgBadTokenCount, {}, why);
}

void appendWord(std::string& out, unsigned word) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X", word);
    out += buf;
}

}  // namespace

std::string writeHexText(const FunctionBlock& f) {
    if (!f.hasCode()) return {};
    if (f.repeatStart % 2 != 0 || f.repeatLength % 2 != 0 || f.period == 0 || !f.isWellFormed())
        return kNotRepresentableText;

    unsigned carrierWord;
    double carrierMicros;
    if (f.period < kSlowestWrittenPeriod) {
        carrierWord = static_cast<unsigned>(std::floor(f.period * kCarrierWordPerNs + 0.5));
        carrierMicros = f.period / 1000.0;
    } else {
        carrierWord = kSlowestCarrierWord;
        carrierMicros = 200.0 / 3.0;
    }

    // Bursts are counted in the exact carrier period, not in the one the
    // carrier word stands for.
    const auto table = f.tableMicros();
    std::vector<unsigned> bursts;
    for (std::uint8_t index : f.sequence()) {
        const double count = std::floor(table[index - 1] / carrierMicros + 0.5);
        // A count beyond 16 bits would be read back as its low bits, a
        // different code; such a code has no hex form.
        if (count > 0xFFFF) return kNotRepresentableText;
        bursts.push_back(static_cast<unsigned>(count));
    }

    std::string out = "0000 ";
    appendWord(out, carrierWord);
    out += ' ';
    appendWord(out, f.repeatStart / 2u);
    out += ' ';
    appendWord(out, f.repeatLength / 2u);
    for (unsigned b : bursts) {
        out += ' ';
        appendWord(out, b);
    }
    return out;
}

FunctionBlock readHexText(std::string_view text) {
    // The edit box holds at most 16383 characters and no NUL.
    text = text.substr(0, std::min(text.find('\0'), kMaxHexTextLength));

    std::vector<std::uint16_t> words;
    std::size_t pos = 0;
    while (words.size() < kMaxHexTokens) {
        while (pos < text.size() && isSeparator(text[pos])) ++pos;
        if (pos >= text.size()) break;
        const std::size_t start = pos;
        while (pos < text.size() && !isSeparator(text[pos])) ++pos;
        const std::uint16_t w = parseToken(text.substr(start, pos - start), words.size() + 1);
        if (words.size() >= 4 && w == 0) fail(kMsgZeroLengthTime);
        words.push_back(w);
    }

    // Whether tokens were left unread behind the limit.
    bool textCut = false;
    if (words.size() == kMaxHexTokens) {
        while (pos < text.size() && isSeparator(text[pos])) ++pos;
        textCut = pos < text.size();
    }

    if (words.size() < 4) fail(kMsgBadTokenCount);
    if (words[0] != 0) fail(kMsgUnknownCodeType);
    const double carrierMicros = words[1] * kCarrierUnitMicros;
    if (carrierMicros < kMinCarrierMicros || carrierMicros > kMaxCarrierMicros) fail(kMsgCarrierOutOfRange);
    const std::size_t oncePairs = words[2];
    const std::size_t repeatPairs = words[3];
    const std::size_t wanted = 4 + 2 * (oncePairs + repeatPairs);
    if (words.size() != wanted) failTokenCount(wanted, textCut);
    // Without a single burst pair there is no code to send.
    if (oncePairs + repeatPairs == 0)
        throw ircodeError(kMsgBadTokenCount, {}, "both pair counts are 0: the code holds no burst");

    DurationTable table(kMaxHexCategories);
    Bytes sequence;
    sequence.reserve(words.size() - 4);
    for (std::size_t i = 4; i < words.size(); ++i) {
        const auto micros = static_cast<std::uint32_t>(std::floor(words[i] * carrierMicros + 0.5));
        const std::size_t index = table.add(microsToTicks(micros));
        if (index == 0) fail(kMsgTooManyTimeCounts);
        sequence.push_back(static_cast<std::uint8_t>(index));
    }

    FunctionBlock f;
    f.codeKind = kCodeKindTimed;
    f.codeFormat = kCodeFormatTimed;
    // Carrier words 0110 to 0114 stand for periods of 65619 to 66584 ns,
    // beyond the 16-bit field; they are stored as 65535 ns, which every
    // reader shows and writes as the 15 kHz carrier, instead of wrapping
    // round to a period of a few nanoseconds.
    f.period = static_cast<std::uint16_t>(std::min(std::floor(carrierMicros * 1000.0), 65535.0));
    f.categoryCount = static_cast<std::uint8_t>(table.size());
    f.repeatStart = static_cast<std::uint16_t>(2 * oncePairs);
    f.repeatLength = static_cast<std::uint16_t>(2 * repeatPairs);
    f.minimumRepeats = 1;
    f.sustain = 1;
    f.dutyCycle = 50;
    f.code = table.bytes();
    f.code.insert(f.code.end(), sequence.begin(), sequence.end());
    return f;
}

}  // namespace kv::ircode
