#include "BankMacros.h"

#include "compiler/DeviceImage.h"
#include "compiler/Instruction.h"
#include "compiler/MacroCompiler.h"

#include <algorithm>

namespace kv::compiler::detail {
namespace {

using model::MacroStep;

// Fixed instructions of a toggle, which is eight instructions long; these sit at offsets 0, 1, 3,
// 5, 6 and 7, and the two codes sit at 2 and 4. The branch at offset 1 lands on the second code at
// 4, and the one at 3 lands past it at 5. Register 2 is then inverted, masked to its low bit and
// written back.
constexpr Instruction kToggleRead = makeInstruction(kOpMem, 2, kMemRead16);
constexpr Instruction kToggleSkip = makeInstruction(kOpBne, 2, 2, 0);
constexpr Instruction kToggleOver = makeInstruction(kOpBra, 0, 1, 0);
constexpr Instruction kToggleNot = makeInstruction(kOpAlu, 2, kAluNot);
constexpr Instruction kToggleMask = makeInstruction(kOpAlu, 2, kAluAndImm, 1);
constexpr Instruction kToggleWrite = makeInstruction(kOpMem, 2, kMemWrite16);
// Clearing register 1, reading the pressed state into it and branching back two places to the
// clear form the wait-for-release sequence; the clear also opens status and button tests.
constexpr Instruction kClearTest = makeInstruction(kOpLoad, 1, 0);
constexpr Instruction kReadPressed = makeInstruction(kOpRds, 1, kSourceButton, 0, 1);
constexpr Instruction kWaitBack = makeInstruction(kOpBne, 1, 2, 1);
constexpr Instruction kTenth = makeInstruction(kOpDly, 0, 0, 1);
constexpr Instruction kBeep = makeInstruction(kOpSpfn, 0, kSpfnBeepIfEnabled);
constexpr Instruction kNop = makeInstruction(kOpNop);
constexpr Instruction kStop = makeInstruction(kOpStop);

// A counted repeat may keep its count in any register from 3 to 8.
constexpr int kFirstLoopRegister = 8;
constexpr int kLastLoopRegister = 3;

// True when each byte from index `from` to the end is zero; an index equal to the size gives true.
bool zeroFrom(const Instruction& ins, int from) {
    return std::all_of(ins.begin() + from, ins.end(), [](std::uint8_t b) { return b == 0; });
}

// At most as many values as data holds may be given; later bytes keep MacroStep's default.
MacroStep makeStep(std::uint32_t kind, std::initializer_list<std::uint8_t> data = {}) {
    MacroStep s;
    s.kind = kind;
    std::size_t k = 0;
    for (std::uint8_t b : data) s.data[k++] = b;
    return s;
}

// Matches the instructions of one block against the compiler's patterns.
class Reader {
public:
    // A backward BRA on register 0 at j with distance d lands on j - d, so j is recorded under j -
    // d. A distance of 0 lands on itself, and one reaching before the start is ignored. Because j
    // rises, each list stays in increasing order.
    Reader(const std::vector<Instruction>& code, const IsCode& isCode)
        : code_(code), isCode_(isCode), backTo_(code.size()) {
        for (int j = 0; j < int(code.size()); ++j) {
            const Instruction& i = code[std::size_t(j)];
            if (i[0] == kOpBra && i[1] == 0 && i[3] == 1 && zeroFrom(i, 4) && i[2] <= j)
                backTo_[std::size_t(j - i[2])].push_back(j);
        }
    }

    // Reads [from, to) as a list of steps; false when it cannot.
    bool list(int from, int to) {
        int p = from;
        while (p < to) {
            // Checking before each construct stops a list that has already overflowed; the test on
            // return still rejects a final count above capacity.
            if (steps_.size() > std::size_t(model::kMacroCapacity)) return false;
            const int next = one(p, to);
            // Matchers return -1 on failure, and a position not past p would never end the loop,
            // so both fail the list.
            if (next <= p) return false;
            p = next;
        }
        return steps_.size() <= std::size_t(model::kMacroCapacity);
    }

