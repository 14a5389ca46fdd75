// IR codes for the view tests.
#pragma once

#include "ircode/Duration.h"
#include "ircode/HexText.h"
#include "ircode/RemoteRecord.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kv::codewell::test {

// An NEC code as hex text at 38 kHz: leader, 32 bits (address, its
// complement, command, its complement; lowest bit first), stop mark and a
// 40 ms gap sent once; the 9 ms / 2.25 ms repeat frame with a 96 ms gap
// repeated.
inline std::string necHexText(std::uint8_t address = 0x04, std::uint8_t command = 0x08) {
    const std::uint32_t data = address | std::uint32_t(~address & 0xFF) << 8 | std::uint32_t(command) << 16 |
                               std::uint32_t(~command & 0xFF) << 24;
    std::string text = "0000 006D 0022 0002 0156 00AB";
    for (int k = 0; k < 32; ++k) text += (data >> k) & 1 ? " 0015 0040" : " 0015 0015";
    text += " 0015 05F1";
    text += " 0156 0056 0015 0E43";
    return text;
}
inline constexpr const char* kNecEncoding =
    "Encoding: NEC T/3T-32   data: 0xF708FB04   group: 0x04FB   code: 0x08 (cksum ok)";

inline ircode::FunctionBlock necFunction(const std::string& name = "Power") {
    auto f = ircode::readHexText(necHexText());
    f.name = name;
    return f;
}

// A timed code from its duration table (microseconds) and 1-based sequence.
inline ircode::FunctionBlock timedCode(std::vector<std::uint32_t> micros, std::vector<std::uint8_t> sequence,
                                       std::uint16_t repeatStart, const std::string& name = "Code") {
    ircode::FunctionBlock f;
    f.codeKind = ircode::kCodeKindTimed;
    f.codeFormat = ircode::kCodeFormatTimed;
    f.period = 26316;
    f.categoryCount = static_cast<std::uint8_t>(micros.size());
    f.repeatStart = repeatStart;
    f.repeatLength = static_cast<std::uint16_t>(sequence.size() - repeatStart);
    f.minimumRepeats = 1;
    f.name = name;
    for (auto us : micros) {
        const auto b = ircode::encodeMicros(us);
        f.code.insert(f.code.end(), b.begin(), b.end());
    }
    f.code.insert(f.code.end(), sequence.begin(), sequence.end());
    return f;
}

}  // namespace kv::codewell::test
