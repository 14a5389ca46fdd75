// Fuzzes the compound-file reader: the input becomes a file that is opened
// read-only and read in full, then opened read-write, changed, committed and
// opened again. Every input must open or fail with StorageError; a file that
// opens must keep its streams through a commit, and what was written must
// read back.
//
// The scratch file lives in $TMPDIR when set, else in /dev/shm, else /tmp,
// and is removed after each input.
#include "platform/CompoundFile.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using kv::platform::CompoundFile;
using kv::platform::StorageError;
using Streams = std::map<std::string, std::vector<std::uint8_t>>;

std::string scratchPath() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string base = tmp && *tmp ? tmp : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return base + "/compound-fuzz-" + std::to_string(getpid()) + ".mza";
    }();
    return path;
}

struct ScratchGuard {
    std::string path;
    ~ScratchGuard() { unlink(path.c_str()); }
};

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}

Streams readAll(CompoundFile& f) {
    Streams out;
    for (const auto& name : f.streamNames()) {
        require(f.hasStream(name), "a listed stream exists");
        auto s = f.openStream(name);
        auto bytes = s.readAll();
        require(bytes.size() == s.size(), "a stream holds its size");
        // A read through the handle gives the same bytes.
        std::vector<std::uint8_t> again(bytes.size());
        require(s.read(again) == bytes.size() && again == bytes, "a read gives the stream's bytes");
        require(out.emplace(name, std::move(bytes)).second, "stream names are listed once");
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = scratchPath();
    const ScratchGuard guard{path};
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) std::abort();
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }

    Streams streams;
    try {
        auto f = CompoundFile::open(path, CompoundFile::Access::ReadOnly);
        streams = readAll(f);
    } catch (const StorageError& e) {
        using K = StorageError::Kind;
        require(e.kind() == K::NotCompoundFile || e.kind() == K::Io, "a bad file is refused as such");
        return 0;
    }

    // Names are unique without regard to case: a file listing one twice is
    // refused as damaged.
    std::set<std::string> folded;
    for (const auto& [name, bytes] : streams) {
        std::string upper = name;
        for (auto& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        require(folded.insert(upper).second, "stream names differ without regard to case");
    }

    // Change the file the way the programs do: replace one stream, add one,
    // remove one, commit.
    const std::vector<std::uint8_t> written(data, data + std::min<std::size_t>(size, 5000));
    try {
        auto f = CompoundFile::open(path);
        require(readAll(f) == streams, "a read-write open reads what a read-only open read");
        if (!streams.empty()) {
            f.removeStream(streams.begin()->first);
            streams.erase(streams.begin());
        }
        std::string added = "Fuzz";
        while (folded.count("FUZZ" + std::string(added.size() - 4, 'X'))) added += "x";
        f.createStream(added, CompoundFile::IfExists::Replace).replace(written);
        streams[added] = written;
        f.commit();
    } catch (const StorageError& e) {
        // A stored name the format does not allow cannot be addressed.
        if (e.kind() == StorageError::Kind::InvalidName) return 0;
        std::abort();
    }
    auto back = CompoundFile::open(path, CompoundFile::Access::ReadOnly);
    require(readAll(back) == streams, "a committed file reads back as written");
    return 0;
}
