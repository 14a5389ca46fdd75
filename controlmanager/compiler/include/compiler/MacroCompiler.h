// The macro compiler: one stored macro to one block of controller code.
//
// Input is a `model::Macro` (a step count and 64 stored steps of a u32 kind
// and ten data bytes; library steps own their code object). Output is a
// compiled block: a count byte N followed by N seven-byte instructions
// (compiler/Instruction.h).
//
// Every step kind compiles to a fixed number of instructions, the one that
// `CountInstructions` gives; a block construct (repeat, status test, timed
// button test) records the instructions that close it as pending and emits
// them after the last step of its body. Branch distances are computed by
// recounting the steps in between, so the count routine and the emitter must
// agree exactly: a step that emits fewer instructions than its count (kinds
// without code, an unknown repeat mode, a malformed toggle) is filled up with
// NOPs, which keeps every branch on the first instruction of the step it
// means.
//
// Block extents come from the stored counts. Counts that run past the end of
// the macro or past the end of an enclosing block (only a damaged file holds
// such macros; the editor never makes them) are cut back to fit, so every
// pending instruction is emitted inside the block.
#pragma once

#include "base/Bytes.h"
#include "base/MessageError.h"
#include "model/DeviceData.h"
#include "model/MacroEditList.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace kv::compiler {

// Turns the code object of a library step into the index of its device IR
// code in the image's IR code table (adding it unless an identical code is
// there). The compiler writes the index big-endian into b4:b5 of the EXC,
// with b6 = 0; the image builder later replaces them by the code's address
// and bank code.
class IrCodeResolver {
public:
    virtual ~IrCodeResolver() = default;
    virtual std::uint16_t resolve(const model::CodeObject& code) = 0;
};

// The IR routing byte of an EXC from a library step's output selector
// (data byte 5) and target number (data byte 6): low nibble 2 for output 1,
// 3 for output 2, else 0; for a target x of 1 to 16 the high nibble is the
// bit-reversed 4-bit value of x - 1, plus one, modulo 16.
std::uint8_t routingByte(std::uint8_t output, std::uint8_t target);

// Number of instructions that steps start+1 .. start+n compile to (start -1
// for the beginning of the macro), cut to 8 bits. Steps outside the macro's
// step count count nothing.
std::uint8_t CountInstructions(int start, int n, const model::Macro& macro);

// The same count without the 8-bit cut.
int countInstructionsExact(int start, int n, const model::Macro& macro);

// Checks that the macro can be compiled: at most 255 instructions, and
// counted repeats nested at most six deep (loop counters R8 down to R3; R2
// and R1 are the scratch registers of toggles and tests). Returns the error
// to show, or nothing when it fits. The macro editor's closing checks call it
// too.
std::optional<MessageError> checkMacroFits(const model::Macro& macro);

// checkMacroFits as the check the macro editor's closing and saving checks
// take (model/MacroEditList.h). Stateless: one object serves every thread.
class CompilerFitCheck final : public model::MacroFitCheck {
public:
    std::optional<MessageError> check(const model::Macro& macro) const override { return checkMacroFits(macro); }
};

// Compiles the macro. Throws the error of `checkMacroFits` before anything
// is emitted or resolved when the macro does not fit.
Bytes CompileMacro(const model::Macro& macro, IrCodeResolver& resolver);

// Length of a compiled block with `instructions` instructions.
constexpr std::size_t blockLength(int instructions) { return std::size_t(instructions) * 7 + 1; }

}  // namespace kv::compiler
