#include "designer/setup/SetupTexts.h"

namespace kv::designer::setup {

std::string zoneTabTitle(int zone) { return "Zone " + std::to_string(zone + 1); }

std::string sourceTabTitle(int source, bool controller) {
    // Source 1 of a controller is its built-in tuner.
    if (source == 0 && controller) return "Source 1 / Internal Tuner";
    return "Source " + std::to_string(source + 1);
}

}  // namespace kv::designer::setup
