// Fuzz target: the reader of report RTF must take any bytes.
#include "reports/RtfReader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto doc = kv::reports::readRtf(std::string_view(reinterpret_cast<const char*>(data), size));
    // Every document has at least one paragraph, whatever the input.
    if (doc.paragraphs.empty()) __builtin_trap();
    return 0;
}
