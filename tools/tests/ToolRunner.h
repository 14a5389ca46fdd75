// Runs a built tool in a child process and captures what it prints.
#pragma once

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

// A fresh temporary directory, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace kv::tools::test
