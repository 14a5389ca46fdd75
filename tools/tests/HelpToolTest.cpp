#include "ToolRunner.h"

#include <gtest/gtest.h>

namespace kv::tools::test {
namespace {

TEST(Tools, UnknownCommandsAreRefusedWithUsageExit) {
    for (auto* tool : {KV_MZATOOL, KV_CMLTOOL}) {
        auto r = run(tool, {"no-such-command"});
        EXPECT_EQ(r.exitCode, 2) << tool;
        EXPECT_NE(r.err.find("unknown command"), std::string::npos) << r.err;
        EXPECT_EQ(run(tool, {"--help"}).exitCode, 0);
    }
}

}  // namespace
}  // namespace kv::tools::test
