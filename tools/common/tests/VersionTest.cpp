/*
 * Checks that parseSuiteVersion reads the minor in hundredths: a single digit is tenths (0.1 gives
 * 10), and a third digit or third part is ignored.
 */
#include "tools/Version.h"

#include <gtest/gtest.h>

namespace kv::tools {
namespace {

TEST(SuiteVersion, ReadsTheMinorAsHundredths) {
    struct Case {
        const char* text;
        int major, minor;
    } const cases[] = {
        {"0.1", 0, 10}, {"1.23", 1, 23}, {"1.05", 1, 5}, {"2", 2, 0}, {"3.4.7", 3, 40}, {"1.234", 1, 23}, {"12.0", 12, 0},
    };
    for (const auto& c : cases) {
        const SuiteVersion v = parseSuiteVersion(c.text);
        EXPECT_EQ(v.major, c.major) << c.text;
        EXPECT_EQ(v.minor, c.minor) << c.text;
    }
}

}  // namespace
}  // namespace kv::tools