    // One instruction, one step: library steps for IR references, Direct
    // Command Entry for everything else.
    bool flat() {
        for (int p = 0; p < int(code_.size()); ++p) {
            // Each instruction adds exactly one step, so capacity is checked before adding it.
            if (steps_.size() >= std::size_t(model::kMacroCapacity)) return false;
            if (!libraryStep(p)) {
                // A code reference whose routing routingParameters rejects is neither a library
                // step nor allowed as a direct command, so the flat reading fails.
                if (refersToCode(p)) return false;
                direct(p);
            }
        }
        return true;
    }

    std::vector<MacroStep>& steps() { return steps_; }
    std::vector<CodeRef>& codes() { return codes_; }

private:
    const Instruction& at(int p) const { return code_[std::size_t(p)]; }
    bool is(int p, int to, const Instruction& want) const { return p < to && at(p) == want; }

    // A branch of opcode `op` on register `reg` at p, in direction `dir`,
    // with nothing else set; its distance, or -1.
    int branchAt(int p, int to, std::uint8_t op, std::uint8_t reg, Direction dir) const {
        if (p >= to) return -1;
        const Instruction& i = at(p);
        if (i[0] != op || i[1] != reg || i[3] != std::uint8_t(dir) || !zeroFrom(i, 4)) return -1;
        return i[2];
    }

    // Steps since `mark`, as a block count.
    std::uint8_t since(std::size_t mark) const { return std::uint8_t(steps_.size() - mark); }

    // Reads one construct at p, never past `to`, and appends its steps; returns the position after
    // it, or -1. Patterns are tried in a fixed order and the first match wins. An instruction
    // matching none becomes a library, delay, stop, internal or direct step.
    int one(int p, int to) {
        // A loop for ever opens at the first instruction of its body and
        // closes with a branch back to it; the outermost one reaches
        // furthest. The branch that closes a repeat until (not) pressed
        // also goes back to where that construct starts, and is its own.
        const int own = untilCloser(p, to);
        const std::vector<int>& back = backTo_[std::size_t(p)];
        // Only the first eligible closer is used. A closer at or past `to` belongs to an enclosing
        // construct, so the recursive list(p, j) below picks the next loop nested at the same
        // start.
        for (auto it = back.rbegin(); it != back.rend(); ++it) {
            const int j = *it;
            if (j >= to || j == own) continue;
            const std::size_t head = steps_.size();
            // data[0] of 4 marks this repeat; data[2] gets the body's step count once the body is
            // read.
            steps_.push_back(makeStep(model::kStepRepeat, {4, 0, 0}));
            if (!list(p, j)) return -1;
            steps_[head].data[2] = since(head + 1);
            // The closing branch itself yields no step.
            return j + 1;
        }
        if (int n = toggle(p, to); n > 0) return n;
        if (is(p, to, kClearTest) && is(p + 1, to, kReadPressed) && is(p + 2, to, kWaitBack)) {
            steps_.push_back(makeStep(model::kStepWaitRelease));
            return p + 3;
        }
        if (int n = statusTest(p, to); n > 0) return n;
        if (int n = buttonTest(p, to); n > 0) return n;
        if (int n = countedRepeat(p, to); n > 0) return n;
        // Tried only after the other patterns fail at p.
        if (own >= 0) return untilRepeat(p, to, own);
        if (libraryStep(p)) return p + 1;
        const Instruction& i = at(p);
        // A delay on register 0 keeps its two time bytes.
        if (i[0] == kOpDly && i[1] == 0 && zeroFrom(i, 4)) {
            steps_.push_back(makeStep(model::kStepDelay, {i[2], i[3]}));
        } else if (i == kStop) {
            steps_.push_back(makeStep(model::kStepStop));
        } else if (i[0] == kOpSpfn && i[1] == 0 && i[2] == kSpfnInternalCommand && i[6] == 0) {
            // The unit shares a byte with the command; unit 7 is what "this
            // unit" (255) leaves in its three bits.
            const std::uint8_t unit = std::uint8_t(i[4] >> 5);
            // For example, i[4] = 0xE5 gives command 5 and unit 7, stored as kThisUnit; 0x45 gives
            // command 5 and unit 2.
            steps_.push_back(makeStep(model::kStepInternal,
                                      {std::uint8_t(i[4] & 0x1F), unit == 7 ? model::kThisUnit : unit, i[3], i[5]}));
        } else {
            // A code reference that libraryStep turned down fails the read rather than passing as
            // raw bytes.
            if (refersToCode(p)) return -1;
            direct(p);
        }
        return p + 1;
    }

