// Random valid macros (blocks of every kind nested in each other) compiled
// and read back by an independent decoder that knows the pattern of every
// step: it checks the count byte against the instructions emitted, that every
// branch lands on the first instruction of the step its pattern means, and
// that CountInstructions agrees with what the emitter produced for every
// range of steps.
#include "MacroGenerator.h"
#include "compiler/Instruction.h"

#include <gtest/gtest.h>

#include <random>

namespace kv::compiler::test {
namespace {

// Reads a compiled block back against the tree it was compiled from.
class Decoder {
public:
    // owner_ gets one entry per instruction the count byte claims, all -1, so an instruction that
    // no step claims stays visible.
    Decoder(const Bytes& block, const model::Macro& macro, const NumberingResolver& codes)
        : block_(block), macro_(macro), codes_(codes), owner_(block.empty() ? 0 : block[0], -1) {}

    // The block must be exactly as long as its count byte says, and walking the tree must use up
    // exactly that many instructions and every stored step.
    void run(const std::vector<Node>& nodes) {
        ASSERT_FALSE(block_.empty());
        ASSERT_EQ(block_.size(), blockLength(block_[0]));
        walk(nodes, 0);
        EXPECT_EQ(pos_, int(block_[0])) << "count byte differs from the instructions the steps produced";
        EXPECT_EQ(step_, macro_.count);
    }

    // Instructions the emitter produced for each stored step.
    std::vector<int> perStep() const {
        // Counts, for each step, the instructions it owns; entries still at -1 count for no step.
        std::vector<int> n(std::size_t(macro_.count), 0);
        for (int o : owner_)
            if (o >= 0) ++n[std::size_t(o)];
        return n;
    }

private:
    // Instruction p starts after the count byte, at 1 + p * kInstructionSize; a position outside
    // the block adds a failure and gives an all-zero instruction so the walk can go on.
    Instruction at(int p) const {
        Instruction ins{};
        if (p < 0 || p >= int(owner_.size())) {
            ADD_FAILURE() << "instruction " << p << " outside the block";
            return ins;
        }
        std::copy_n(block_.begin() + 1 + p * kInstructionSize, kInstructionSize, ins.begin());
        return ins;
    }

    // Takes the next instruction, checks its opcode and gives it to `step`.
    Instruction next(std::uint8_t op, int step) {
        // pos_ advances even past the end, so an overrun shows up as a count mismatch in run.
        Instruction ins = at(pos_);
        EXPECT_EQ(ins[0], op) << "at " << pos_;
        if (pos_ < int(owner_.size())) owner_[std::size_t(pos_)] = step;
        ++pos_;
        return ins;
    }

    // The next instruction, a branch, with its position.
    std::pair<int, Instruction> branchAt(std::uint8_t op, int step) {
        // The position is taken before next moves pos_, since branchTarget needs the branch's own
        // place.
        const int p = pos_;
        return {p, next(op, step)};
    }

    // A branch at `p` must land on `target`, inside the block or at its end.
    void expectBranch(const Instruction& ins, int p, int target, const char* what) {
        EXPECT_TRUE(isBranch(ins[0]));
        const int landed = branchTarget(ins, p);
        EXPECT_EQ(landed, target) << what << " at " << p;
        EXPECT_GE(landed, 0);
        // A target equal to the count byte is the block's end, where a branch leaving the last
        // block lands.
        EXPECT_LE(landed, int(block_[0]));
    }

    void walk(const std::vector<Node>& nodes, int counted) {
        for (const auto& n : nodes) node(n, counted);
    }

