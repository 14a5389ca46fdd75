/*
 * Compiles a macro's steps into one block of fixed-size controller instructions, led by an
 * instruction count. planMacro first walks the steps to clip each block to the one around it, pair
 * toggles with their code steps, assign loop counter registers and count instructions.
 * checkMacroFits and CompileMacro use that plan to refuse macros that are too long or that nest
 * too many counted loops. The Emitter then writes each step, holding back the closing instructions
 * of blocks as pending code that is flushed after the block's last step. Branch distances come
 * from stepSize through countInstructionsExact, so each step must emit exactly its counted size,
 * with NOPs making up any shortfall.
 */
#include "compiler/MacroCompiler.h"

#include "compiler/Instruction.h"
#include "compiler/Messages.h"

#include <list>
#include <stdexcept>
#include <vector>

namespace kv::compiler {
namespace {

using model::Macro;
using model::MacroStep;

// Loop counters run from R8 down to R3.
constexpr int kFirstLoopRegister = 8;
// Six counted loops can nest, using R8 down to R3; R1 and R2 are kept as scratch registers.
constexpr int kLastLoopRegister = 3;
// R1 takes each button or status read and is reused by every test; R2 holds a toggle's state.
constexpr int kScratchTest = 1;
constexpr int kScratchToggle = 2;

enum RepeatMode : std::uint8_t { kUntilReleased = 1, kUntilPressed = 2, kCounted = 3, kForever = 4 };
enum ButtonTest : std::uint8_t { kPressAndHold = 1, kDoublePress = 2 };

// A negative count gives 0, and a count past kMacroCapacity is cut to it.
int usedSteps(const Macro& m) {
    if (m.count < 0) return 0;
    return m.count < model::kMacroCapacity ? m.count : model::kMacroCapacity;
}

// Instructions a step compiles to, pending ones included. A toggle counts
// its own six; its two code steps count one each as library steps.
int stepSize(const MacroStep& s) {
    // Example: a status test emits LOAD, RDS and BEQ at once and a pending BRA later, 4 in all; a
    // counted repeat is a LOAD plus the SUB and BNE that close its body. A step that emits less,
    // such as a repeat with an unknown mode, is padded with NOPs up to this size.
    switch (s.kind) {
    case model::kStepWaitRelease: return 3;
    case model::kStepButtonTest: return 8;
    case model::kStepToggle: return 6;
    // A forever repeat adds only its closing BRA.
    case model::kStepRepeat: return s.data[0] == kForever ? 1 : 3;
    case model::kStepStatusTest: return 4;
    default: return 1;
    }
}

bool isCodeStep(const MacroStep& s) { return s.kind == model::kStepLibrary && s.code != nullptr; }

// How one step is laid out once block extents are cut to fit.
struct StepPlan {
    int whole = 0;          // steps in the whole construct (repeat body, test, button test)
    int split = 0;          // steps before the "else" part
    bool opensBlock = false;
    bool toggle = false;    // a toggle with its two code steps in place
    int loopRegister = 0;   // counted repeats: the counter register
};

struct MacroPlan {
    int steps = 0;
    int instructions = 0;
    int deepestLoops = 0;
    std::vector<StepPlan> plan;
};

// Walks the macro once, cutting every block to fit inside the macro and its
// enclosing block, and allocating loop registers as the emitter will.
MacroPlan planMacro(const Macro& m) {
    MacroPlan out;
    out.steps = usedSteps(m);
    out.plan.resize(std::size_t(out.steps));
    // The total counts every used step at its stepSize, including steps the plan finds unusable,
    // because the emitter pads those with NOPs.
    out.instructions = countInstructionsExact(-1, out.steps, m);

    // end is the last step inside the block; counted repeats are marked so that their loop depth
    // is released when the block closes.
    struct Open {
        int end;
        bool countedLoop;
    };
    std::vector<Open> open;
    int loops = 0;
    for (int i = 0; i < out.steps; ++i) {
        // Blocks whose last step lies behind i are closed, innermost first.
        while (!open.empty() && open.back().end < i) {
            if (open.back().countedLoop) --loops;
            open.pop_back();
        }
        // room is how many later steps still fit in the innermost open block, or in the macro.
        // Example: in a 5-step macro, a repeat at step 3 asking for 4 body steps gets room 1, so
        // whole becomes 1.
        const int limit = open.empty() ? out.steps - 1 : open.back().end;
        const int room = limit - i;
        const MacroStep& s = m.steps[std::size_t(i)];
        StepPlan& p = out.plan[std::size_t(i)];
        switch (s.kind) {
        case model::kStepRepeat: {
            const std::uint8_t mode = s.data[0];
            // A repeat with an unknown mode opens no block, and the emitter writes nothing for it.
            if (mode < kUntilReleased || mode > kForever) break;
            p.opensBlock = true;
            p.whole = std::min<int>(s.data[2], room);
            const bool counted = mode == kCounted;
            if (counted) {
                ++loops;
                if (loops > out.deepestLoops) out.deepestLoops = loops;
                // Depth 1 takes R8, depth 2 takes R7, and so on, which matches how the Emitter's
                // loopCounter_ moves.
                p.loopRegister = kFirstLoopRegister - (loops - 1);
            }
            open.push_back({i + p.whole, counted});
            break;
        }
        case model::kStepStatusTest:
            p.opensBlock = true;
            p.whole = std::min<int>(s.data[3], room);
            p.split = std::min<int>(s.data[4], p.whole);
            open.push_back({i + p.whole, false});
            // The then-part's end is pushed last, so it closes first, and blocks inside the
            // then-part cannot run past the split.
            open.push_back({i + p.split, false});
            break;
        case model::kStepButtonTest:
            if (s.data[0] != kPressAndHold && s.data[0] != kDoublePress) break;
            p.opensBlock = true;
            p.whole = std::min<int>(s.data[1], room);
            p.split = std::min<int>(s.data[2], p.whole);
            open.push_back({i + p.whole, false});
            open.push_back({i + p.split, false});
            break;
        case model::kStepToggle:
            // Its two code steps must follow inside the same block.
            p.toggle = room >= 2 && isCodeStep(m.steps[std::size_t(i + 1)]) &&
                       isCodeStep(m.steps[std::size_t(i + 2)]);
            // The two code steps are consumed here and get no plan of their own.
            if (p.toggle) i += 2;
            break;
        default:
            break;
        }
    }
    return out;
}

// Only the low 8 bits of a distance are kept.
std::uint8_t distance(int n) { return static_cast<std::uint8_t>(n); }

class Emitter {
public:
    Emitter(const Macro& m, const MacroPlan& plan, IrCodeResolver& resolver)
        : m_(m), plan_(plan), resolver_(resolver) {
        code_.reserve(std::size_t(plan.instructions));
    }

