// Reading one compiled macro block back into macro steps (the inside of
// compiler/BankDecompiler.h).
//
// The block's instructions are matched against the patterns the macro
// compiler emits, outermost construct first; an instruction that starts no
// pattern becomes a Direct Command Entry step. The steps found are compiled
// again and must give the block's bytes back; when they do not, the block is
// read once more with one step per instruction. A block that neither reading
// reproduces, or that needs more than 64 steps, is refused.
//
// Threads: no shared state.
#pragma once

#include "base/Bytes.h"
#include "model/DeviceData.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kv::compiler::detail {

// An IR code reference as a linked EXC holds it.
struct CodeRef {
    std::uint8_t bankCode = 0;
    std::uint16_t address = 0;
    bool operator==(const CodeRef&) const = default;
};

struct DecodedMacro {
    model::Macro macro;          // library steps hold empty code objects
    std::vector<CodeRef> codes;  // one per library step, in step order
    bool asCommandBytes = false; // read one step per instruction
};

// Tells whether an EXC's reference names an IR code of the image. It may
// throw when the reference points at damaged bytes.
using IsCode = std::function<bool(const CodeRef&)>;

// `block` is a whole block (count byte and 7 bytes per instruction).
// Nothing when it cannot be read back into at most 64 steps that compile to
// the same bytes.
std::optional<DecodedMacro> decompileBlock(ByteSpan block, const IsCode& isCode);

// The output selector and target number that give this IR routing byte, or
// nothing when no step gives it.
std::optional<std::pair<std::uint8_t, std::uint8_t>> routingParameters(std::uint8_t routing);

}  // namespace kv::compiler::detail
