// A fresh command library for the cmltool tests, and a reader of the
// "name: value" lines of `cmltool stat`.
#pragma once

#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace kv::tools::test {

// "name: value" line of `cmltool stat`.
inline std::string statField(const std::string& lib, const std::string& name) {
    auto r = cmltool({"stat", lib});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ": ", 0) == 0) return line.substr(name.size() + 2);
    ADD_FAILURE() << "no field " << name << " in\n" << r.out;
    return {};
}

// An empty library `lib` in a folder of its own.
class LibraryFixture : public ::testing::Test {
protected:
    TempDir dir;
    std::string lib = dir.file("demo.cml");

    void ok(const std::vector<std::string>& args) {
        auto r = cmltool(args);
        ASSERT_EQ(r.exitCode, 0) << args[0] << ": " << r.err;
    }
    void SetUp() override { ok({"create", lib}); }
};

}  // namespace kv::tools::test
