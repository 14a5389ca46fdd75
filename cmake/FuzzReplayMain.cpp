// The main of a fuzz target built without libFuzzer: replays inputs once.
//
//   TARGET PATH...
//
// Each PATH is a file or a directory whose regular files are taken in name
// order. Every input is handed to LLVMFuzzerTestOneInput in a buffer of
// exactly its size, so the sanitizers see a read past its end as libFuzzer
// would. A target that crashes or aborts ends the run there; no inputs at all
// is an error too, so a corpus that went missing cannot pass for a clean one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

bool replay(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A heap block of the input's own size (none for an empty input), not
    // the vector's, whose capacity may be larger.
    std::unique_ptr<std::uint8_t[]> copy(bytes.empty() ? nullptr : new std::uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    std::fprintf(stderr, "replaying %s (%zu bytes)\n", file.c_str(), bytes.size());
    LLVMFuzzerTestOneInput(copy.get(), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        std::vector<fs::path> files;
        if (fs::is_directory(argv[i], ec)) {
            for (const auto& e : fs::directory_iterator(argv[i], ec))
                if (e.is_regular_file()) files.push_back(e.path());
            std::sort(files.begin(), files.end());
        } else {
            files.emplace_back(argv[i]);
        }
        for (const auto& f : files) {
            if (!replay(f)) return 1;
            ++count;
        }
    }
    if (count == 0) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR|FILE...: no inputs found\n", argc > 0 ? argv[0] : "replay");
        return 1;
    }
    std::fprintf(stderr, "%zu inputs replayed\n", count);
    return 0;
}
