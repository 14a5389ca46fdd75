// Realistic, fully programmed devices for benchmarks, tests and tools.
//
// `fullyProgrammedMza1` gives an MZA1 whose every slot of the three button
// groups and every extra command carries a full macro: extra commands hold
// 20 steps each; buttons a mix of library IR steps (with NEC-like code
// objects and names), delays, internal commands, repeats, toggles, status
// tests and RS-232 strings, up to the 64-step limit on some. The result is
// deterministic for a given seed.
//
// Threads: the functions keep no state of their own; they may be called from
// any thread at once, each call on its own data.
#pragma once

#include "model/DeviceData.h"

#include <cstdint>
#include <string>

namespace kv::model {

// An IR code object of the NEC-like form: 38 kHz carrier, a 9 ms / 4.5 ms
// leader, 32 data bits (address, ~address, command, ~command) with 560 us
// marks and 560 / 1690 us spaces, and a repeated 9 ms / 2.25 ms repeat frame.
CodeObject necCodeObject(std::uint8_t address, std::uint8_t command, const std::string& manufacturer,
                         const std::string& type, const std::string& model, const std::string& function,
                         std::uint8_t portMask = 0x01);

// An RS-232 code object: the bytes of `text` at the baud index (0-10) with
// 8 data bits, no parity, 1 stop bit.
CodeObject rs232CodeObject(const std::string& text, int baudIndex = 6, std::uint8_t portMask = 0x10);

DeviceData fullyProgrammedMza1(std::uint32_t seed = 1);

}  // namespace kv::model