    // The flags byte is 4 when the step's repeat byte is set or, outside a toggle, the macro has
    // one step, else 2; 0x80 is added only outside a toggle for a single step or one before a
    // stop. A lone IR gives 0x84, one before a stop 0x82.
    void exc(int step, bool inToggle) {
        const model::MacroStep& s = macro_.steps[std::size_t(step)];
        const Instruction ins = next(kOpExc, step);
        const bool single = macro_.count == 1;
        const bool nextStop = step + 1 < macro_.count && macro_.steps[std::size_t(step + 1)].kind == model::kStepStop;
        const bool repeated = (!inToggle && single) || s.data[4] != 0;
        const bool noDelay = !inToggle && (single || nextStop);
        EXPECT_EQ(ins[3], (repeated ? 4 : 2) | (noDelay ? 0x80 : 0));
        EXPECT_EQ(ins[2], routingByte(s.data[5], s.data[6]));
        // Bytes 4-5 are a big-endian index into the resolver's list of codes, which must hold this
        // step's code.
        const int index = (ins[4] << 8) | ins[5];
        ASSERT_LT(index, int(codes_.seen.size()));
        EXPECT_EQ(codes_.seen[std::size_t(index)], *s.code);
    }

    void node(const Node& n, int counted) {
        // Each node claims one stored step first, then its body nodes claim theirs through walk;
        // start, its first instruction, is where loops branch back to.
        const int me = step_++;
        const model::MacroStep& s = macro_.steps[std::size_t(me)];
        const int start = pos_;
        switch (n.shape) {
        case Shape::Leaf:
            switch (s.kind) {
            case model::kStepLibrary: exc(me, false); break;
            case model::kStepDelay: next(kOpDly, me); break;
            case model::kStepStop: next(kOpStop, me); break;
            case model::kStepInternal: EXPECT_EQ(next(kOpSpfn, me)[2], kSpfnInternalCommand); break;
            case model::kStepDirect: {
                // A direct step has no fixed opcode, so the opcode is read from the block and the
                // whole instruction must equal the step's seven data bytes.
                const Instruction ins = at(pos_);
                next(ins[0], me);
                EXPECT_TRUE(std::equal(ins.begin(), ins.end(), s.data.begin()));
                break;
            }
            case model::kStepWaitRelease: {
                next(kOpLoad, me);
                next(kOpRds, me);
                const int p = pos_;
                expectBranch(next(kOpBne, me), p, start, "wait for release");
                break;
            }
            default: next(kOpNop, me); break;
            }
            break;
        // The toggle's two codes are the next two stored steps, taken here rather than as
        // children; every instruction but the two EXCs belongs to the toggle step.
        case Shape::Toggle: {
            next(kOpMem, me);
            const int bne = pos_;
            const Instruction b = next(kOpBne, me);
            exc(step_++, true);
            const int bra = pos_;
            const Instruction j = next(kOpBra, me);
            const int second = pos_;
            exc(step_++, true);
            expectBranch(b, bne, second, "toggle to its second code");
            expectBranch(j, bra, pos_, "toggle past its second code");
            next(kOpAlu, me);
            next(kOpAlu, me);
            next(kOpMem, me);
            break;
        }
        case Shape::Repeat: {
            const std::uint8_t mode = s.data[0];
            if (mode == 3) {
                const Instruction load = next(kOpLoad, me);
                // counted is the number of enclosing counted repeats, so the outermost uses R8,
                // the next R7 and so on.
                EXPECT_EQ(load[1], 8 - counted) << "loop register";
                EXPECT_EQ(load[2], s.data[1]);
                const int bodyStart = pos_;
                // Only counted repeats pass counted + 1, so loops side by side reuse the same
                // register.
                walk(n.body, counted + 1);
                const Instruction sub = next(kOpAlu, me);
                EXPECT_EQ(sub[1], load[1]);
                const int p = pos_;
                const Instruction bne = next(kOpBne, me);
                EXPECT_EQ(bne[1], load[1]);
                expectBranch(bne, p, bodyStart, "counted repeat back to its body");
            } else if (mode == 4) {
                walk(n.body, counted);
                const int p = pos_;
                expectBranch(next(kOpBra, me), p, start, "repeat for ever back to its body");
            } else {
                // The remaining modes read the button, byte 4 being 1 for mode 1 and 0 otherwise;
                // the BEQ leaves the loop, landing after the BRA back to the test.
                const Instruction rds = next(kOpRds, me);
                EXPECT_EQ(rds[4], mode == 1 ? 1 : 0);
                const int beqAt = pos_;
                const Instruction beq = next(kOpBeq, me);
                walk(n.body, counted);
                const int p = pos_;
                expectBranch(next(kOpBra, me), p, start, "repeat back to its button test");
                expectBranch(beq, beqAt, pos_, "repeat leaving its loop");
            }
            break;
        }
        case Shape::Status:
        case Shape::Button: {
            // Every test branch lands on the first instruction of the else part, and the then part
            // ends with a BRA over it.
            std::vector<std::pair<int, Instruction>> toElse;
            if (n.shape == Shape::Status) {
                next(kOpLoad, me);
                const Instruction rds = next(kOpRds, me);
                EXPECT_EQ(rds[2], kSourceStatus);
                EXPECT_EQ(rds[3], s.data[0]);
                EXPECT_EQ(rds[4], s.data[1]);
                toElse.push_back(branchAt(kOpBeq, me));
            } else if (s.data[0] == 1) {
                next(kOpLoad, me);
                next(kOpRdst, me);
                toElse.push_back(branchAt(kOpBeq, me));
                for (int k = 0; k < 4; ++k) next(kOpNop, me);
            } else {
                next(kOpLoad, me);
                next(kOpRdst, me);
                toElse.push_back(branchAt(kOpBne, me));
                next(kOpDly, me);
                next(kOpRdst, me);
                toElse.push_back(branchAt(kOpBne, me));
                next(kOpSpfn, me);
            }
            walk(n.body, counted);
            const int braAt = pos_;
            const Instruction bra = next(kOpBra, me);
            const int elseStart = pos_;
            walk(n.elseBody, counted);
            for (const auto& [p, ins] : toElse) expectBranch(ins, p, elseStart, "test to its else part");
            expectBranch(bra, braAt, pos_, "then part over the else part");
            break;
        }
        }
    }

