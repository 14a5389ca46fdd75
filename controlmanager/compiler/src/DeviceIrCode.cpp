#include "compiler/DeviceIrCode.h"

#include "compiler/Messages.h"

namespace kv::compiler {
namespace {

constexpr std::uint32_t kSlowCarrierPeriod = 65500;
constexpr std::uint8_t kMaxPackedIndex = 31;
// The limits a code must keep to be taken into a macro; a code object from a
// damaged file is held to them here, so that no item outgrows what the
// controller's buffers and the 16-bit item lengths can carry.
constexpr std::size_t kMaxCategories = 32;
constexpr std::size_t kMaxSequence = 500;
constexpr std::size_t kMaxRs232Bytes = 60;

std::uint8_t classByte(std::uint8_t reserved1) {
    if (reserved1 & 1) return 0;
    if (reserved1 & 2) return 1;
    if (reserved1 & 4) return 2;
    return 3;
}

std::uint8_t flagsByte(const model::CodeObject& c) {
    if (c.isRs232()) return 0x0C;
    switch (c.framing & 0x3F) {
    case 1: case 2: case 4: case 8: case 16: case 32:
        return std::uint8_t(((c.reserved2 >> 6) & 3) << 2);
    default:
        return 0;
    }
}

}  // namespace

Bytes toDeviceIrCode(const model::CodeObject& c) {
    // In the code object, `framing` is the function header's reserved 1,
    // `reserved2` its reserved 2 and `reserved1` the capture protocol version.
    const std::size_t sequence = std::size_t(c.repeatStart) + c.repeatLength;
    const bool table = !c.isRs232();
    const std::size_t needed = table ? 3u * c.categoryCount + sequence : sequence;
    if (c.code.size() < needed) throw messageError(kMsgIrCodeCorrupted);
    if (table ? (c.categoryCount > kMaxCategories || sequence > kMaxSequence) : sequence > kMaxRs232Bytes)
        throw messageError(kMsgIrCodeCorrupted);

    ByteWriter w(kDeviceIrHeaderSize + needed);
    if (!table) w.be16(std::uint16_t(c.period));
    else if (c.period >= kSlowCarrierPeriod) w.be16(0x0257);
    else w.be16(std::uint16_t(double(c.period) * 0.009 + 0.5));
    w.u8(c.categoryCount);
    w.be16(c.repeatStart);
    w.be16(c.repeatLength);
    w.u8(c.minRepeats);
    w.u8(table ? std::uint8_t(c.flags | 2) : c.flags);
    w.u8(classByte(c.framing));
    w.u8(flagsByte(c));
    w.u8(0);
    w.u8(c.reserved1);

    if (!table) {
        w.append(c.code.data(), sequence);
        return w.take();
    }
    for (std::size_t k = 0; k < c.categoryCount; ++k) {
        const std::uint8_t* e = &c.code[3 * k];
        const std::uint32_t ticks = std::uint32_t(e[2]) * 65536u + ((65536u - getLE16(e)) % 65536u);
        const std::uint32_t t = 3u * (ticks / 2u);
        w.u8(std::uint8_t((65536u - t % 65536u) % 65536u));
        w.u8(std::uint8_t(((65536u - t % 65536u) % 65536u) >> 8));
        w.u8(std::uint8_t(t / 65536u));
    }
    const std::uint8_t* seq = c.code.data() + 3u * c.categoryCount;
    for (std::size_t k = 0; k < sequence; k += 3) {
        std::uint8_t idx[3] = {0, 0, 0};
        for (std::size_t j = 0; j < 3 && k + j < sequence; ++j) {
            idx[j] = seq[k + j];
            if (idx[j] > kMaxPackedIndex) throw messageError(kMsgIrCodeCorrupted);
        }
        w.u8(std::uint8_t(idx[0] | ((idx[1] >> 2) & 7) << 5));
        w.u8(std::uint8_t((idx[1] & 3) | idx[2] << 2));
    }
    return w.take();
}

}  // namespace kv::compiler
