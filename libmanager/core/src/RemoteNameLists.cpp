/*
 * Builds the names offered for a remote's manufacturer and type: the names the library already
 * uses, in the library's order, followed by any preferred names from the naming aids not already
 * among them.
 */
#include "codewell/RemoteNameLists.h"

#include <algorithm>

namespace kv::codewell {
namespace {

// Comparison is exact and case-sensitive, so a preferred name differing only in case is still
// appended; a preferred name listed twice is added once.
std::vector<std::string> withPreferred(std::vector<std::string> names, const std::vector<std::string>& preferred) {
    for (const std::string& p : preferred)
        if (std::find(names.begin(), names.end(), p) == names.end()) names.push_back(p);
    return names;
}

}  // namespace

std::vector<std::string> manufacturerChoices(const ircode::Library& library, const NamingAids& aids) {
    return withPreferred(library.manufacturers(), aids.preferredManufacturers());
}

std::vector<std::string> typeChoices(const ircode::Library& library, const NamingAids& aids,
                                     const std::string& manufacturer) {
    std::vector<std::string> names;
    // With no manufacturer chosen only the preferred types are offered.
    if (!manufacturer.empty()) names = library.types(manufacturer);
    return withPreferred(std::move(names), aids.preferredTypes());
}

}  // namespace kv::codewell
