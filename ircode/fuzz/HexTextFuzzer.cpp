// Feeds arbitrary text to the hex text reader. Every input must either build
// a well-formed code or fail with one of the reader's message numbers; a code
// that is built must also survive the writer and the record packer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/MessageError.h"
#include "ircode/HexText.h"
#include "ircode/RemoteRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kv::ircode;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        FunctionBlock f = readHexText(text);
        if (!f.isWellFormed() || f.categoryCount > kMaxHexCategories || f.period == 0) std::abort();
        const std::string written = writeHexText(f);
        if (written.empty()) std::abort();
        if (written != kNotRepresentableText) {
            // What the writer produces must be readable again.
            const FunctionBlock again = readHexText(written);
            if (again.repeatStart != f.repeatStart || again.repeatLength != f.repeatLength) std::abort();
        }
        f.name = "fuzz";
        RemoteRecord r{"m", "t", "x", {f}};
        const auto buf = packRemote(r);
        if (unpackRemote(buf).functions.at(0).code != f.code) std::abort();
    } catch (const kv::MessageError& e) {
        if (e.id() < 30000 || e.id() > 30006) std::abort();
    }
    return 0;
}
