// Feeds arbitrary bytes to the index reader, then walks the tree it built and
// checks what the browser relies on: every leaf can be found by its
// position, nothing is wider than it is kept at, each level is sorted, and
// no two leaves share manufacturer, type and model.
#include "codewell/internet/InternetIndex.h"

#include "base/Cp1252.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace kv::codewell::internet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const InternetIndex index = InternetIndex::parse(text);
    std::size_t leaves = 0;
    const auto& ms = index.manufacturers();
    for (std::size_t m = 0; m < ms.size(); ++m) {
        if (m > 0 && kv::cp1252::compareNoCase(ms[m - 1].name, ms[m].name) >= 0) __builtin_trap();
        for (std::size_t t = 0; t < ms[m].types.size(); ++t) {
            const IndexType& type = ms[m].types[t];
            if (t > 0 && kv::cp1252::compareNoCase(ms[m].types[t - 1].name, type.name) >= 0) __builtin_trap();
            for (std::size_t r = 0; r < type.remotes.size(); ++r) {
                const IndexEntry& e = type.remotes[r];
                if (index.entry({m, t, r}) != &e) __builtin_trap();
                if (r > 0 && kv::cp1252::compareNoCase(type.remotes[r - 1].model, e.model) >= 0) __builtin_trap();
                if (e.manufacturer.empty() || e.model.empty() || e.model.size() > kIndexNameWidth ||
                    e.sizeKb.size() > kIndexShortWidth || e.dateUploaded.size() > kIndexShortWidth ||
                    e.fileName.empty() || e.fileName.size() > 256 || e.uploader.size() > 512 ||
                    e.comments.size() > 512)
                    __builtin_trap();
                entryUrl("http://host/lib/", e.fileName);
                ++leaves;
            }
        }
    }
    if (leaves != index.remoteCount()) __builtin_trap();
    if (index.entry({ms.size(), 0, 0}) != nullptr) __builtin_trap();
    entryUrl(text, text);
    return 0;
}
