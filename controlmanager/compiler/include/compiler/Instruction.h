// The controller's instruction set.
//
// The controller runs a small register machine. Every instruction is exactly
// seven bytes: byte 0 is the opcode, bytes 1 to 6 (b1..b6) the operands, all
// unsigned, 16-bit operands big-endian. Operand bytes an instruction does not
// name are 0. A compiled macro block is a count byte N (at most 255) followed
// by N instructions, 7*N + 1 bytes in all.
//
// Registers R0..R8 hold one byte each. The compiler keeps R1 as the scratch
// register of button and status tests, R2 as the scratch register of toggles
// and R8 downward as the counters of nested counted repeats; R0 is never used.
//
// Branches (BRA, BEQ, BNE) carry a distance in b2 and a direction in b3
// (0 forward, 1 backward). Positions count from 0 at the first instruction
// after the count byte; a branch at position p goes forward to p + d + 1 and
// backward to p - d. BEQ branches when its register is 0, BNE when it is not.
//
// Threads: the functions keep no state of their own; they may be called from
// any thread at once, each call on its own data.
#pragma once

#include <array>
#include <cstdint>

namespace kv::compiler {

inline constexpr int kInstructionSize = 7;
inline constexpr int kMaxInstructions = 255;

enum Opcode : std::uint8_t {
    kOpExc = 1,    // execute an IR code or a macro (sub-kind in b3 bits 0-6)
    kOpDly = 2,    // b2 whole seconds, b3 tenths
    kOpLoad = 3,   // b1 = register, b2 = immediate
    kOpRds = 4,    // read state: b1 reg, b2 source, b3 item, b4 wanted state / zone
    kOpRdst = 5,   // as RDS, held for the window b5.b6 seconds
    kOpBra = 7,
    kOpBeq = 8,
    kOpBne = 9,
    kOpSpfn = 10,  // special function b2, argument b3 (b4, b5 for function 11)
    kOpChpg = 11,
    kOpAlu = 12,   // b1 destination, b2 operation, b3 source register or immediate
    kOpMem = 13,   // b1 reg, b2 operation, b3 space, b4 8-bit / b5:b6 16-bit address
    kOpStop = 14,
    kOpNop = 255,
};

// EXC sub-kinds (b3 bits 0-6); bit 7 of b3 is the no-delay flag.
enum ExcKind : std::uint8_t {
    kExcIrTriple = 0,
    kExcIrAddress = 2,
    kExcIrRepeatTriple = 3,
    kExcIrRepeatAddress = 4,
    kExcMacroTriple = 5,
    kExcMacroAddress = 6,
};
inline constexpr std::uint8_t kExcNoDelay = 0x80;

// RDS / RDST sources (b2).
inline constexpr std::uint8_t kSourceButton = 1;
inline constexpr std::uint8_t kSourceStatus = 2;

// Special function numbers (SPFN b2) the compiler emits.
inline constexpr std::uint8_t kSpfnBeepIfEnabled = 6;
inline constexpr std::uint8_t kSpfnInternalCommand = 11;

// ALU operations (b2).
enum AluOp : std::uint8_t {
    kAluAddReg = 1, kAluAddImm, kAluSubReg, kAluSubImm, kAluAndReg, kAluAndImm,
    kAluOrReg, kAluOrImm, kAluNot, kAluCopy,
};

// Memory operations (b2).
enum MemOp : std::uint8_t { kMemWrite8 = 1, kMemRead8, kMemWrite16, kMemRead16 };

using Instruction = std::array<std::uint8_t, kInstructionSize>;

constexpr Instruction makeInstruction(std::uint8_t op, std::uint8_t b1 = 0, std::uint8_t b2 = 0,
                                      std::uint8_t b3 = 0, std::uint8_t b4 = 0, std::uint8_t b5 = 0,
                                      std::uint8_t b6 = 0) {
    return Instruction{op, b1, b2, b3, b4, b5, b6};
}

enum class Direction : std::uint8_t { Forward = 0, Backward = 1 };

constexpr Instruction branch(std::uint8_t op, std::uint8_t reg, std::uint8_t distance, Direction dir) {
    return makeInstruction(op, op == kOpBra ? 0 : reg, distance, static_cast<std::uint8_t>(dir));
}

constexpr bool isBranch(std::uint8_t op) { return op == kOpBra || op == kOpBeq || op == kOpBne; }

// Target position of the branch `ins` at position `pos` (may lie outside the
// block for hand-written instructions).
constexpr int branchTarget(const Instruction& ins, int pos) {
    return ins[3] == 0 ? pos + ins[2] + 1 : pos - ins[2];
}

}  // namespace kv::compiler
