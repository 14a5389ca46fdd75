// Fuzzes the macro text reader: any text must read or fail with a located
// error, and every macro that reads must write to a text that reads back to
// the same stored macro.
#include "model/MacroText.h"

#include <cstdlib>
#include <string_view>

namespace {

std::optional<kv::model::LibraryFunction> fakeLibrary(const kv::model::LibraryKey& key) {
    if (key.function.empty() || key.function[0] == 'x') return std::nullopt;
    kv::model::LibraryFunction f;
    f.codeKind = 1;
    f.codeFormat = key.function[0] == 'f' ? 1 : 2;
    f.period = 26000;
    f.categoryCount = 1;
    f.repeatStart = std::uint16_t(key.model.size());
    f.repeatLength = 1;
    f.minimumRepeats = std::uint8_t(key.type.size());
    f.sustain = std::uint8_t(key.manufacturer.size() & 1);
    f.code.assign(3 + f.repeatStart + 1, 1);
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kv::model;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Macro m;
    try {
        m = readMacro(text, fakeLibrary);
    } catch (const MacroTextError& e) {
        if (e.line() == 0 || e.column() == 0) std::abort();
        return 0;
    }
    if (m.count < 0 || m.count > kMacroCapacity) std::abort();
    const std::string written = writeMacroText(m);
    Macro back;
    try {
        back = readMacro(written);
    } catch (const MacroTextError&) {
        std::abort();
    }
    if (!(back == m) || writeMacroText(back) != written) std::abort();
    (void)showMacro(m);
    (void)firstCloseFinding(editListFromMacro(m));
    return 0;
}
