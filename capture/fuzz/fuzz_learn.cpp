// Feeds arbitrary raw captures to the learned-code analysis. The first two
// bytes choose the carrier period and the settings; the rest is the capture,
// which the analysis must never read beyond. Every result must be a learn
// error or a record whose code fits var_data and becomes a well-formed
// function.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "capture/KVOCode.h"
#include "capture/LearnedCodeAnalysis.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kv::capture;
    if (size < 3) return 0;
    static const std::uint16_t periods[] = {0, 2500, 2501, 26315, 65500};
    const std::uint16_t period = periods[data[0] % 5];
    LearnSettings s;
    s.tolerance = data[1] & 0x3F;
    s.lowFreqTolerance = (data[1] >> 2) & 0x3F;
    s.neverMatch = data[1] >> 7;
    const kv::ByteSpan raw(data + 2, size - 2);

    const LearnResult r = analyseCapture(raw, period, s);
    if (!r.ok()) {
        if (r.error < kLearnTooManyDurations || r.error > kLearnNoEndMarker) std::abort();
        return 0;
    }
    const KVOCode& c = r.code;
    if (c.num_of_cat < 1 || c.num_of_cat > 22 || c.repeat_length < 1 || c.period != period) std::abort();
    const kv::ircode::FunctionBlock f = functionFromLearnedCode(c, kUsbCaptureProtocolVersion);
    if (!f.isWellFormed()) std::abort();
    if (unpackKVOCode(packKVOCode(c)) != c) std::abort();
    return 0;
}
