// Settings files are edited by hand: any text must either parse or be
// refused as damaged, and what parses must write back to text that parses to
// the same settings.
#include "desktop/SettingsStore.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    kv::desktop::SettingsDocument doc;
    try {
        doc = kv::desktop::parseSettings(text);
    } catch (const std::runtime_error&) {
        return 0;
    }
    std::string once = kv::desktop::formatSettings(doc);
    std::string twice = kv::desktop::formatSettings(kv::desktop::parseSettings(once));
    if (once != twice) std::abort();
    return 0;
}
