// A generator of random valid macros for the compiler tests: blocks of every
// kind (repeats of all four modes, status tests, timed button tests,
// toggles) nested in each other, with leaves of every stored kind, kept
// within 64 steps, 255 instructions and six nested counted repeats. The
// same seed gives the same macro.
#pragma once

#include "MacroBuilder.h"
#include "compiler/Instruction.h"

#include <optional>
#include <random>
#include <vector>

namespace kv::compiler::test {

enum class Shape { Leaf, Toggle, Repeat, Status, Button };

// head is the node's stored step. A toggle's two IR steps are kept only as codes and flags and are
// built in flatten. body and elseBody hold the nested nodes of repeats and tests; elseBody is
// filled for tests only.
struct Node {
    Shape shape = Shape::Leaf;
    model::MacroStep head;
    int codeA = 0, codeB = 0;  // toggle codes
    bool repeatA = false, repeatB = false;  // their repeat-while-pressed flags
    std::vector<Node> body, elseBody;
};

// Remaining steps and instructions; each node charges its own cost before its children draw from
// what is left.
struct Budget {
    int steps;
    int instructions;
};

class Generator {
public:
    explicit Generator(std::uint32_t seed) : rng_(seed) {}

    // The top level holds up to 24 nodes and starts with the whole macro capacity and instruction
    // limit.
    std::vector<Node> macro() {
        Budget b{model::kMacroCapacity, kMaxInstructions};
        return list(0, 0, b, pick(1, 24));
    }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    std::uint8_t byte() { return std::uint8_t(pick(0, 255)); }

    std::vector<Node> list(int depth, int counted, Budget& b, int maxLen) {
        std::vector<Node> out;
        // The length is picked from 0 to maxLen, so a list may be empty, and it ends early once
        // node finds no budget.
        const int len = pick(0, maxLen);
        for (int k = 0; k < len; ++k) {
            auto n = node(depth, counted, b);
            if (!n) break;
            out.push_back(std::move(*n));
        }
        return out;
    }

    // All or nothing: a refused charge leaves the budget as it was, so the caller can try another
    // shape.
    bool take(Budget& b, int steps, int instructions) {
        if (b.steps < steps || b.instructions < instructions) return false;
        b.steps -= steps;
        b.instructions -= instructions;
        return true;
    }

    std::optional<Node> node(int depth, int counted, Budget& b) {
        // Rolls 0 to 11 try a repeat, 12 to 20 a status test, 21 to 29 a button test, 30 to 39 a
        // toggle, and the rest a leaf. A shape refused by depth or budget falls through to the
        // shapes after it.
        const int roll = pick(0, 99);
        Node n;
        if (depth < 4 && roll < 12 && take(b, 1, 3)) {
            n.shape = Shape::Repeat;
            const std::uint8_t mode = std::uint8_t(pick(1, 4));
            // Mode 3 is the counted repeat; once six counters are nested, the head becomes a
            // mode-4 repeat with count 0.
            if (mode == 3 && counted >= 6) {  // no seventh counter: make it a for-ever loop
                n.head = step(model::kStepRepeat, {4, 0});
                // Gives back two of the three instructions taken, so a mode-4 repeat is charged
                // one instruction in all.
                b.instructions += 2;
            } else {
                n.head = step(model::kStepRepeat, {mode, std::uint8_t(pick(1, 60))});
                if (mode == 4) b.instructions += 2;
            }
            // Only a mode-3 head adds a counter for its body, so the capped case above leaves the
            // count at six.
            n.body = list(depth + 1, counted + (n.head.data[0] == 3), b, 5);
            // Set once the body exists; a toggle inside counts as three steps.
            n.head.data[2] = std::uint8_t(stepsOf(n.body));
        } else if (depth < 4 && roll < 21 && take(b, 1, 4)) {
            n.shape = Shape::Status;
            const std::uint8_t conds[] = {1, 2, 3, 4, 10, 11, 12, 15};
            // The condition comes from the listed set; the second byte is either 253 or 0 to 5.
            n.head = step(model::kStepStatusTest, {conds[pick(0, 7)], std::uint8_t(pick(0, 1) ? 253 : pick(0, 5))});
            fillBranches(n, depth, counted, b);
        } else if (depth < 4 && roll < 30 && take(b, 1, 8)) {
            n.shape = Shape::Button;
            // Variant 1 or 2 with time bytes 0 to 9; bytes 1 and 2 stay 0 until fillBranches fills
            // them.
            n.head = step(model::kStepButtonTest, {std::uint8_t(pick(1, 2)), 0, 0, std::uint8_t(pick(0, 9)),
                                                    std::uint8_t(pick(0, 9))});
            fillBranches(n, depth, counted, b);
        } else if (roll < 40 && take(b, 3, 8)) {
            n.shape = Shape::Toggle;
            n.head = step(model::kStepToggle, {2});
            n.codeA = pick(0, 7);
            n.codeB = pick(0, 7);
            n.repeatA = pick(0, 1) == 1;
            n.repeatB = pick(0, 1) == 1;
        } else {
            n.head = leaf();
            // Wait-release costs 3 instructions and other leaves 1. If that does not fit, a Stop
            // costing 1 is tried; with no room even for that, the list ends.
            const int cost = n.head.kind == model::kStepWaitRelease ? 3 : 1;
            if (!take(b, 1, cost)) {
                n.head = step(model::kStepStop);
                if (!take(b, 1, 1)) return std::nullopt;
            }
        }
        return n;
    }

