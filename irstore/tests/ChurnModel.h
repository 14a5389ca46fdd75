// The remotes the crash tests write: remote `id` at version `version` has
// deterministic keys and contents, so the parent process can tell exactly
// what a library must hold from the child's log alone.
//
// Log lines (one per line, the child syncs after each):
//   "I W id version"  about to write;   "W id version"  written (returned 1)
//   "I D id"          about to delete;  "D id"          deleted (returned 1)
//   "I C"             about to compact; "C"             compacted
//   "X"               the announced operation changed nothing (returned 0)
#pragma once

#include <string>

#include "RecordFixture.h"

namespace irtest {

inline std::string churnManufacturer(int id) { return "Maker" + std::to_string(id % 5); }
inline std::string churnType(int id) { return "Kind" + std::to_string(id % 3); }
inline std::string churnModel(int id) { return "Model" + std::to_string(id); }

inline Bytes churnRemote(int id, int version) {
    std::vector<std::uint16_t> lengths(std::size_t(1 + (id * 7 + version * 13) % 15));
    for (std::size_t f = 0; f < lengths.size(); ++f)
        lengths[f] = std::uint16_t(8 + (id + version * 31 + int(f) * 17) % 150);
    return makeRemote(churnManufacturer(id), churnType(id), churnModel(id), lengths,
                      std::uint32_t(id * 100003 + version));
}

}  // namespace irtest
