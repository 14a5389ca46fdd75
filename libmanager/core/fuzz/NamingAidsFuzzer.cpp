// Feeds arbitrary bytes to the naming-aid reader and asks it every question
// the program asks, for the sections the input itself names.
#include "codewell/NamingAids.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const kv::codewell::NamingAids aids = kv::codewell::NamingAids::parse(text);
    aids.preferredManufacturers();
    aids.preferredTypes();
    for (const std::string& type : aids.preferredTypes()) {
        for (const auto& title : aids.titles(type))
            if (title.text.empty() || title.text.size() > 20) __builtin_trap();
        aids.hasSuggestions(type);
    }
    // Types named by section headers of the input, and one it cannot know.
    std::size_t open = 0;
    for (int asked = 0; asked < 64 && (open = text.find('[', open)) != std::string_view::npos; ++asked) {
        const std::size_t close = text.find(']', open);
        if (close == std::string_view::npos) break;
        const std::string type(text.substr(open + 1, close - open - 1));
        aids.titles(type);
        aids.hasSuggestions(type);
        open = close;
    }
    aids.titles("no such type");
    return 0;
}
