#include "capture/LearnedCodeAnalysis.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ircode/Duration.h"

namespace kv::capture {

namespace {

constexpr std::uint32_t kEndMarker = 0xFFFFFF;
constexpr std::size_t kMaxCategories = 22;
// 40 us moved from each mark to the following space when a carrier is known
// (the receiver stretches marks), in ticks.
constexpr std::int64_t kMarkStretch = 80;
// Added to the first item when no carrier is known.
constexpr std::int64_t kFirstItemAdjust = 6;
// Without a carrier, all durations below this count as one.
constexpr std::int64_t kTinyDuration = 80;
// Below this running total (300 ms) a capture is too short to hold a repeat.
constexpr std::int64_t kMinRepeatTotal = 600000;
constexpr std::uint8_t kFlagAlwaysSearch = 0x04;
constexpr std::uint8_t kFlagRepeatRequired = 0x0C;
constexpr int kMaxMinRepeat = 25;

struct Categorised {
    std::vector<std::int64_t> table;  // running mean of each category, ticks
    std::vector<std::int32_t> counts;
    std::vector<std::uint8_t> sequence;  // 0-based category of each item
    std::int64_t total = 0;
    std::uint8_t flags = 0;
    bool ended = false;     // the end marker was found
    bool anySignal = false;  // some item was not zero
};

struct Repeat {
    int start = 0, length = 0, minRepeat = 0;
};

// Whether the items from i + j to n repeat the block S[i .. i+j-1]: k whole
// copies, then a partial copy equal to the start of the block. That is the
// same as every item from i + j on equalling the item j places before it.
bool tailRepeats(const std::vector<std::uint8_t>& s, int n, int i, int j) {
    for (int m = i + j; m < n; ++m)
        if (s[m] != s[m - j]) return false;
    return true;
}

// The block's last item (a space) is at least as long as every other space
// of the block.
bool endsWithLongestSpace(const Categorised& c, int i, int j) {
    const std::int64_t last = c.table[c.sequence[i + j - 1]];
    for (int m = i + 1; m < i + j - 1; m += 2)
        if (c.table[c.sequence[m]] > last) return false;
    return true;
}

bool findRepeat(const Categorised& c, Repeat& out) {
    int n = static_cast<int>(c.sequence.size());
    // The last item is most likely the unit's time-out rather than a real
    // gap; when the newest category is a single item, leave the last item out.
    if (!(c.flags & kFlagAlwaysSearch) && !c.counts.empty() && c.counts.back() == 1) --n;
    const bool limited = (c.flags & kFlagRepeatRequired) != 0;

    for (int pass = 1; pass <= 2; ++pass) {
        const int latestStart = pass == 1 ? 250 : 375;
        for (int i = 0; i < n - 2; i += 2) {
            if (limited && i > latestStart) break;  // every later start is too far as well
            for (int j = 2; j < (n - i) / 2; j += 2) {
                if (!tailRepeats(c.sequence, n, i, j)) continue;
                if (pass == 1 && j > 2 && !endsWithLongestSpace(c, i, j)) continue;
                const int k = (n - i) / j - 1;
                out = {i, j, std::min(k + 1, kMaxMinRepeat)};
                return true;
            }
        }
    }
    return false;
}

Categorised categorise(ByteSpan raw, std::uint16_t periodNs, double tolerance, int& error) {
    Categorised c;
    const double below = 1.0 - tolerance / 100.0, above = 1.0 + tolerance / 100.0;
    for (std::size_t pos = 0, item = 0; pos + 3 <= raw.size(); pos += 3, ++item) {
        const std::uint32_t v = std::uint32_t(raw[pos]) | std::uint32_t(raw[pos + 1]) << 8 |
                                std::uint32_t(raw[pos + 2]) << 16;
        if (v == kEndMarker) {
            c.flags = pos + 3 < raw.size() ? raw[pos + 3] : 0;
            c.ended = true;
            break;
        }
        if (v != 0) c.anySignal = true;
        std::int64_t d = v;
        if (periodNs != 0)
            d += item % 2 == 0 ? -kMarkStretch : kMarkStretch;
        else if (item == 0)
            d += kFirstItemAdjust;
        // A mark shorter than the stretch must not turn negative, nor a space
        // near the 24-bit limit outgrow the 3-byte form.
        d = std::clamp<std::int64_t>(d, 0, ircode::kMaxDurationTicks);
        c.total += d;

        std::size_t k = 0;
        for (; k < c.table.size(); ++k) {
            const std::int64_t e = c.table[k];
            if (d * below <= double(e) && double(e) <= d * above) break;
            if (periodNs == 0 && e < kTinyDuration && d < kTinyDuration) break;
        }
        if (k == c.table.size()) {
            if (c.table.size() == kMaxCategories) {
                error = kLearnTooManyDurations;
                return c;
            }
            c.table.push_back(d);
            c.counts.push_back(1);
        } else {
            const std::int32_t n = ++c.counts[k];
            c.table[k] = static_cast<std::int64_t>(std::trunc(double(c.table[k]) * (n - 1) / n + double(d) / n));
        }
        c.sequence.push_back(static_cast<std::uint8_t>(k));
    }
    return c;
}

}  // namespace

void putLearnedDuration(std::uint8_t* p, std::uint32_t ticks) {
    const std::uint32_t w = ticks % 65536;
    putLE16(p, w == 0 ? 0xFFFF : static_cast<std::uint16_t>(65536 - w));
    p[2] = static_cast<std::uint8_t>(ticks >> 16);
}

LearnResult analyseCapture(ByteSpan raw, std::uint16_t periodNs, const LearnSettings& settings) {
    LearnResult result;
    KVOCode& code = result.code;
    code.period = periodNs;
    code.min_repeat = 1;
    code.sustain = 1;
    code.duty_cycle = 50;
    code.setFunction(kLearnedCodeName);

    const std::uint32_t tolerance = periodNs > 2500 ? settings.tolerance : settings.lowFreqTolerance;
    int error = kLearnOk;
    const Categorised c = categorise(raw.first(std::min(raw.size(), kRawCaptureSize)), periodNs, tolerance, error);
    if (error == kLearnOk && !c.anySignal) error = kLearnNothingCaptured;
    if (error == kLearnOk && !c.ended) error = kLearnNoEndMarker;
    if (error != kLearnOk) {
        result.error = error;
        result.code = KVOCode();
        return result;
    }

    Repeat repeat;
    const bool search = settings.neverMatch == 0 && ((c.flags & kFlagAlwaysSearch) || c.total >= kMinRepeatTotal);
    if (search && findRepeat(c, repeat)) {
        code.repeat_start = static_cast<std::int16_t>(repeat.start);
        code.repeat_length = static_cast<std::int16_t>(repeat.length);
        if (c.flags & kFlagRepeatRequired)
            code.min_repeat = 1;
        else
            code.min_repeat = static_cast<std::int16_t>(repeat.minRepeat > 3 ? 1 : repeat.minRepeat);
        code.sustain = 1;
    } else if (search && (c.flags & kFlagRepeatRequired)) {
        result.error = kLearnNoRepeat;
        result.code = KVOCode();
        return result;
    } else {
        code.repeat_start = 0;
        code.repeat_length = static_cast<std::int16_t>(c.sequence.size());
        code.min_repeat = 0;
        code.sustain = 0;
    }

    // At most 22 * 3 + 533 bytes: var_data (750) always has room.
    std::size_t at = 0;
    for (std::int64_t e : c.table) {
        putLearnedDuration(&code.var_data[at], static_cast<std::uint32_t>(e));
        at += ircode::kDurationEntrySize;
    }
    const std::size_t used = std::size_t(code.repeat_start) + std::size_t(code.repeat_length);
    for (std::size_t i = 0; i < used; ++i) code.var_data[at++] = static_cast<std::uint8_t>(c.sequence[i] + 1);
    code.num_of_cat = static_cast<std::int16_t>(c.table.size());
    return result;
}

}  // namespace kv::capture