    Bytes run() {
        int i = 0;
        while (i < plan_.steps) {
            const std::size_t before = code_.size();
            // pendingMade_ counts the instructions this step queued for later; they belong to its
            // size even though they are emitted after its block.
            pendingMade_ = 0;
            const int last = emitStep(i);
            // expected sums the sizes of every step consumed; for a toggle this covers the toggle
            // and its two code steps, 8 in all.
            int expected = 0;
            for (int j = i; j <= last; ++j) expected += stepSize(m_.steps[std::size_t(j)]);
            // Steps that emit less than their count are filled with NOPs so
            // that the distances counted over them stay true.
            while (int(code_.size() - before) + pendingMade_ < expected) code_.push_back(makeInstruction(kOpNop));
            // Closers due at the last consumed step go out right after it, before the next step
            // starts.
            flushPending(last);
            i = last + 1;
        }
        // Anything still pending is emitted at the end of the block.
        flushPending(plan_.steps);
        // A mismatch would leave branch distances and the count byte wrong, so compiling stops.
        if (int(code_.size()) != plan_.instructions)
            throw std::logic_error("macro compiler emitted a different number of instructions than it counted");
        Bytes block(blockLength(plan_.instructions), 0);
        block[0] = static_cast<std::uint8_t>(plan_.instructions);
        for (std::size_t k = 0; k < code_.size(); ++k)
            std::copy(code_[k].begin(), code_[k].end(), block.begin() + 1 + std::ptrdiff_t(k) * kInstructionSize);
        return block;
    }

private:
    struct Pending {
        int afterStep;
        std::vector<Instruction> code;
        bool freesRegister;
    };

