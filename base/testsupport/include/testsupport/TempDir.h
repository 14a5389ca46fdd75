// A fresh temporary directory, removed with everything in it when the owner
// goes out of scope. For tests and benchmarks that need real files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace kv {

class TempDir {
public:
    // Created under `parent` (default: the system's temporary directory).
    explicit TempDir(const std::string& prefix = "kvtest", std::filesystem::path parent = {}) {
        if (parent.empty()) parent = std::filesystem::temp_directory_path();
        std::string tmpl = (parent / (prefix + ".XXXXXX")).string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary directory in " + parent.string());
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace kv
