// The settings commands of both tools: read and change the per-user settings
// every program of the suite shares (the store named by KORVANE_REGISTRY, or
// the user's configuration directory). Compiled into mzatool and cmltool.
#include "desktop/SettingsStore.h"
#include "desktop/SettingsText.h"
#include "tools/Args.h"
#include "tools/Command.h"
#include "tools/Json.h"

#include <iostream>

namespace {

using namespace kv::tools;
using namespace kv::desktop;

// Bad setting names and values are usage errors of the command line.
template <typename F>
auto asUsage(F f) {
    try {
        return f();
    } catch (const SettingTextError& e) {
        throw UsageError(static_cast<const kv::MessageError&>(e));
    }
}

int runGet(Args& a) {
    a.finish(1, 1);
    SettingsStore store;
    std::cout << asUsage([&] { return settingsGet(store, a.pos(0)); }) << "\n";
    return 0;
}

int runSet(Args& a) {
    a.finish(2, 2);
    SettingsStore store;
    asUsage([&] { settingsSet(store, a.pos(0), a.pos(1)); });
    return 0;
}

int runDelete(Args& a) {
    a.finish(1, 1);
    SettingsStore store;
    asUsage([&] { settingsDelete(store, a.pos(0)); });
    return 0;
}

int runList(Args& a) {
    const bool asJson = a.flag("--json");
    a.finish(0, 0);
    SettingsStore store;
    if (!asJson) {
        std::cout << settingsList(store);
        return 0;
    }
    const char* sep = "[";
    for (const auto& s : settingsListed(store)) {
        std::cout << sep << "{\"name\": " << jsonString(s.name) << ", \"type\": ";
        // A DWORD is shown in decimal, so it is a JSON number as it stands.
        if (s.type == SettingType::Dword) std::cout << "\"dword\", \"value\": " << s.text << "}";
        else std::cout << "\"string\", \"value\": " << jsonString(s.text) << "}";
        sep = ",\n ";
    }
    std::cout << (*sep == '[' ? "[]\n" : "]\n");
    return 0;
}

CommandRegistration regGet{{"settings get", "KEY",
                            "prints a setting (KEY as common/Comm/Last Port or program/SUB/VALUE), its default when "
                            "missing",
                            runGet}};
CommandRegistration regSet{{"settings set", "KEY dword:N|string:TEXT", "stores a setting", runSet}};
CommandRegistration regDelete{{"settings delete", "KEY", "removes a setting value, or a key (common/SUB, program/SUB)",
                               runDelete}};
CommandRegistration regList{{"settings list", "[--json]", "prints every known setting as the programs read it", runList}};

}  // namespace