    // Both branches draw on the same budget, up to 4 nodes each. Status tests keep their counts in
    // bytes 3 and 4 and button tests in bytes 1 and 2, matching statusTest and buttonTest.
    void fillBranches(Node& n, int depth, int counted, Budget& b) {
        n.body = list(depth + 1, counted, b, 4);
        n.elseBody = list(depth + 1, counted, b, 4);
        const int thenSteps = stepsOf(n.body), all = thenSteps + stepsOf(n.elseBody);
        if (n.shape == Shape::Status) {
            n.head.data[3] = std::uint8_t(all);
            n.head.data[4] = std::uint8_t(thenSteps);
        } else {
            n.head.data[1] = std::uint8_t(all);
            n.head.data[2] = std::uint8_t(thenSteps);
        }
    }

    // Cases 0 to 2 give an IR step, three leaves in ten, with its repeat flag set one time in
    // four. The other cases give a two-digit delay, a stop, an internal step, a direct step of
    // seven random bytes, a wait-release, or in the default case one of the listed kinds with two
    // random bytes.
    model::MacroStep leaf() {
        switch (pick(0, 9)) {
        case 0:
        case 1:
        case 2: return ir(pick(0, 7), std::uint8_t(pick(0, 3)), std::uint8_t(pick(0, 17)), pick(0, 3) == 0);
        case 3: return step(model::kStepDelay, {std::uint8_t(pick(0, 9)), std::uint8_t(pick(0, 9))});
        case 4: return step(model::kStepStop);
        case 5: return step(model::kStepInternal, {std::uint8_t(pick(1, 11)), std::uint8_t(pick(0, 1) ? 255 : pick(0, 5)),
                                                   byte(), byte()});
        case 6: return step(model::kStepDirect, {byte(), byte(), byte(), byte(), byte(), byte(), byte()});
        case 7: return step(model::kStepWaitRelease);
        default: {
            const std::uint32_t silent[] = {0, 8, 11, 12, 13, 14};
            return step(silent[pick(0, 5)], {byte(), byte()});
        }
        }
    }

    // A toggle counts as three steps; any other node counts one for its head plus all nested
    // steps, the same count the block heads store.
    static int stepsOf(const std::vector<Node>& nodes) {
        int n = 0;
        for (const auto& x : nodes) n += x.shape == Shape::Toggle ? 3 : 1 + stepsOf(x.body) + stepsOf(x.elseBody);
        return n;
    }

    std::mt19937 rng_;
};

// Emits each head, then a toggle's two IR steps, then the then-branch and else-branch: the order
// the stored counts assume.
inline void flatten(const std::vector<Node>& nodes, Steps& out) {
    for (const auto& n : nodes) {
        out.push_back(n.head);
        if (n.shape == Shape::Toggle) {
            out.push_back(ir(n.codeA, 0, 0, n.repeatA));
            out.push_back(ir(n.codeB, 0, 0, n.repeatB));
        }
        flatten(n.body, out);
        flatten(n.elseBody, out);
    }
}

}  // namespace kv::compiler::test
