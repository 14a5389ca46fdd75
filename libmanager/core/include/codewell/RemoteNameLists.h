// The name lists of the remote dialog's drop-down boxes: the names the
// library already uses, then the preferred names of the naming aids that are
// not in the list yet (compared exactly, so a preferred name the library
// spells the same way is listed once).
//
// Threads: whatever thread may use the library.
#pragma once

#include "codewell/NamingAids.h"
#include "ircode/Library.h"

#include <string>
#include <vector>

namespace kv::codewell {

std::vector<std::string> manufacturerChoices(const ircode::Library& library, const NamingAids& aids);
// The types of `manufacturer` in the library (none when it is empty), then
// the preferred type names.
std::vector<std::string> typeChoices(const ircode::Library& library, const NamingAids& aids,
                                     const std::string& manufacturer);

}  // namespace kv::codewell
