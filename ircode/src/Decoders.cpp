#include "ircode/Decoders.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <stdexcept>

#include "ircode/Messages.h"
#include "ircode/RemoteRecord.h"

namespace kv::ircode {

namespace {

// A nominal duration +-20 %, both ends included.
struct Window {
    std::uint32_t lo, hi;
    bool holds(std::uint32_t d) const { return d >= lo && d <= hi; }
};
constexpr Window k550{440, 660};
constexpr Window k1100{880, 1320};
constexpr Window k2200{1760, 2640};
constexpr Window k1650{1320, 1980};
constexpr Window k300{240, 360};
constexpr Window k800{640, 960};
constexpr Window k1950{1560, 2340};

// Gap that must follow the last bit of a frame when more entries follow.
constexpr std::uint32_t kSircsNecGap = 15000;
constexpr std::uint32_t kMitsubishiGap = 20000;

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return std::string(buf, n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1));
}

// 1-based index of the first category whose duration lies in w, or 0.
std::size_t firstCategoryIn(const CodeTiming& t, Window w) {
    const auto& c = t.categories();
    for (std::size_t i = 0; i < c.size(); ++i)
        if (w.holds(c[i])) return i + 1;
    return 0;
}

// `count` low bits of v as '1'/'0' characters, highest first.
std::string bitChars(std::uint64_t v, unsigned from, unsigned count) {
    std::string s;
    for (unsigned i = count; i-- > 0;) s += ((v >> (from + i)) & 1) ? '1' : '0';
    return s;
}

void setBit(std::uint64_t& v, std::size_t k) {
    if (k < 64) v |= std::uint64_t(1) << k;
}

}  // namespace

CodeTiming::CodeTiming(std::vector<std::uint32_t> categories, std::vector<std::uint8_t> sequence)
    : categories_(std::move(categories)), sequence_(std::move(sequence)) {
    for (std::size_t i = 0; i < sequence_.size(); ++i)
        if (sequence_[i] == 0 || sequence_[i] > categories_.size()) throw ircodeError(kMsgSequenceNoCategory, {i + 1});
}

CodeTiming CodeTiming::fromFunction(const FunctionBlock& f) {
    const ByteSpan seq = f.sequence();  // throws RecordError unless well-formed
    return CodeTiming(f.tableMicros(), std::vector<std::uint8_t>(seq.begin(), seq.end()));
}

std::uint32_t CodeTiming::tmin() const {
    return categories_.empty() ? 0 : *std::min_element(categories_.begin(), categories_.end());
}

std::optional<std::string> decodeSircs(const CodeTiming& t) {
    const std::size_t n = t.size();
    if (n < 5 || !k550.holds(t.tmin())) return std::nullopt;
    const std::size_t header = firstCategoryIn(t, k2200);
    if (header == 0 || firstCategoryIn(t, k550) == 0 || firstCategoryIn(t, k1100) == 0) return std::nullopt;
    if (t.category(0) != header) return std::nullopt;

    std::uint64_t raw = 0;
    std::size_t bits = 0;
    for (std::size_t k = 0;; ++k) {
        if (2 * k + 2 >= n) break;
        const std::uint32_t space = t.duration(2 * k + 1), mark = t.duration(2 * k + 2);
        if (k550.holds(space) && k1100.holds(mark)) {
            setBit(raw, k);
        } else if (!(k550.holds(space) && k550.holds(mark))) {
            if (space < kSircsNecGap) return std::nullopt;
            break;
        }
        ++bits;
    }
    if (bits != 12 && bits != 15 && bits != 20) return std::nullopt;
    const unsigned addrBits = static_cast<unsigned>(bits) - 7;
    return format("Encoding: SIRCS%d   raw: 0x%lX   cmd: ", static_cast<int>(bits), static_cast<unsigned long>(raw)) +
           bitChars(raw, 0, 7) + format(" (0x%lX)   addr: ", static_cast<unsigned long>(raw & 0x7F)) +
           bitChars(raw, 7, addrBits) + format(" (0x%lX)", static_cast<unsigned long>(raw >> 7));
}

std::optional<std::string> decodeNec(const CodeTiming& t) {
    const std::size_t n = t.size();
    if (n < 5 || !k550.holds(t.tmin())) return std::nullopt;
    if (t.duration(0) < 1980 || t.duration(1) < 1980) return std::nullopt;

    std::uint64_t data = 0;
    std::size_t bits = 0;
    for (std::size_t k = 0; k <= 32; ++k) {
        if (2 * k + 3 >= n) break;
        const std::uint32_t mark = t.duration(2 * k + 2), space = t.duration(2 * k + 3);
        if (k550.holds(mark) && k1650.holds(space)) {
            setBit(data, k);
        } else if (!(k550.holds(mark) && k550.holds(space))) {
            if (!k550.holds(mark) || space < kSircsNecGap) return std::nullopt;
            break;
        }
        ++bits;
    }
    if (bits != 32) return std::nullopt;
    const unsigned group = static_cast<unsigned>((data & 0xFF) * 256 + ((data >> 8) & 0xFF));
    const unsigned code = static_cast<unsigned>((data >> 16) & 0xFF);
    const bool ok = ((data >> 24) & 0xFF) == (~code & 0xFFu);
    return format("Encoding: NEC T/3T-%d   data: 0x%08lX   group: 0x%04X   code: 0x%02X (cksum %s)", 32,
                  static_cast<unsigned long>(data), group, code, ok ? "ok" : "bad");
}

