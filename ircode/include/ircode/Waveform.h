// The waveform of an IR code: how the code is laid out in time for drawing,
// what the hover tip says about one entry, and the encoding text shown below
// it. This is the model behind the waveform view; the view only paints it.
//
// Derived once per code:
//   - Tmin, the shortest duration of the category table;
//   - the scale in microseconds per pixel, Tmin / 8 (at least 1), so that the
//     shortest duration is 8 pixels wide;
//   - the time line: the end position of each sequence entry in microseconds.
//     An entry longer than 300 * Tmin (both divided by the scale) is laid out
//     as 400 us and flagged as shortened, so that long gaps do not push the
//     rest of the code out of sight; its tip still gives the real duration;
//   - when the whole line divided by the scale is wider than 32767 pixels,
//     the scale becomes total / 32767 + 1 (the entries keep their layout);
//   - the encoding text (Decoders.h).
// Entry i is a mark when i is even and a space when it is odd; the entries
// before the repeat start form the part sent once, the rest the repeated part.
//
// Threads: the functions keep no state of their own; they may be called from
// any thread at once, each call on its own data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ircode/Decoders.h"

namespace kv::ircode {

struct FunctionBlock;

struct WaveformEntry {
    std::uint32_t micros = 0;  // the real duration
    std::uint64_t end = 0;     // end position on the time line, microseconds
    bool mark = false;
    bool repeated = false;   // in the repeated part
    bool shortened = false;  // laid out as kShortenedMicros
};

class Waveform {
public:
    // Layout constants of the view, in pixels unless named otherwise.
    static constexpr std::uint32_t kShortenFactor = 300;
    static constexpr std::uint32_t kShortenedMicros = 400;
    static constexpr std::uint64_t kMaxWidth = 32767;
    static constexpr int kMarkY = 10;
    static constexpr int kSpaceY = 50;
    static constexpr int kHoverTop = 5;
    static constexpr int kHoverBottom = 55;
    static constexpr int kScrollBefore = 6;   // scrollable before the start
    static constexpr int kScrollAfter = 7;    // and past the end
    static constexpr int kBitmapMargin = 6;   // origin shift of the copied picture
    static constexpr int kBitmapHeight = 80;
    // The hover tip: shown when the pointer rests this long, for this long,
    // this far right of and below the pointer.
    static constexpr int kHoverDelayMs = 500;
    static constexpr int kTipShownMs = 5000;
    static constexpr int kTipOffsetX = 10;
    static constexpr int kTipOffsetY = 20;

    // The empty waveform: no code shown.
    Waveform() = default;
    // The entries before `repeatStart` form the once part.
    Waveform(const CodeTiming& timing, std::size_t repeatStart);
    // The waveform of a function; empty for a function without code or with
    // a malformed one.
    static Waveform fromFunction(const FunctionBlock& f);

    bool empty() const { return entries_.empty(); }
    std::uint32_t tmin() const { return tmin_; }
    std::uint32_t scale() const { return scale_; }
    const std::vector<WaveformEntry>& entries() const { return entries_; }
    // End of the time line in microseconds (shortened entries at 400 us).
    std::uint64_t totalMicros() const { return entries_.empty() ? 0 : entries_.back().end; }
    // Pixel position of a time-line position.
    std::int64_t pixel(std::uint64_t micros) const { return static_cast<std::int64_t>(micros / scale_); }
    std::int64_t widthPixels() const { return pixel(totalMicros()); }
    // Horizontal scroll range of the view.
    std::int64_t scrollMinimum() const { return -kScrollBefore; }
    std::int64_t scrollMaximum() const { return widthPixels() + kScrollAfter; }

    // The entry drawn at waveform pixel x (0 = the rising edge of entry 0),
    // when the pointer's height y lies in the hover band.
    std::optional<std::size_t> entryAt(std::int64_t x, int y) const;
    // The hover tip of an entry (Windows-1252 text; the micro sign is byte
    // 0xB5): "%ld \xB5s (%.1f T)" up to 1000 us, otherwise milliseconds with
    // 2 decimals below 10000 us and 1 decimal from there on.
    std::string tipText(std::size_t entry) const;

    // "Encoding: ..." (kUnknownEncodingText when nothing decodes; empty for
    // the empty waveform).
    const std::string& encodingText() const { return encoding_; }

    // The copied picture: its size and its caption.
    std::int64_t bitmapWidth() const { return widthPixels() + 2 * kBitmapMargin; }
    std::string copyCaption(std::string_view functionName) const;

private:
    std::uint32_t tmin_ = 0;
    std::uint32_t scale_ = 1;
    std::vector<WaveformEntry> entries_;
    std::string encoding_;
};

// The tip text for a duration d against Tmin (see Waveform::tipText).
std::string durationTipText(std::uint32_t micros, std::uint32_t tmin);

}  // namespace kv::ircode
