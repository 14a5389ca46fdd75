// Fuzzes the reader of a received transfer set and its receive-back archive.
// Any input must end in a design or a MessageError, never in a crash, a hang
// or another exception.
//
// The first byte picks how the rest is read:
//   0  the bytes are an archive as received
//   1  the bytes are a transfer set: 287 bytes of general data, then banks
//      0-5 one after the other, each as long as the general data says (cut
//      to what is left)
//   2  the bytes are zlib data: an archive header with their true length and
//      CRC-32 is put in front, so the fuzzer gets past the checksum
//   3  the bytes are a container stored as is, wrapped the same way
#include "base/Crc32.h"
#include "compiler/ReceiveArchive.h"
#include "compiler/Transfer.h"

#include <cstddef>
#include <cstdint>

namespace {

kv::Bytes wrap(const std::uint8_t* p, std::size_t n, std::uint8_t format, std::uint32_t unpacked) {
    kv::ByteWriter w(n + kv::compiler::kArchiveHeaderSize);
    w.le16(kv::compiler::kArchiveMagic);
    w.le32(unpacked);
    w.le32(std::uint32_t(n));
    w.le32(kv::crc32(p, n));
    w.u8(format);
    w.u8(5);
    w.u8(0);
    w.append(p, n);
    return w.take();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kv::compiler;
    if (size < 1) return 0;
    const std::uint8_t mode = data[0] % 4;
    const std::uint8_t* p = data + 1;
    std::size_t n = size - 1;
    try {
        switch (mode) {
        case 0:
            readReceiveArchive(kv::ByteSpan(p, n), 19);
            break;
        case 1: {
            if (n < kGeneralDataSize) return 0;
            const kv::ByteSpan general(p, kGeneralDataSize);
            std::size_t at = kGeneralDataSize;
            std::array<kv::ByteSpan, 6> banks;
            for (int b = 0; b < 6; ++b) {
                const std::size_t want = kv::getBE16(p + kUsedLengthOffset + 2 * b);
                const std::size_t take = std::min(want, n - at);
                banks[std::size_t(b)] = kv::ByteSpan(p + at, take);
                at += take;
            }
            readTransferSet(general, banks, 19);
            break;
        }
        case 2: {
            if (n < 4) return 0;
            const std::uint32_t unpacked = kv::getLE32(p) % (1u << 22);
            readReceiveArchive(wrap(p + 4, n - 4, 2, unpacked), 19);
            break;
        }
        default:
            readReceiveArchive(wrap(p, n, 1, std::uint32_t(n)), 19);
            break;
        }
    } catch (const kv::MessageError&) {
    }
    return 0;
}
