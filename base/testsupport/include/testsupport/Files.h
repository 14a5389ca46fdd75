// Whole-file reads and writes for tests that look at or damage the bytes of
// the files they make. Test code only: a file that cannot be read gives an
// empty result, which the test's comparison then reports.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kv::test {

// The bytes of `path` as text (std::string) or bytes (std::vector<uint8_t>).
template <class Container = std::string>
Container readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Container(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::uint8_t> readFileBytes(const std::string& path) {
    return readFile<std::vector<std::uint8_t>>(path);
}

}  // namespace kv::test
