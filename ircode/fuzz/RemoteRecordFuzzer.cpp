// Feeds arbitrary bytes to the remote record buffer reader. Every input must
// either unpack or fail with RecordError; what unpacks must pack again, and
// the code accessors must hold to their well-formedness check.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ircode/HexText.h"
#include "ircode/RemoteRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kv::ircode;
    try {
        const RemoteRecord r = unpackRemote(kv::ByteSpan(data, size));
        for (const auto& f : r.functions) {
            if (f.isWellFormed()) {
                if (f.sequenceMicros().size() != std::size_t(f.repeatStart) + f.repeatLength) std::abort();
            }
            (void)writeHexText(f);
        }
        const auto again = unpackRemote(packRemote(r));
        if (again.functions.size() != r.functions.size()) std::abort();
    } catch (const RecordError&) {
    }
    return 0;
}
