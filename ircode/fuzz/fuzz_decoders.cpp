// Feeds arbitrary codes to the waveform model and the encoding analysis.
// The input is read two ways: as a small category table of 16-bit durations
// in microseconds followed by a sequence (so that the decoders' windows are
// within easy reach), and as a function block with its 3-byte table. Every
// code must lay out within the view's width limit and give one encoding text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ircode/Decoders.h"
#include "ircode/RemoteRecord.h"
#include "ircode/Waveform.h"

namespace {

void check(const kv::ircode::CodeTiming& t, std::size_t repeatStart) {
    using namespace kv::ircode;
    const std::string text = encodingText(t);
    if (text.rfind("Encoding: ", 0) != 0) std::abort();
    const Waveform w(t, repeatStart);
    if (w.entries().size() != t.size()) std::abort();
    if (!w.empty()) {
        if (w.scale() == 0 || w.widthPixels() > static_cast<std::int64_t>(Waveform::kMaxWidth)) std::abort();
        if (w.encodingText() != text) std::abort();
        std::uint64_t last = 0;
        for (std::size_t i = 0; i < w.entries().size(); ++i) {
            if (w.entries()[i].end < last || w.tipText(i).empty()) std::abort();
            last = w.entries()[i].end;
        }
        for (std::int64_t x : {std::int64_t(0), w.widthPixels() / 2, w.widthPixels() - 1})
            if (auto e = w.entryAt(x, 30); e && *e >= w.entries().size()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kv::ircode;
    if (size == 0) return 0;

    // Table of 16-bit microsecond values, then the sequence.
    const std::size_t count = data[0] % 32 + 1;
    if (size >= 1 + 2 * count) {
        std::vector<std::uint32_t> cats;
        for (std::size_t i = 0; i < count; ++i) cats.push_back(std::uint32_t(data[1 + 2 * i]) | std::uint32_t(data[2 + 2 * i]) << 8);
        std::vector<std::uint8_t> seq;
        for (std::size_t i = 1 + 2 * count; i < size; ++i) seq.push_back(static_cast<std::uint8_t>(data[i] % count + 1));
        check(CodeTiming(cats, seq), seq.size() / 2);
    }

    // A function block as stored.
    try {
        const FunctionBlock f = unpackFunction(kv::ByteSpan(data, size));
        const std::string text = encodingText(f);
        if (text.rfind("Encoding: ", 0) != 0) std::abort();
        if (f.hasCode() && f.isWellFormed()) check(CodeTiming::fromFunction(f), f.repeatStart);
        else if (!Waveform::fromFunction(f).empty()) std::abort();
    } catch (const RecordError&) {
    }
    return 0;
}