    int count(int start, int n) const { return countInstructionsExact(start, n, m_); }

    // New entries go to the front, so a block opened later, which is the inner one, is flushed
    // ahead of outer ones due at the same step.
    void addPending(int afterStep, std::vector<Instruction> code, bool freesRegister = false) {
        pendingMade_ += int(code.size());
        pending_.push_front({afterStep, std::move(code), freesRegister});
    }

    // Emits every pending instruction due after step `step` (newest first,
    // so inner blocks close before outer ones).
    void flushPending(int step) {
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->afterStep <= step) {
                code_.insert(code_.end(), it->code.begin(), it->code.end());
                // Closing a counted loop gives its register back.
                if (it->freesRegister) ++loopCounter_;
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
    }

    Instruction exc(const MacroStep& s, bool repeated, bool noDelay) {
        // The code's table index goes big-endian into bytes 4-5, with 0 in byte 6; link later
        // replaces both with the placed address and bank code.
        const std::uint16_t index = resolver_.resolve(*s.code);
        std::uint8_t sub = repeated ? kExcIrRepeatAddress : kExcIrAddress;
        if (noDelay) sub |= kExcNoDelay;
        return makeInstruction(kOpExc, 0, routingByte(s.data[model::kLibraryOutputByte], s.data[model::kLibraryTargetByte]),
                               sub, std::uint8_t(index >> 8), std::uint8_t(index), 0);
    }

    Instruction toggleExc(const MacroStep& s) { return exc(s, s.data[model::kLibraryRepeatFlagByte] != 0, false); }

    void emit(const Instruction& ins) { code_.push_back(ins); }

    // Emits step i (and, for a toggle, its two code steps); returns the index
    // of the last step it consumed.
    int emitStep(int i) {
        const MacroStep& s = m_.steps[std::size_t(i)];
        const StepPlan& p = plan_.plan[std::size_t(i)];
        const auto& d = s.data;
        switch (s.kind) {
        case model::kStepLibrary:
            if (s.code) {
                // In a one-step macro the code is always sent as repeated with no delay; a code
                // followed by a stop step is sent with no delay.
                const bool single = plan_.steps == 1;
                const bool nextStops = i + 1 < plan_.steps && m_.steps[std::size_t(i + 1)].kind == model::kStepStop;
                emit(exc(s, single || d[model::kLibraryRepeatFlagByte] != 0, single || nextStops));
            }
            return i;
        case model::kStepWaitRelease:
            // R1 is cleared and the button is read into it; the BNE goes back 2 instructions, to
            // the LOAD, so the step waits out the press.
            emit(makeInstruction(kOpLoad, kScratchTest, 0));
            emit(makeInstruction(kOpRds, kScratchTest, kSourceButton, 0, 1));
            emit(branch(kOpBne, kScratchTest, 2, Direction::Backward));
            return i;
        case model::kStepDelay:
            emit(makeInstruction(kOpDly, 0, d[0], d[1]));
            return i;
        case model::kStepButtonTest:
            if (p.opensBlock) emitButtonTest(i, s, p);
            return i;
        case model::kStepDirect:
            // A direct step is copied byte for byte, with no check on its fields.
            emit(makeInstruction(d[0], d[1], d[2], d[3], d[4], d[5], d[6]));
            return i;
        case model::kStepToggle:
            if (!p.toggle) return i;
            // R2 is read from and later written back to the same location. When the BNE is not
            // taken, the first code is sent and the BRA skips the second; otherwise the BNE skips
            // the first code and its BRA. NOT and then AND 1 turn a state of 0 into 1 and 1 into 0
            // before the store, so the next run takes the other branch.
            emit(makeInstruction(kOpMem, kScratchToggle, kMemRead16, 0, 0, 0, 0));
            emit(branch(kOpBne, kScratchToggle, 2, Direction::Forward));
            // The codes of a toggle keep their own repeat flag; the one-step
            // rule and the no-delay flag do not apply to them.
            emit(toggleExc(m_.steps[std::size_t(i + 1)]));
            emit(branch(kOpBra, 0, 1, Direction::Forward));
            emit(toggleExc(m_.steps[std::size_t(i + 2)]));
            emit(makeInstruction(kOpAlu, kScratchToggle, kAluNot, 0));
            emit(makeInstruction(kOpAlu, kScratchToggle, kAluAndImm, 1));
            emit(makeInstruction(kOpMem, kScratchToggle, kMemWrite16, 0, 0, 0, 0));
            return i + 2;
        case model::kStepStop:
            emit(makeInstruction(kOpStop));
            return i;
        case model::kStepRepeat:
            if (p.opensBlock) emitRepeat(i, s, p);
            return i;
        case model::kStepStatusTest: {
            emit(makeInstruction(kOpLoad, kScratchTest, 0));
            emit(makeInstruction(kOpRds, kScratchTest, kSourceStatus, d[0], d[1]));
            // The BEQ skips the then-part and the pending BRA, landing on the else part; the BRA
            // queued for the split's end jumps over the else part. count(i, k) counts the k steps
            // after i.
            emit(branch(kOpBeq, kScratchTest, distance(count(i, p.split) + 1), Direction::Forward));
            addPending(i + p.split,
                       {branch(kOpBra, 0, distance(count(i + p.split, p.whole - p.split)), Direction::Forward)});
            return i;
        }
        case model::kStepInternal:
            // Byte 4 packs the low five bits of data[0] with data[1] shifted left by five; for
            // example 3 and 2 give 0x43.
            emit(makeInstruction(kOpSpfn, 0, kSpfnInternalCommand, d[2],
                                 std::uint8_t((d[0] & 0x1F) | (d[1] << 5)), d[3]));
            return i;
        default:
            return i;
        }
    }