    void direct(int p) {
        const Instruction& i = at(p);
        // All seven instruction bytes are copied as they stand.
        steps_.push_back(makeStep(model::kStepDirect, {i[0], i[1], i[2], i[3], i[4], i[5], i[6]}));
    }

    // An EXC of an IR code by address that names a code of the image.
    bool refersToCode(int p) const {
        const Instruction& i = at(p);
        // Bit 7 of the sub-function byte is masked off before comparing.
        const std::uint8_t sub = i[3] & 0x7F;
        if (i[0] != kOpExc || i[1] != 0 || (sub != kExcIrAddress && sub != kExcIrRepeatAddress)) return false;
        // Only banks 0 to 2 and addresses from kBankAddressBase up are offered to isCode_.
        if (i[6] > 2 || getBE16(&i[4]) < kBankAddressBase) return false;
        return isCode_(CodeRef{i[6], getBE16(&i[4])});
    }

    // Needs both an image code and a routing byte that routingParameters accepts. The step gets a
    // fresh empty CodeObject, and its reference goes to codes_ at the same time. This keeps codes_
    // aligned one to one with the library steps in steps_, which rollback relies on.
    bool libraryStep(int p) {
        if (!refersToCode(p)) return false;
        const Instruction& i = at(p);
        const auto params = routingParameters(i[2]);
        if (!params) return false;
        MacroStep s = makeStep(model::kStepLibrary);
        s.data[model::kLibraryRepeatFlagByte] = (i[3] & 0x7F) == kExcIrRepeatAddress ? 1 : 0;
        s.data[model::kLibraryOutputByte] = params->first;
        s.data[model::kLibraryTargetByte] = params->second;
        s.code = std::make_unique<model::CodeObject>();
        steps_.push_back(std::move(s));
        codes_.push_back(CodeRef{i[6], getBE16(&i[4])});
        return true;
    }

    int toggle(int p, int to) {
        if (!is(p, to, kToggleRead) || !is(p + 1, to, kToggleSkip) || !is(p + 3, to, kToggleOver) ||
            !is(p + 5, to, kToggleNot) || !is(p + 6, to, kToggleMask) || !is(p + 7, to, kToggleWrite))
            return -1;
        // The codes of a toggle never carry the no-delay flag.
        if ((at(p + 2)[3] & kExcNoDelay) || (at(p + 4)[3] & kExcNoDelay)) return -1;
        // The toggle step goes first, then its two library steps; if either code fails, the toggle
        // step and any library step already added are removed.
        const std::size_t head = steps_.size();
        steps_.push_back(makeStep(model::kStepToggle, {2}));
        if (!libraryStep(p + 2) || !libraryStep(p + 4)) {
            rollback(head);
            return -1;
        }
        return p + 8;
    }

    // The then part [thenFrom, bra) and the else part after the branch at
    // `bra` that jumps over it; returns the end, or -1.
    int thenElse(std::size_t head, int thenFrom, int bra, int to, std::uint8_t& thenSteps, std::uint8_t& allSteps) {
        // A forward branch lands at its position plus one plus its distance. The test's branch
        // lands just after `bra`, and the branch at `bra` lands at bra + 1 + over, the end; an
        // over of 0 gives an empty else part. Counts start after the test step: 2 then steps and 3
        // else steps give thenSteps 2, allSteps 5.
        if (bra < thenFrom || bra >= to) return -1;
        const int over = branchAt(bra, to, kOpBra, 0, Direction::Forward);
        if (over < 0 || bra + 1 + over > to) return -1;
        const std::size_t mark = head + 1;
        if (!list(thenFrom, bra)) return -1;
        thenSteps = since(mark);
        if (!list(bra + 1, bra + 1 + over)) return -1;
        allSteps = since(mark);
        return bra + 1 + over;
    }