    const Bytes& block_;
    const model::Macro& macro_;
    const NumberingResolver& codes_;
    std::vector<int> owner_;
    int pos_ = 0;
    int step_ = 0;
};

TEST(CompilerProperty, RandomNestedMacrosDecodeToTheirSteps) {
    int longest = 0, deepest = 0;
    for (std::uint32_t seed = 1; seed <= 1500; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Generator gen(seed);
        const std::vector<Node> tree = gen.macro();
        Steps steps;
        flatten(tree, steps);
        const model::Macro m = macroOf(steps);
        // Every generated macro must fit before it is compiled.
        ASSERT_FALSE(checkMacroFits(m).has_value());
        NumberingResolver codes;
        const Bytes block = CompileMacro(m, codes);

        Decoder d(block, m, codes);
        d.run(tree);
        if (::testing::Test::HasFailure()) return;

        const std::vector<int> per = d.perStep();
        // prefix[k] is the instruction total of the first k steps, so steps i + 1 to i + n take
        // prefix[i + n + 1] - prefix[i + 1]; i = -1 covers ranges that start at step 0.
        std::vector<int> prefix(per.size() + 1, 0);
        for (std::size_t k = 0; k < per.size(); ++k) prefix[k + 1] = prefix[k] + per[k];
        for (int i = -1; i < m.count; ++i)
            for (int n = 0; i + n < m.count; ++n)
                ASSERT_EQ(CountInstructions(i, n, m), prefix[std::size_t(i + n + 1)] - prefix[std::size_t(i + 1)])
                    << "steps " << i + 1 << ".." << i + n;
        // block[0] is the instruction count, kept to show the generator reaches long blocks.
        longest = std::max(longest, int(block[0]));
        deepest = std::max(deepest, m.count);
    }
    // The generator must reach the limits it is meant to exercise.
    EXPECT_GT(longest, 150);
    EXPECT_GT(deepest, 40);
}

}  // namespace
}  // namespace kv::compiler::test