std::optional<std::string> decodeMitsubishi(const CodeTiming& t) {
    const std::size_t n = t.size();
    if (n < 5 || !k300.holds(t.tmin())) return std::nullopt;
    if (firstCategoryIn(t, k300) == 0 || firstCategoryIn(t, k800) == 0 || firstCategoryIn(t, k1950) == 0)
        return std::nullopt;

    std::uint64_t raw = 0;
    std::size_t bits = 0;
    for (std::size_t k = 0;; ++k) {
        if (2 * k + 1 >= n) break;
        const std::uint32_t mark = t.duration(2 * k), space = t.duration(2 * k + 1);
        if (k300.holds(mark) && k1950.holds(space)) {
            setBit(raw, k);
        } else if (!(k300.holds(mark) && k800.holds(space))) {
            if (!k300.holds(mark) || space < kMitsubishiGap) return std::nullopt;
            break;
        }
        ++bits;
    }
    if (bits != 16) return std::nullopt;
    return format("Encoding: MITSUBISHI%d   raw: 0x%lX   group: 0x%X   code: 0x%X", 16, static_cast<unsigned long>(raw),
                  static_cast<unsigned>(raw & 0xFF), static_cast<unsigned>((raw >> 8) & 0xFF));
}

namespace {

// Categories 1..kCounted are counted; a code rarely has more than a handful.
constexpr std::size_t kCounted = 30;
constexpr std::size_t kMaxPulseSpaceBits = 128;

struct Ranked {
    std::uint8_t top = 1, second = 1;
    unsigned topCount = 0, secondCount = 0;
};

// The most frequent category (lowest index on ties) and the most frequent of
// the others (category 1 with count 0 when no other occurs).
Ranked rank(const std::array<unsigned, kCounted + 1>& count) {
    Ranked r;
    for (std::size_t c = 1; c <= kCounted; ++c)
        if (count[c] > r.topCount) { r.topCount = count[c]; r.top = static_cast<std::uint8_t>(c); }
    for (std::size_t c = 1; c <= kCounted; ++c)
        if (c != r.top && count[c] > r.secondCount) { r.secondCount = count[c]; r.second = static_cast<std::uint8_t>(c); }
    return r;
}

}  // namespace

std::optional<std::string> decodePulseSpace(const CodeTiming& t) {
    const std::size_t n = t.size();
    if (n <= 16) return std::nullopt;

    std::array<unsigned, kCounted + 1> markCount{}, spaceCount{};
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t c = t.category(i);
        if (c > kCounted) continue;
        ++(i % 2 == 0 ? markCount : spaceCount)[c];
    }
    const Ranked marks = rank(markCount), spaces = rank(spaceCount);

    // The constant half of each pair must really be constant.
    const bool spaceCoded = marks.topCount > spaces.topCount;
    if (spaceCoded ? marks.secondCount > marks.topCount / 6 : spaces.secondCount > spaces.topCount / 6)
        return std::nullopt;

    // The category of the one bit and of the zero bit: the longer of the two
    // most frequent categories of the data half is the one.
    const Ranked& data = spaceCoded ? spaces : marks;
    const bool topIsLonger = t.categoryDuration(data.top) > t.categoryDuration(data.second);
    const std::uint8_t one = topIsLonger ? data.top : data.second;
    const std::uint8_t zero = topIsLonger ? data.second : data.top;
    // 1 or 0 for the pair starting at entry i, -1 when it is no bit.
    auto bitAt = [&](std::size_t i) -> int {
        const std::uint8_t m = t.category(i), s = t.category(i + 1);
        const std::uint8_t dataCat = spaceCoded ? s : m;
        const std::uint8_t constCat = spaceCoded ? m : s;
        if (constCat != (spaceCoded ? marks.top : spaces.top)) return -1;
        if (dataCat == one) return 1;
        if (dataCat == zero) return 0;
        return -1;
    };

    // A leader is a first pair that is clearly longer than a tiny glitch and
    // does not read as a bit; the bits start behind it. (Taking every first
    // mark longer than a third of the constant mark for a leader would drop
    // the first bit of every code without one.)
    const std::uint32_t leaderLimit = 35 * t.categoryDuration(marks.top) / 100;
    const std::size_t start = (t.duration(0) > leaderLimit && bitAt(0) < 0) ? 2 : 0;

    std::array<std::uint32_t, 4> words{};
    std::size_t bits = 0;
    for (std::size_t i = start; i + 1 <= n - 1 && bits < kMaxPulseSpaceBits; i += 2) {
        const int b = bitAt(i);
        if (b < 0) break;
        auto& w = words[bits / 32];
        w = (w << 1) | static_cast<std::uint32_t>(b);
        ++bits;
    }
    if (bits < 8) return std::nullopt;

    auto ul = [&](std::size_t i) { return static_cast<unsigned long>(words[i]); };
    std::string dataText;
    if (bits <= 32)
        dataText = format("0x%lX", ul(0));
    else if (bits <= 64)
        dataText = format("0x%lX%08lX", ul(1), ul(0));
    else if (bits <= 96)
        dataText = format("0x%lX%08lX%08lX", ul(2), ul(1), ul(0));
    else
        dataText = format("0x%lX%08lX%08lX%08lX", ul(3), ul(2), ul(1), ul(0));
    return format("Encoding: %s   number of bits: %d   data: %s", spaceCoded ? "SPACE" : "PULSE", static_cast<int>(bits),
                  dataText.c_str());
}

std::string encodingText(const CodeTiming& t) {
    for (auto decode : {decodeSircs, decodeNec, decodeMitsubishi, decodePulseSpace})
        if (auto text = decode(t)) return *text;
    return kUnknownEncodingText;
}

std::string encodingText(const FunctionBlock& f) {
    if (!f.hasCode() || !f.isWellFormed()) return kUnknownEncodingText;
    return encodingText(CodeTiming::fromFunction(f));
}

}  // namespace kv::ircode
