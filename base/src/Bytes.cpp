/*
 * Renders a byte span as upper-case hex pairs joined by single spaces, e.g. {0x0F, 0xA0} gives "0F
 * A0".
 */
#include "base/Bytes.h"

namespace kv {

std::string hexBytes(ByteSpan bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) s += ' ';
        s += kDigits[bytes[i] >> 4];
        s += kDigits[bytes[i] & 0x0F];
    }
    return s;
}

}  // namespace kv
