/*
 * Turns a library's remotes into the macro model's function records. librarySource returns a
 * lookup that fetches each remote at most once into a shared cache, then finds the asked function
 * in it; libraryFunction copies the function's fields and its names.
 */
#include "libaccess/FunctionSource.h"

#include <map>
#include <optional>
#include <string>

namespace kv::libaccess {

model::LibraryFunction libraryFunction(const ircode::RemoteRecord& remote, const ircode::FunctionBlock& f) {
    model::LibraryFunction out;
    out.codeKind = f.codeKind;
    out.codeFormat = f.codeFormat;
    out.period = f.period;
    out.categoryCount = f.categoryCount;
    out.repeatStart = f.repeatStart;
    out.repeatLength = f.repeatLength;
    out.minimumRepeats = f.minimumRepeats;
    out.sustain = f.sustain;
    out.dutyCycle = f.dutyCycle;
    out.reserved1 = f.reserved1;
    out.reserved2 = f.reserved2;
    out.captureProtocolVersion = f.captureProtocolVersion;
    out.code = f.code;
    // Names go in the order manufacturer, type, model, function, each as the remote and the
    // function spell them.
    out.names = {remote.manufacturer, remote.type, remote.model, f.name};
    return out;
}

model::LibraryCodeSource librarySource(std::shared_ptr<const ircode::Library> library) {
    // Keyed by the names as asked: the engine matches remotes without regard
    // to case, so differently spelled keys only cost another fetch.
    using Cache = std::map<std::string, std::optional<ircode::RemoteRecord>>;
    auto cache = std::make_shared<Cache>();
    return [library = std::move(library), cache](const model::LibraryKey& k) -> std::optional<model::LibraryFunction> {
        // The NUL separators keep keys apart that plain joining would merge, such as "ab"+"c" and
        // "a"+"bc".
        const std::string id = k.manufacturer + '\0' + k.type + '\0' + k.model;
        auto it = cache->find(id);
        // A failed fetch is cached as nullopt too, so a remote the library lacks is asked for only
        // once.
        if (it == cache->end()) it = cache->emplace(id, library->fetch({k.manufacturer, k.type, k.model})).first;
        if (!it->second) return std::nullopt;
        const ircode::FunctionBlock* f = it->second->findFunction(k.function);
        if (!f) return std::nullopt;
        return libraryFunction(*it->second, *f);
    };
}

}  // namespace kv::libaccess
