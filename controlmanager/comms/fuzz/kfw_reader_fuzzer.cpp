// Feeds arbitrary bytes to the firmware file reader as a .kfw file.
#include "comms/FirmwareFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        (void)kv::comms::readFirmwareImage(kv::ByteSpan(data, size));
    } catch (const kv::MessageError&) {
    }
    return 0;
}
