// Placeholder until the naming aids land: no aids.
#include "codewell/NamingAids.h"

namespace kv::codewell {

NamingAids NamingAids::load(const std::string&) { return {}; }
NamingAids NamingAids::parse(std::string_view) { return {}; }
std::vector<std::string> NamingAids::preferredManufacturers() const { return {}; }
std::vector<std::string> NamingAids::preferredTypes() const { return {}; }
std::vector<FunctionTitle> NamingAids::titles(const std::string&) const { return {}; }
bool NamingAids::hasSuggestions(const std::string&) const { return false; }
std::string defaultNamingAidPath() { return "rmtwiz.ini"; }

}  // namespace kv::codewell