    void rollback(std::size_t head) {
        // Each library step popped also drops the last code reference, which is its own while the
        // two vectors stay aligned.
        while (steps_.size() > head) {
            if (steps_.back().kind == model::kStepLibrary) codes_.pop_back();
            steps_.pop_back();
        }
    }

    int statusTest(int p, int to) {
        if (!is(p, to, kClearTest) || p + 1 >= to) return -1;
        const Instruction& rds = at(p + 1);
        // Bytes 3 and 4 of the read go into the step; bytes 5 and 6 must be zero.
        if (rds[0] != kOpRds || rds[1] != 1 || rds[2] != kSourceStatus || !zeroFrom(rds, 5)) return -1;
        const int d = branchAt(p + 2, to, kOpBeq, 1, Direction::Forward);
        // With d of 1 the then part is empty and the branch over the else part sits at p + 3.
        if (d < 1) return -1;
        const std::size_t head = steps_.size();
        // data[3] and data[4] are filled once the branches are read; data[2] stays 0.
        steps_.push_back(makeStep(model::kStepStatusTest, {rds[3], rds[4], 0}));
        std::uint8_t thenSteps = 0, all = 0;
        const int end = thenElse(head, p + 3, p + 2 + d, to, thenSteps, all);
        if (end < 0) {
            rollback(head);
            return -1;
        }
        steps_[head].data[3] = all;
        steps_[head].data[4] = thenSteps;
        return end;
    }

    int buttonTest(int p, int to) {
        // Seven instructions from p must fit before `to`. The time is one decimal digit each in
        // bytes 5 and 6, seconds then tenths.
        if (!is(p, to, kClearTest) || p + 6 >= to) return -1;
        const Instruction& first = at(p + 1);
        if (first[0] != kOpRdst || first[1] != 1 || first[2] != kSourceButton || first[3] != 0 || first[4] != 1 ||
            first[5] > 9 || first[6] > 9)
            return -1;
        std::uint8_t variant = 0, secs = first[5], tenths = first[6];
        int d = branchAt(p + 2, to, kOpBeq, 1, Direction::Forward);
        // In both variants d of at least 5 keeps the branch at p + 2 + d no earlier than p + 7,
        // where the then part starts. Variant 1 pads with four NOPs.
        if (d >= 5 && is(p + 3, to, kNop) && is(p + 4, to, kNop) && is(p + 5, to, kNop) && is(p + 6, to, kNop)) {
            variant = 1;
        } else {
            d = branchAt(p + 2, to, kOpBne, 1, Direction::Forward);
            const Instruction again = makeInstruction(kOpRdst, 1, kSourceButton, 0, 0, first[5], first[6]);
            // Variant 2 has a tenth delay, a second read with byte 4 zero and the same time, a
            // second branch whose distance d - 3 lands where the first one does, and a beep.
            if (d < 5 || !is(p + 3, to, kTenth) || !is(p + 4, to, again) ||
                branchAt(p + 5, to, kOpBne, 1, Direction::Forward) != d - 3 || !is(p + 6, to, kBeep))
                return -1;
            // The double-press window is two thirds of the stored time: the
            // shortest stored time that gives this window.
            variant = 2;
            const int window = first[5] * 10 + first[6];
            // For example, a window of 1.2 s gives 12 and stored 18, so 1.8 s; a window of 1.3 s
            // gives (39 + 1) / 2 = 20, so 2.0 s.
            const int stored = (3 * window + 1) / 2;
            secs = std::uint8_t(stored / 10);
            tenths = std::uint8_t(stored % 10);
        }
        const std::size_t head = steps_.size();
        // data[1] and data[2] receive the all and then counts once the branches are read.
        steps_.push_back(makeStep(model::kStepButtonTest, {variant, 0, 0, secs, tenths}));
        std::uint8_t thenSteps = 0, all = 0;
        const int end = thenElse(head, p + 7, p + 2 + d, to, thenSteps, all);
        if (end < 0) {
            rollback(head);
            return -1;
        }
        steps_[head].data[1] = all;
        steps_[head].data[2] = thenSteps;
        return end;
    }

