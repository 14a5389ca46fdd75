// Feeds arbitrary text to the Pronto file reader; whatever it imports must be
// a sound code, and must come back through the writer and the reader again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ExchangeFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kv::ircode;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ExchangeResult r;
    try {
        r = readPronto(text, {"M", "T", "X"});
    } catch (const kv::MessageError& e) {
        fuzz::checkFailure(e);
        return 0;
    }
    fuzz::checkRemotes(r.remotes);
    for (const auto& remote : r.remotes) {
        std::vector<ExchangeIssue> issues;
        const std::string written = writePronto(remote, issues);
        const ExchangeResult back = readPronto(written);  // must not throw
        fuzz::checkRemotes(back.remotes);
        // A remote without functions has no entry to write.
        if (!issues.empty() || remote.functions.empty()) continue;
        fuzz::checkReadBack({remote}, back.remotes, [](const FunctionBlock& f) {
            // Half the unit the writer counts in, and the rounding to whole
            // microseconds on both sides.
            double unit = f.period / 1000.0 + 0.25;
            if (f.period == 0) {
                const auto d = f.sequenceMicros();
                unit = std::ceil(*std::max_element(d.begin(), d.end()) / (0xFFFF * 0.241246)) * 0.241246;
            }
            return unit / 2 + 1.0;
        });
    }
    return 0;
}
