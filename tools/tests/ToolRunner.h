// Runs a built tool in a child process and captures what it prints.
#pragma once

#include "testsupport/Files.h"
#include "testsupport/TempDir.h"

#include <string>
#include <vector>

namespace kv::tools::test {

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs `program` with `args` (no shell involved), feeding `input` on
// standard input. Extra environment entries ("NAME=value") are added.
RunResult run(const std::string& program, const std::vector<std::string>& args, const std::string& input = {},
              const std::vector<std::string>& env = {});

inline RunResult mzatool(const std::vector<std::string>& args, const std::string& input = {}) {
    return run(KV_MZATOOL, args, input);
}
inline RunResult cmltool(const std::vector<std::string>& args, const std::string& input = {}) {
    return run(KV_CMLTOOL, args, input);
}

using TempDir = kv::TempDir;
using ::kv::test::readFile;

}  // namespace kv::tools::test
