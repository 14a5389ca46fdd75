/*
 * Checks the macro compiler byte by byte: each case compiles a list of steps and compares the
 * block, printed as its count byte followed by seven-byte instructions in hex, with an expected
 * text. Further tests cover loop registers of nested counted repeats, block counts cut to fit,
 * steps behind the count, identical output for identical input, the routing byte, the
 * 255-instruction and six-deep limits, and the instruction counts CountInstructions gives for
 * ranges of steps.
 */
#include "MacroBuilder.h"
#include "compiler/Instruction.h"
#include "compiler/MacroCompiler.h"
#include "base/Crc32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace kv::compiler::test {
namespace {

using model::kStepStop;

// The block as "count | seven hex bytes | seven hex bytes ...".
std::string hexBlock(const Bytes& b) {
    // The count byte stands alone, then " | " opens each seven-byte instruction with spaces inside
    // it: the bytes 01 0B 01 02 03 04 05 06 print as "01 | 0B 01 02 03 04 05 06". An empty block
    // prints "00".
    std::string out;
    // Two hex digits and the terminator.
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", b.empty() ? 0 : b[0]);
    out = buf;
    for (std::size_t i = 1; i < b.size(); ++i) {
        out += (i - 1) % 7 == 0 ? " | " : " ";
        std::snprintf(buf, sizeof buf, "%02X", b[i]);
        out += buf;
    }
    return out;
}

struct BlockCase {
    const char* name;
    Steps steps;
    const char* expected;
};

TEST(CompileMacro, EveryStepKindGivesItsExactBytes) {
    // In these blocks a branch's byte 2 is a distance and byte 3 is 1 for backward: a forward
    // branch at p lands at p + distance + 1, a backward one at p - distance. In the status test,
    // BEQ at 2 with distance 2 lands on the else part at 5, and BRA at 4 with distance 1 lands at
    // 6, the end.
    const std::vector<BlockCase> cases = {
        {"single IR step repeats without delay", one(ir(0)), "01 | 01 00 00 84 00 00 00"},
        {"IR before stop gets no-delay; stop is opcode 14", join({one(ir(0, 1, 2)), one(step(kStepStop))}),
         "02 | 01 00 92 82 00 00 00 | 0E 00 00 00 00 00 00"},
        {"repeat flag selects repeated IR; delay 2.5 s",
         join({one(ir(0, 2, 3, true)), one(step(model::kStepDelay, {2, 5}))}),
         "02 | 01 00 53 04 00 00 00 | 02 00 02 05 00 00 00"},
        {"same code twice resolves to one index", join({one(ir(0)), one(ir(1)), one(ir(0))}),
         "03 | 01 00 00 02 00 00 00 | 01 00 00 02 00 01 00 | 01 00 00 02 00 00 00"},
        {"wait for release loops on its LOAD", one(step(model::kStepWaitRelease)),
         "03 | 03 01 00 00 00 00 00 | 04 01 01 00 01 00 00 | 09 01 02 01 00 00 00"},
        {"direct entry copies seven bytes", one(step(model::kStepDirect, {0x0B, 1, 2, 3, 4, 5, 6})),
         "01 | 0B 01 02 03 04 05 06"},
        {"toggle alternates two codes through S #0000", toggle(0, 1),
         "08 | 0D 02 04 00 00 00 00 | 09 02 02 00 00 00 00 | 01 00 00 02 00 00 00 | 07 00 01 00 00 00 00 | "
         "01 00 00 02 00 01 00 | 0C 02 09 00 00 00 00 | 0C 02 06 01 00 00 00 | 0D 02 03 00 00 00 00"},
        {"toggle codes keep their repeat flag but never the one-step rule or no-delay",
         join({one(step(model::kStepToggle, {2})), one(ir(0, 0, 0, true)), one(ir(1)), one(step(kStepStop))}),
         "09 | 0D 02 04 00 00 00 00 | 09 02 02 00 00 00 00 | 01 00 00 04 00 00 00 | 07 00 01 00 00 00 00 | "
         "01 00 00 02 00 01 00 | 0C 02 09 00 00 00 00 | 0C 02 06 01 00 00 00 | 0D 02 03 00 00 00 00 | "
         "0E 00 00 00 00 00 00"},
        {"counted repeat uses R8 and jumps back to its first body step", repeat(3, 3, join({one(ir(0)), one(ir(1))})),
         "05 | 03 08 03 00 00 00 00 | 01 00 00 02 00 00 00 | 01 00 00 02 00 01 00 | 0C 08 04 01 00 00 00 | "
         "09 08 03 01 00 00 00"},
        {"repeat until released tests the button each round", repeat(1, 0, one(ir(0))),
         "04 | 04 01 01 00 01 00 00 | 08 01 02 00 00 00 00 | 01 00 00 02 00 00 00 | 07 00 03 01 00 00 00"},
        {"repeat until pressed waits for the press", repeat(2, 0, one(ir(0))),
         "04 | 04 01 01 00 00 00 00 | 08 01 02 00 00 00 00 | 01 00 00 02 00 00 00 | 07 00 03 01 00 00 00"},
        {"repeat for ever branches back to its body", repeat(4, 0, one(ir(0))),
         "02 | 01 00 00 02 00 00 00 | 07 00 01 01 00 00 00"},
        {"status test with then and else parts",
         statusTest(10, one(ir(0)), one(step(model::kStepDelay, {1, 0}))),
         "06 | 03 01 00 00 00 00 00 | 04 01 02 0A FD 00 00 | 08 01 02 00 00 00 00 | 01 00 00 02 00 00 00 | "
         "07 00 01 00 00 00 00 | 02 00 01 00 00 00 00"},
        {"press-and-hold test", buttonTest(1, 1, 5, one(ir(0)), one(ir(1))),
         "0A | 03 01 00 00 00 00 00 | 05 01 01 00 01 01 05 | 08 01 06 00 00 00 00 | FF 00 00 00 00 00 00 | "
         "FF 00 00 00 00 00 00 | FF 00 00 00 00 00 00 | FF 00 00 00 00 00 00 | 01 00 00 02 00 00 00 | "
         "07 00 01 00 00 00 00 | 01 00 00 02 00 01 00"},
        {"double-press test waits two thirds of the time", buttonTest(2, 0, 6, one(ir(0)), one(ir(1))),
         "0A | 03 01 00 00 00 00 00 | 05 01 01 00 01 00 04 | 09 01 06 00 00 00 00 | 02 00 00 01 00 00 00 | "
         "05 01 01 00 00 00 04 | 09 01 03 00 00 00 00 | 0A 00 06 00 00 00 00 | 01 00 00 02 00 00 00 | "
         "07 00 01 00 00 00 00 | 01 00 00 02 00 01 00"},
        {"double press of 0.1 s counts as 0.2 s", buttonTest(2, 0, 1, {}, {}),
         "08 | 03 01 00 00 00 00 00 | 05 01 01 00 01 00 01 | 09 01 05 00 00 00 00 | 02 00 00 01 00 00 00 | "
         "05 01 01 00 00 00 01 | 09 01 02 00 00 00 00 | 0A 00 06 00 00 00 00 | 07 00 00 00 00 00 00"},
        {"internal command packs command and unit", one(step(model::kStepInternal, {7, 255, 254, 2})),
         "01 | 0A 00 0B FE E7 02 00"},
        {"internal command for unit 2", one(step(model::kStepInternal, {1, 1, 3, 2})), "01 | 0A 00 0B 03 21 02 00"},
        {"kinds without code keep their one counted place as a NOP",
         join({one(step(8)), one(step(0)), one(step(12))}),
         "03 | FF 00 00 00 00 00 00 | FF 00 00 00 00 00 00 | FF 00 00 00 00 00 00"},
        {"unknown repeat mode keeps its three counted places", join({repeat(7, 0, one(ir(0)))}),
         "04 | FF 00 00 00 00 00 00 | FF 00 00 00 00 00 00 | FF 00 00 00 00 00 00 | 01 00 00 02 00 00 00"},
        {"toggle without its two codes keeps its six places",
         join({one(step(model::kStepToggle, {2})), one(ir(0)), one(step(model::kStepDelay, {0, 1}))}),
         "08 | FF 00 00 00 00 00 00 | FF 00 00 00 00 00 00 | FF 00 00 00 00 00 00 | FF 00 00 00 00 00 00 | "
         "FF 00 00 00 00 00 00 | FF 00 00 00 00 00 00 | 01 00 00 02 00 00 00 | 02 00 00 01 00 00 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes block = compile(c.steps);
        EXPECT_EQ(hexBlock(block), c.expected);
        // The byte length must also match blockLength of the count byte.
        EXPECT_EQ(block.size(), blockLength(block[0]));
    }
}

TEST(CompileMacro, NestedCountedRepeatsUseR7AndReuseItAfterClosing) {
    // repeat 2 { repeat 3 { IR0 } ; repeat 4 { IR1 } }
    const Steps steps = repeat(3, 2, join({repeat(3, 3, one(ir(0))), repeat(3, 4, one(ir(1)))}));
    const Bytes b = compile(steps);
    // The outer loop gives LOAD, SUB and BNE, and each inner loop adds its own three plus one IR:
    // 3 + 4 + 4 = 11.
    ASSERT_EQ(b[0], 3 + (3 + 1) + (3 + 1));
    // Rebuilds instruction k from the seven bytes that follow the count byte.
    auto ins = [&](int k) { return Instruction{b[1 + 7 * k], b[2 + 7 * k], b[3 + 7 * k], b[4 + 7 * k], b[5 + 7 * k], b[6 + 7 * k], b[7 + 7 * k]}; };
    EXPECT_EQ(ins(0), makeInstruction(kOpLoad, 8, 2));
    EXPECT_EQ(ins(1), makeInstruction(kOpLoad, 7, 3));
    EXPECT_EQ(ins(3), makeInstruction(kOpAlu, 7, kAluSubImm, 1));
    // Both inner loops use R7: the first closes before the second opens.
    EXPECT_EQ(ins(4), makeInstruction(kOpBne, 7, 2, 1));  // back to the inner EXC at 2
    EXPECT_EQ(ins(5), makeInstruction(kOpLoad, 7, 4));
    EXPECT_EQ(ins(8), makeInstruction(kOpBne, 7, 2, 1));
    EXPECT_EQ(ins(9), makeInstruction(kOpAlu, 8, kAluSubImm, 1));
    EXPECT_EQ(ins(10), makeInstruction(kOpBne, 8, 9, 1));  // 10 - 9 = 1, the first body instruction
}

TEST(CompileMacro, BlockCountsRunningPastTheirEndAreCutToFit) {
    // A damaged macro: the repeat claims 5 steps but only 1 follows, and a
    // status test inside a repeat claims more than the repeat holds.
    Steps broken = join({one(step(model::kStepRepeat, {4, 0, 5})), one(ir(0))});
    // The claimed 5 steps are cut to the one IR that follows, giving the same block as repeat for
    // ever around one IR.
    EXPECT_EQ(hexBlock(compile(broken)), "02 | 01 00 00 02 00 00 00 | 07 00 01 01 00 00 00");

    Steps overlapping = join({one(step(model::kStepRepeat, {4, 0, 2})), one(step(model::kStepStatusTest, {1, 253, 0, 3, 1})),
                              one(ir(0)), one(ir(1))});
    const Bytes b = compile(overlapping);
    // repeat {status {IR0} else {}} ; IR1 after the loop: BRA back at 5, IR1 at 6.
    EXPECT_EQ(b[0], 7);
    EXPECT_EQ(b[1 + 5 * 7], kOpBra);
    EXPECT_EQ(b[1 + 5 * 7 + 2], 5);
    EXPECT_EQ(b[1 + 6 * 7 + 5], 1);  // IR1's index
}

TEST(CompileMacro, StepsBeyondTheCountAreIgnored) {
    model::Macro m = macroOf(one(ir(0)));
    // count stays 1, so only ir(0) is compiled and, as a single step, it still gets flags 0x84.
    m.steps[1] = step(kStepStop);  // stale entry behind the count
    NumberingResolver r;
    const Bytes b = CompileMacro(m, r);
    EXPECT_EQ(hexBlock(b), "01 | 01 00 00 84 00 00 00");
}

TEST(CompileMacro, IdenticalMacrosGiveIdenticalBlocksAndOneByteDiffers) {
    const Steps a = join({one(ir(0)), one(step(model::kStepDelay, {1, 0}))});
    const Steps b = join({one(ir(0)), one(step(model::kStepDelay, {1, 1}))});
    const Bytes ba = compile(a), ba2 = compile(a), bb = compile(b);
    EXPECT_EQ(ba, ba2);
    // The CRC-32 of the blocks follows the bytes: equal for identical blocks, different for the
    // one changed byte.
    EXPECT_EQ(kv::crc32(ba.data(), ba.size()), kv::crc32(ba2.data(), ba2.size()));
    EXPECT_NE(ba, bb);
    EXPECT_NE(kv::crc32(ba.data(), ba.size()), kv::crc32(bb.data(), bb.size()));
}

TEST(RoutingByte, OutputAndTargetNibbles) {
    struct Case { std::uint8_t output, target, expected; };
    // Output sets the low bits (1 gives 0x02, 2 gives 0x03, 3 gives 0) and target the high nibble,
    // 16 giving 0; both together are combined, so (1, 2) is 0x90 with 0x02, which is 0x92.
    for (const auto& c : std::vector<Case>{{0, 0, 0x00}, {1, 0, 0x02}, {2, 0, 0x03}, {3, 0, 0x00}, {0, 1, 0x10},
                                          {0, 2, 0x90}, {0, 3, 0x50}, {0, 4, 0xD0}, {0, 9, 0x20}, {0, 16, 0x00},
                                          {1, 2, 0x92}, {2, 15, 0x83}}) {
        EXPECT_EQ(routingByte(c.output, c.target), c.expected) << int(c.output) << "/" << int(c.target);
    }
}

TEST(CheckMacroFits, RefusesMoreThan255InstructionsBeforeResolvingAnything) {
    Steps steps;
    // 31 button tests of 8 instructions make 248; seven IR steps bring the total to 255, the most
    // a count byte holds.
    for (int k = 0; k < 31; ++k) steps.push_back(step(model::kStepButtonTest, {1, 0, 0, 1, 0}));  // 8 each
    for (int k = 0; k < 7; ++k) steps.push_back(ir(k));
    EXPECT_EQ(countInstructionsExact(-1, int(steps.size()), macroOf(steps)), 255);
    EXPECT_FALSE(checkMacroFits(macroOf(steps)).has_value());
    EXPECT_EQ(compile(steps)[0], 255);

    // One more IR makes 256.
    steps.push_back(ir(9));
    const model::Macro tooLong = macroOf(steps);
    EXPECT_EQ(CountInstructions(-1, tooLong.count, tooLong), 0);  // 256 cut to 8 bits
    auto err = checkMacroFits(tooLong);
    ASSERT_TRUE(err.has_value());
    EXPECT_NE(std::string(err->what()).find("256"), std::string::npos);
    NumberingResolver r;
    EXPECT_THROW(CompileMacro(tooLong, r), MessageError);
    // The resolver stays empty: the limit is checked before any code is numbered.
    EXPECT_TRUE(r.seen.empty());
}

TEST(CheckMacroFits, CountedRepeatsNestSixDeep) {
    auto nest = [](int depth) {
        Steps s = one(ir(0));
        // Each level wraps the previous one in a counted repeat of 2, so nest(6) uses six loop
        // registers, R8 down to R3, and nest(7) would need a seventh.
        for (int d = 0; d < depth; ++d) s = repeat(3, 2, s);
        return s;
    };
    const Bytes six = compile(nest(6));
    EXPECT_EQ(six[1 + 5 * 7 + 1], 3);  // innermost LOAD uses R3
    EXPECT_FALSE(checkMacroFits(macroOf(nest(6))).has_value());
    EXPECT_TRUE(checkMacroFits(macroOf(nest(7))).has_value());
    // Loops side by side do not add up.
    EXPECT_FALSE(checkMacroFits(macroOf(join({nest(6), nest(6)}))).has_value());
}

TEST(CountInstructions, PerStepCountsAndRanges) {
    const Steps steps = join({one(step(model::kStepWaitRelease)), one(step(model::kStepButtonTest, {1})),
                              toggle(0, 1), repeat(4, 0, {}), repeat(3, 1, {}), statusTest(1, {}, {}),
                              one(step(model::kStepDelay, {1, 0})), one(step(11))});
    const model::Macro m = macroOf(steps);
    // The first argument is the step before the range, so (i, n) counts steps i + 1 to i + n: (-1,
    // 1) is the wait for release alone and (0, 1) the button test.
    EXPECT_EQ(CountInstructions(-1, 1, m), 3);
    EXPECT_EQ(CountInstructions(0, 1, m), 8);
    EXPECT_EQ(CountInstructions(1, 3, m), 8);   // toggle 6 + two codes
    EXPECT_EQ(CountInstructions(4, 1, m), 1);   // repeat for ever
    EXPECT_EQ(CountInstructions(5, 1, m), 3);   // counted repeat
    EXPECT_EQ(CountInstructions(6, 1, m), 4);   // status test
    EXPECT_EQ(CountInstructions(6, 3, m), 6);
    EXPECT_EQ(CountInstructions(-1, m.count, m), 3 + 8 + 8 + 1 + 3 + 4 + 1 + 1);
    // A range past the last step is cut short; (9, 10) starts after the last step and counts
    // nothing.
    EXPECT_EQ(CountInstructions(8, 10, m), 1);  // only the last step lies in range
    EXPECT_EQ(CountInstructions(9, 10, m), 0);
}

}  // namespace
}  // namespace kv::compiler::test