    void emitButtonTest(int i, const MacroStep& s, const StepPlan& p) {
        const int thenPart = count(i, p.split);
        if (s.data[0] == kPressAndHold) {
            emit(makeInstruction(kOpLoad, kScratchTest, 0));
            emit(makeInstruction(kOpRdst, kScratchTest, kSourceButton, 0, 1, s.data[3], s.data[4]));
            // The BEQ skips the four NOPs, the then-part and the closing BRA; the NOPs make
            // press-and-hold take the same 8 instructions as double press.
            emit(branch(kOpBeq, kScratchTest, distance(thenPart + 5), Direction::Forward));
            for (int k = 0; k < 4; ++k) emit(makeInstruction(kOpNop));
        } else {
            // The double-press window is two thirds of the stored time.
            int tenths = s.data[3] * 10 + s.data[4];
            // A stored 0.1 s is raised to 0.2 s, which keeps the window from dropping to zero.
            // Example: 1.5 s is 15 tenths, so the window is 10 and both reads wait 1.0 s.
            if (tenths == 1) tenths = 2;
            const int window = (2 * tenths) / 3;
            const auto secs = std::uint8_t(window / 10), rest = std::uint8_t(window % 10);
            emit(makeInstruction(kOpLoad, kScratchTest, 0));
            emit(makeInstruction(kOpRdst, kScratchTest, kSourceButton, 0, 1, secs, rest));
            // This BNE skips the DLY, RDST, BNE and SPFN that follow, the then-part and the BRA,
            // hence thenPart + 5; the second BNE skips the SPFN, the then-part and the BRA, hence
            // thenPart + 2.
            emit(branch(kOpBne, kScratchTest, distance(thenPart + 5), Direction::Forward));
            emit(makeInstruction(kOpDly, 0, 0, 1));
            emit(makeInstruction(kOpRdst, kScratchTest, kSourceButton, 0, 0, secs, rest));
            emit(branch(kOpBne, kScratchTest, distance(thenPart + 2), Direction::Forward));
            emit(makeInstruction(kOpSpfn, 0, kSpfnBeepIfEnabled));
        }
        // The BRA queued for the split's end jumps over the else part.
        addPending(i + p.split, {branch(kOpBra, 0, distance(count(i + p.split, p.whole - p.split)), Direction::Forward)});
    }

