// Fuzzes the RS-232 text parser: any text must parse or fail cleanly, and
// whatever parses must format back to a text that parses to the same bytes.
#include "model/Rs232Escapes.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kv::model;
    if (size == 0) return 0;
    const auto form = (data[0] & 1) ? Rs232TextForm::Hex : Rs232TextForm::Escaped;
    const int radix = (data[0] & 2) ? 10 : 16;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    auto r = parseRs232Text(text, form);
    if (!r.ok()) {
        if (r.offset == 0 || r.offset > text.size() + 4 || r.message.empty()) std::abort();
        return 0;
    }
    if (r.bytes.size() > kRs232MaxBytes) std::abort();
    for (auto f : {Rs232TextForm::Escaped, Rs232TextForm::Hex}) {
        auto back = parseRs232Text(formatRs232Text(r.bytes, f, radix), f);
        if (!back.ok() || back.bytes != r.bytes) std::abort();
    }
    return 0;
}
