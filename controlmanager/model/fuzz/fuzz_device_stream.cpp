// Fuzzes the device stream reader over a memory stream, in both read modes.
// Any input must load or fail with PersistError; whatever loads must store
// and load again to the same device, and store to the same bytes.
#include "model/ByteStream.h"
#include "model/DeviceStream.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kv::model;
    if (size == 0) return 0;
    ReadContext ctx;
    ctx.mode = data[0] & 1 ? ReadContext::kModeGroupsOnly : ReadContext::kModeNormal;
    ctx.deviceType = data[0] & 2 ? kDeviceTypeK2210 : kDeviceTypeMZA1;
    DeviceData d;
    try {
        SpanStream in(std::span(data + 1, size - 1));
        d = readDeviceStream(in, &ctx);
    } catch (const PersistError& e) {
        if (e.code() != PersistError::kReadFailed) std::abort();  // malformed input is a short read
        return 0;
    }
    auto first = writeDeviceStream(d);
    ReadContext again;
    DeviceData back = readDeviceStream(first, &again);
    back.identity = d.identity;
    if (!(back == d)) std::abort();
    if (writeDeviceStream(back) != first) std::abort();
    return 0;
}