    int countedRepeat(int p, int to) {
        const Instruction& load = at(p);
        // The count is load[2]; bytes 3 onward must be zero.
        if (load[0] != kOpLoad || load[1] < kLastLoopRegister || load[1] > kFirstLoopRegister || !zeroFrom(load, 3))
            return -1;
        const Instruction sub = makeInstruction(kOpAlu, load[1], kAluSubImm, 1);
        // Takes the nearest decrement of the same register followed by a backward branch on it
        // whose distance j - p lands on p + 1, the body start. For example, a load at 10 and a
        // decrement at 14 need a branch at 15 with distance 4.
        for (int j = p + 1; j + 1 < to; ++j) {
            if (at(j) != sub || branchAt(j + 1, to, kOpBne, load[1], Direction::Backward) != j - p) continue;
            const std::size_t head = steps_.size();
            steps_.push_back(makeStep(model::kStepRepeat, {3, load[2], 0}));
            if (!list(p + 1, j)) {
                rollback(head);
                return -1;
            }
            steps_[head].data[2] = since(head + 1);
            // Skips the decrement and the branch.
            return j + 2;
        }
        return -1;
    }

    // Where the closing branch of a repeat until (not) pressed that starts
    // at p sits, or -1.
    int untilCloser(int p, int to) const {
        const Instruction& rds = at(p);
        // Byte 4 must be 0 or 1; untilRepeat turns 1 into data[0] of 1 and 0 into 2.
        if (rds[0] != kOpRds || rds[1] != 1 || rds[2] != kSourceButton || rds[3] != 0 || rds[4] > 1 ||
            !zeroFrom(rds, 5))
            return -1;
        const int d = branchAt(p + 1, to, kOpBeq, 1, Direction::Forward);
        if (d < 1) return -1;
        const int bra = p + 1 + d;
        // The closer must be a backward plain branch at p + 1 + d whose distance d + 1 lands back
        // on p, the read itself.
        return branchAt(bra, to, kOpBra, 0, Direction::Backward) == d + 1 ? bra : -1;
    }

    int untilRepeat(int p, int /*to*/, int bra) {
        const std::size_t head = steps_.size();
        steps_.push_back(makeStep(model::kStepRepeat, {std::uint8_t(at(p)[4] == 1 ? 1 : 2), 0, 0}));
        // The body runs from after the test branch up to the closer; neither the read, the test
        // branch nor the closer becomes a step.
        if (!list(p + 2, bra)) {
            rollback(head);
            return -1;
        }
        steps_[head].data[2] = since(head + 1);
        return bra + 1;
    }

