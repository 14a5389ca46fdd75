/*
 * Tests Args: splitting of options, flags and positionals, refusal of bad input with UsageError,
 * and parseNumber's bases and range checks.
 */
#include "tools/Args.h"

#include <gtest/gtest.h>

namespace kv::tools {
namespace {

TEST(Args, SeparatesOptionsFlagsAndPositionals) {
    // --name=Den carries its value in the same word, and --set given twice collects both values in
    // order.
    Args a({"sys.mza", "--type", "MZA1", "--name=Den", "--yes", "3", "-o", "out", "--set", "A=1", "--set", "B=2"}, "");
    EXPECT_TRUE(a.flag("--yes"));
    EXPECT_EQ(a.option("--type").value(), "MZA1");
    EXPECT_EQ(a.option("--name").value(), "Den");
    EXPECT_EQ(a.option("-o").value(), "out");
    EXPECT_EQ(a.options("--set"), (std::vector<std::string>{"A=1", "B=2"}));
    EXPECT_FALSE(a.option("--missing").has_value());
    // The values taken by options are not counted, so exactly two positionals remain.
    a.finish(2, 2);
    EXPECT_EQ(a.pos(0), "sys.mza");
    EXPECT_EQ(a.pos(1), "3");
}

TEST(Args, RefusesUnknownOptionsAndWrongCounts) {
    Args a({"x", "--bogus"}, "");
    EXPECT_THROW(a.finish(1, 1), UsageError);
    Args b({"x", "y"}, "");
    EXPECT_THROW(b.finish(1, 1), UsageError);
    Args c({"--name"}, "");
    EXPECT_THROW(c.option("--name"), UsageError);
    Args d({"--remote", "A", "B", "C", "--remote", "D", "E"}, "");
    // The second --remote has two values where groups of three are asked for.
    EXPECT_THROW(d.optionGroups("--remote", 3), UsageError);
}

TEST(Args, NegativeNumbersArePositionalAndNumbersParse) {
    // -1 counts as a positional, not as an unknown option.
    Args a({"-1"}, "");
    a.finish(1, 1);
    EXPECT_EQ(parseNumber(a.pos(0), "zone", -1, 5), -1);
    // A 0x prefix reads hexadecimal.
    EXPECT_EQ(parseNumber("0x1F", "n", 0, 255), 31);
    EXPECT_THROW(parseNumber("12x", "n", 0, 255), UsageError);
    EXPECT_THROW(parseNumber("256", "n", 0, 255), UsageError);
}

}  // namespace
}  // namespace kv::tools
