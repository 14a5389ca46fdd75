// Configuration values of the device family's firmware: the key that
// scrambles the banks of a firmware file and the code that, written to
// region 5 ahead of the bank mask, tells a unit to start its update. They
// belong to the units' loader, not to this program; they are kept here, in
// one place, so a change of loader changes one file.
#pragma once

#include <array>
#include <cstdint>

namespace kv::comms {

inline constexpr std::uint8_t kFirmwareScrambleKey = 0xA5;
inline constexpr std::array<std::uint8_t, 8> kFirmwareStartCode = {0x4B, 0x56, 0x46, 0x57, 0x53, 0x54, 0x52, 0x54};

}  // namespace kv::comms
