/*
 * Lays out a code's durations for drawing, hit testing and tooltips. The constructor walks the
 * timing once and records, for each duration, whether it is a mark, whether it is in the repeated
 * part, whether it is drawn shortened, and its running end. It then picks a scale of microseconds
 * per unit for the whole width. `entryAt` maps a position back to an entry by binary search over
 * those running ends.
 */
#include "ircode/Waveform.h"

#include <algorithm>
#include <cstdio>

#include "ircode/RemoteRecord.h"

namespace kv::ircode {

Waveform::Waveform(const CodeTiming& timing, std::size_t repeatStart) {
    // Empty timing leaves a default, empty waveform.
    if (timing.size() == 0) return;
    tmin_ = timing.tmin();
    // The scale is one eighth of the shortest duration, and at least 1; a `tmin` of 560 gives a
    // scale of 70.
    scale_ = std::max<std::uint32_t>(tmin_ / 8, 1);

    // Durations longer than `kShortenFactor` times `tmin` are drawn with the fixed length
    // `kShortenedMicros`.
    const std::uint64_t longLimit = std::uint64_t(kShortenFactor) * tmin_ / scale_;
    entries_.reserve(timing.size());
    std::uint64_t end = 0;
    for (std::size_t i = 0; i < timing.size(); ++i) {
        WaveformEntry e;
        e.micros = timing.duration(i);
        e.mark = i % 2 == 0;
        e.repeated = i >= repeatStart;
        e.shortened = e.micros / scale_ > longLimit;
        // `end` sums drawn lengths, not real ones, and rises with each entry, which is what lets
        // `entryAt` use `upper_bound`.
        end += e.shortened ? kShortenedMicros : e.micros;
        e.end = end;
        entries_.push_back(e);
    }
    // If the drawn total exceeds `kMaxWidth` scale units, the scale is raised to `end / kMaxWidth
    // + 1`, which brings `end / scale_` down to at most `kMaxWidth`.
    if (end / scale_ > kMaxWidth) scale_ = static_cast<std::uint32_t>(end / kMaxWidth + 1);
    encoding_ = ircode::encodingText(timing);
}

Waveform Waveform::fromFunction(const FunctionBlock& f) {
    // A function with no code or with a malformed code yields an empty waveform instead of
    // throwing.
    if (!f.hasCode() || !f.isWellFormed()) return Waveform();
    return Waveform(CodeTiming::fromFunction(f), f.repeatStart);
}

std::optional<std::size_t> Waveform::entryAt(std::int64_t x, int y) const {
    if (y < kHoverTop || y > kHoverBottom || x < 0 || empty()) return std::nullopt;
    // The first entry whose right edge lies beyond x.
    auto it = std::upper_bound(entries_.begin(), entries_.end(), x,
                               [this](std::int64_t px, const WaveformEntry& e) { return px < pixel(e.end); });
    if (it == entries_.end()) return std::nullopt;
    return static_cast<std::size_t>(it - entries_.begin());
}

std::string durationTipText(std::uint32_t micros, std::uint32_t tmin) {
    // A table holding a zero duration has Tmin 0; the ratio is then taken
    // against 1 us, as the scale is.
    const double ratio = double(micros) / double(std::max<std::uint32_t>(tmin, 1));
    char buf[64];
    // Durations up to 1000 µs are shown in microseconds; longer ones are shown in milliseconds,
    // with two decimals below 10000 µs and one above. For example, 9000 µs with `tmin` 560 gives
    // "9.00 ms (16.1 T)".
    if (micros <= 1000)
        std::snprintf(buf, sizeof buf, "%ld \xB5s (%.1f T)", static_cast<long>(micros), ratio);
    else
        std::snprintf(buf, sizeof buf, "%.*f ms (%.1f T)", micros < 10000 ? 2 : 1, micros * 0.001, ratio);
    return buf;
}

// `at()` throws for an index outside the entries.
std::string Waveform::tipText(std::size_t entry) const { return durationTipText(entries_.at(entry).micros, tmin_); }

std::string Waveform::copyCaption(std::string_view functionName) const {
    return "Command: " + std::string(functionName) + "  " + encoding_;
}

}  // namespace kv::ircode