    void emitRepeat(int i, const MacroStep& s, const StepPlan& p) {
        const int body = count(i, p.whole);
        switch (s.data[0]) {
        case kCounted: {
            const auto reg = std::uint8_t(loopCounter_);
            // The live counter must equal the register the plan chose; otherwise the plan and the
            // emitter disagree and compiling stops.
            if (loopCounter_ != p.loopRegister)
                throw std::logic_error("macro compiler loop register out of step with its plan");
            emit(makeInstruction(kOpLoad, reg, s.data[1]));
            // The SUB and BNE close the body. The BNE's distance, body + 1, goes back over the
            // body and the SUB to the first body instruction, and the register is released when
            // they are flushed.
            addPending(i + p.whole,
                       {makeInstruction(kOpAlu, reg, kAluSubImm, 1),
                        branch(kOpBne, reg, distance(body + 1), Direction::Backward)},
                       true);
            // A counted loop nested inside this one takes the next lower register.
            --loopCounter_;
            break;
        }
        case kUntilReleased:
        case kUntilPressed:
            // The RDS tests the button against 1 for until-released and against 0 for
            // until-pressed. The BEQ leaves past the body and the closing BRA, and that BRA goes
            // back body + 2, to the RDS.
            emit(makeInstruction(kOpRds, kScratchTest, kSourceButton, 0, s.data[0] == kUntilReleased ? 1 : 0));
            emit(branch(kOpBeq, kScratchTest, distance(body + 1), Direction::Forward));
            addPending(i + p.whole, {branch(kOpBra, 0, distance(body + 2), Direction::Backward)});
            break;
        case kForever:
            // A forever repeat only closes with a BRA back over its body.
            addPending(i + p.whole, {branch(kOpBra, 0, distance(body), Direction::Backward)});
            break;
        default:
            break;
        }
    }

    const Macro& m_;
    const MacroPlan& plan_;
    IrCodeResolver& resolver_;
    std::vector<Instruction> code_;
    std::list<Pending> pending_;
    int pendingMade_ = 0;
    int loopCounter_ = kFirstLoopRegister;
};

}  // namespace

// The output picks the low nibble: 1 gives 2, 2 gives 3 and anything else 0. For a nonzero target,
// the high nibble is the four low bits of target - 1 reversed, plus 1, modulo 16. Example: output
// 1 and target 2 give x 1, reversed 8, high nibble 9, so 0x92; target 16 wraps the high nibble to
// 0.
std::uint8_t routingByte(std::uint8_t output, std::uint8_t target) {
    std::uint8_t low = output == 1 ? 2 : output == 2 ? 3 : 0;
    std::uint8_t high = 0;
    if (target != 0) {
        const unsigned x = (target - 1u) & 0x0F;
        const unsigned reversed = ((x & 1) << 3) | ((x & 2) << 1) | ((x & 4) >> 1) | ((x & 8) >> 3);
        high = std::uint8_t((reversed + 1) & 0x0F);
    }
    return std::uint8_t((high << 4) | low);
}

// Sums the sizes of steps start + 1 to start + n, cut to the used steps, so a start of -1 counts
// from step 0. Example: start 2 and n 3 sum steps 3, 4 and 5.
int countInstructionsExact(int start, int n, const Macro& macro) {
    const int steps = usedSteps(macro);
    int total = 0;
    for (int j = std::max(start + 1, 0); j <= start + n && j < steps; ++j) total += stepSize(macro.steps[std::size_t(j)]);
    return total;
}

// Sizes over 255 keep only their low byte.
std::uint8_t CountInstructions(int start, int n, const Macro& macro) {
    return static_cast<std::uint8_t>(countInstructionsExact(start, n, macro));
}

// Runs the same checks as CompileMacro, but returns the error instead of throwing and compiles
// nothing, so a design can be refused before any table is built.
std::optional<MessageError> checkMacroFits(const Macro& macro) {
    const MacroPlan plan = planMacro(macro);
    if (plan.instructions > kMaxInstructions) return macroTooLongError(plan.instructions);
    if (plan.deepestLoops > kFirstLoopRegister - kLastLoopRegister + 1) return loopsTooDeepError(plan.deepestLoops);
    return std::nullopt;
}

Bytes CompileMacro(const Macro& macro, IrCodeResolver& resolver) {
    const MacroPlan plan = planMacro(macro);
    if (plan.instructions > kMaxInstructions) throw macroTooLongError(plan.instructions);
    if (plan.deepestLoops > kFirstLoopRegister - kLastLoopRegister + 1) throw loopsTooDeepError(plan.deepestLoops);
    return Emitter(macro, plan, resolver).run();
}

}  // namespace kv::compiler
