// Fuzzes the rebuilding of a design from a device's banks. Any input must
// end in a design or a MessageError, never in a crash, a hang or another
// exception.
//
// Input: one mode byte, 287 bytes of general data, then banks 0-5 one after
// the other, each as long as the general data says (cut to what is left).
// Mode bit 0 set: the used lengths and checksums of the general data are
// made to agree with the banks as cut, so the fuzzer gets past them to the
// tables, macros and codes.
#include "compiler/BankDecompiler.h"
#include "compiler/Transfer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kv::compiler;
    if (size < 1 + kGeneralDataSize) return 0;
    const bool fixFigures = data[0] & 1;
    kv::Bytes general(data + 1, data + 1 + kGeneralDataSize);
    const std::uint8_t* p = data + 1 + kGeneralDataSize;
    const std::size_t n = size - 1 - kGeneralDataSize;
    std::size_t at = 0;
    std::array<kv::ByteSpan, 6> banks;
    for (int b = 0; b < 6; ++b) {
        const std::size_t want = kv::getBE16(&general[kUsedLengthOffset + 2 * b]);
        const std::size_t take = std::min(want, n - at);
        banks[std::size_t(b)] = kv::ByteSpan(p + at, take);
        at += take;
        if (fixFigures) {
            kv::putBE16(&general[kUsedLengthOffset + 2 * b], std::uint16_t(take));
            kv::putLE16(&general[kBankCrcOffset + 2 * b], take ? crc16Modbus(banks[std::size_t(b)]) : 0);
        }
    }
    try {
        rebuildFromBanks(general, banks, 19);
    } catch (const kv::MessageError&) {
    }
    return 0;
}
