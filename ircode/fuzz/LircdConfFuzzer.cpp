// Feeds arbitrary text to the lircd.conf reader; whatever it imports must be
// a sound code, and must come back through the writer and the reader again,
// to the microsecond when the writer named no issue.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ExchangeFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kv::ircode;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ExchangeResult r;
    try {
        r = readLircdConf(text);
    } catch (const kv::MessageError& e) {
        fuzz::checkFailure(e);
        return 0;
    }
    fuzz::checkRemotes(r.remotes);
    std::vector<ExchangeIssue> issues;
    const std::string written = writeLircdConf(r.remotes, issues);
    const ExchangeResult back = readLircdConf(written);  // must not throw
    fuzz::checkRemotes(back.remotes);
    if (issues.empty()) fuzz::checkReadBack(r.remotes, back.remotes, [](const FunctionBlock&) { return 0.0; });
    return 0;
}