    // Held by reference, so the instructions and the callback must outlive the Reader.
    const std::vector<Instruction>& code_;
    const IsCode& isCode_;
    // Positions of the plain backward branches that land on each position,
    // in increasing order: the closers of loops for ever.
    std::vector<std::vector<int>> backTo_;
    // May grow past capacity during a read; list and accept reject that.
    std::vector<MacroStep> steps_;
    std::vector<CodeRef> codes_;
};

// Numbers the library steps in the order the compiler resolves them, which
// is their step order.
class InOrder : public IrCodeResolver {
public:
    // Hands out 0, 1, 2 and so on per call, so each library code's placeholder in the compiled
    // bytes is its position in codes.
    std::uint16_t resolve(const model::CodeObject&) override { return next_++; }

private:
    std::uint16_t next_ = 0;
};

// Whether the steps compile to `block` once their codes are linked to the
// references found.
bool reproduces(const model::Macro& macro, const std::vector<CodeRef>& codes, ByteSpan block) {
    Bytes again;
    try {
        InOrder order;
        // A macro the compiler rejects with MessageError does not reproduce.
        again = CompileMacro(macro, order);
    } catch (const MessageError&) {
        return false;
    }
    // Sizes must match first, since the bytewise compare reads block only as far as again.
    if (again.size() != block.size()) return false;
    // Instructions start after the leading count byte. Each EXC of an IR code by address gets the
    // address from codes in bytes 4 and 5 in place of its index, and the bank in byte 6. Indices
    // past codes are left as they are.
    for (std::size_t k = 0; k + 1 < again.size(); k += kInstructionSize) {
        std::uint8_t* ins = &again[1 + k];
        const std::uint8_t sub = ins[3] & 0x7F;
        if (ins[0] != kOpExc || (sub != kExcIrAddress && sub != kExcIrRepeatAddress)) continue;
        const std::size_t index = getBE16(&ins[4]);
        if (index >= codes.size()) continue;
        putBE16(&ins[4], codes[index].address);
        ins[6] = codes[index].bankCode;
    }
    return std::equal(again.begin(), again.end(), block.begin());
}

// Moves the reader's steps and references into the result, so the reader is spent afterwards; the
// result is kept only when it recompiles to block.
std::optional<DecodedMacro> accept(Reader& reader, ByteSpan block, bool flat) {
    DecodedMacro out;
    out.asCommandBytes = flat;
    auto& steps = reader.steps();
    if (steps.size() > std::size_t(model::kMacroCapacity)) return std::nullopt;
    for (std::size_t k = 0; k < steps.size(); ++k) out.macro.steps[k] = std::move(steps[k]);
    out.macro.count = int(steps.size());
    out.codes = std::move(reader.codes());
    if (!reproduces(out.macro, out.codes, block)) return std::nullopt;
    return out;
}

}  // namespace

// The low nibble picks the output: 0, 2 and 3 give 0, 1 and 2, and any other fails. A high nibble
// of 0 gives target 0; otherwise one less than it has its four bits reversed and one added. For
// example, 0x22 gives output 1 and target 9 (0001 reversed to 1000); 0x10 gives output 0 and
// target 1.
std::optional<std::pair<std::uint8_t, std::uint8_t>> routingParameters(std::uint8_t routing) {
    const std::uint8_t low = routing & 0x0F;
    if (low != 0 && low != 2 && low != 3) return std::nullopt;
    const std::uint8_t output = low == 2 ? 1 : low == 3 ? 2 : 0;
    const unsigned high = routing >> 4;
    if (high == 0) return std::make_pair(output, std::uint8_t(0));
    const unsigned x = (high - 1u) & 0x0F;
    const unsigned reversed = ((x & 1) << 3) | ((x & 2) << 1) | ((x & 4) >> 1) | ((x & 8) >> 3);
    return std::make_pair(output, std::uint8_t(reversed + 1));
}

std::optional<DecodedMacro> decompileBlock(ByteSpan block, const IsCode& isCode) {
    // block[0] is the instruction count, and the size must equal its blockLength; instructions
    // follow from byte 1.
    if (block.empty() || block.size() != blockLength(block[0])) return std::nullopt;
    std::vector<Instruction> code(block[0]);
    for (std::size_t k = 0; k < code.size(); ++k)
        std::copy_n(block.begin() + 1 + std::ptrdiff_t(k) * kInstructionSize, kInstructionSize, code[k].begin());
    {
        // Scoped so the first reader, emptied by accept, is gone; the flat reading, marked as
        // command bytes, starts from a new one and runs only if this one fails.
        Reader reader(code, isCode);
        if (reader.list(0, int(code.size())))
            if (auto out = accept(reader, block, false)) return out;
    }
    Reader reader(code, isCode);
    if (!reader.flat()) return std::nullopt;
    return accept(reader, block, true);
}

}  // namespace kv::compiler::detail
