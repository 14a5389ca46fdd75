// Recognising the encoding of an IR code.
//
// The analysis looks at a code as its table of distinct durations (the
// categories, in whole microseconds) and its sequence of 1-based category
// indices, alternating mark (even entries) and space (odd entries) from
// entry 0. Four decoders are tried in a fixed order and the first that
// succeeds names the encoding in a one-line text:
//
//   1. SIRCS       header mark, then (space, mark) pairs; 12, 15 or 20 bits
//   2. NEC         leader pair, then 32 (mark, space) pairs with a check byte
//   3. MITSUBISHI  no leader, 16 (mark, space) pairs
//   4. PULSE/SPACE a general analysis: one half of each pair is constant,
//                  the other carries the bits (8 to 128 of them)
//
// and "Encoding: UNKNOWN" stands when none does. Every timing window is a
// nominal value +-20 %, both ends included. The texts are part of what the
// user sees and are kept character for character.
//
// Threads: the functions keep no state of their own; they may be called from
// any thread at once, each call on its own data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::ircode {

struct FunctionBlock;

inline constexpr const char* kUnknownEncodingText = "Encoding: UNKNOWN";

// A code's timing as the waveform and the decoders see it.
class CodeTiming {
public:
    CodeTiming() = default;
    // `categories[c - 1]` is the duration of category c in microseconds;
    // every sequence entry must name a category (1..categories.size()),
    // otherwise MessageError 60420 names the first that does not.
    CodeTiming(std::vector<std::uint32_t> categories, std::vector<std::uint8_t> sequence);
    // The timing of a well-formed timed code; throws RecordError otherwise.
    static CodeTiming fromFunction(const FunctionBlock& f);

    const std::vector<std::uint32_t>& categories() const { return categories_; }
    const std::vector<std::uint8_t>& sequence() const { return sequence_; }
    std::size_t size() const { return sequence_.size(); }
    // Category index (1-based) and duration of sequence entry i (< size()).
    std::uint8_t category(std::size_t i) const { return sequence_[i]; }
    std::uint32_t duration(std::size_t i) const { return categories_[sequence_[i] - 1]; }
    std::uint32_t categoryDuration(std::uint8_t c) const { return categories_[c - 1]; }
    // The shortest duration of the table (0 for an empty table).
    std::uint32_t tmin() const;

private:
    std::vector<std::uint32_t> categories_;
    std::vector<std::uint8_t> sequence_;
};

// The individual decoders; each gives its text, or nothing when the code is
// not of its kind. They do not depend on each other: the order in which
// encodingText tries them decides which one names a code.
std::optional<std::string> decodeSircs(const CodeTiming& t);
std::optional<std::string> decodeNec(const CodeTiming& t);
std::optional<std::string> decodeMitsubishi(const CodeTiming& t);
std::optional<std::string> decodePulseSpace(const CodeTiming& t);

// The text of the first decoder that succeeds, else kUnknownEncodingText.
std::string encodingText(const CodeTiming& t);
// The same for a function: a function without a code, or with a malformed
// one, gives kUnknownEncodingText.
std::string encodingText(const FunctionBlock& f);

}  // namespace kv::ircode
