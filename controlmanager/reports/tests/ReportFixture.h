// A small system for the report tests: a controller whose settings and
// macros cover every kind of line the reports write, and a keypad that was
// never saved nor sent.
#pragma once

#include "model/MacroSteps.h"
#include "model/Tuner.h"
#include "reports/ConfigurationReport.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

namespace kv::reports::test {

inline model::CodeObject irCode(const char* function, bool repeat = false) {
    model::CodeObject c;
    c.categoryCount = 1;
    c.period = 26000;
    c.portMask = 0x02;
    c.flags = repeat ? model::CodeObject::kFlagRepeatWhilePressed : 0;
    c.manufacturer = "Acme";
    c.type = "TV";
    c.model = "X-100";
    c.function = function;
    c.code = {1, 2, 3, 0};
    c.repeatLength = 1;
    return c;
}

inline model::EditStep at(model::EditStep s, int level) {
    s.level = level;
    return s;
}

// Every step kind, blocks nested three deep, a Status Test with an Else.
// Stored texts are Windows-1252 and some hold characters markup would take.
inline model::EditList sampleSteps() {
    using model::EditKind;
    using model::EditStep;
    return {
        EditStep::library(irCode("Power")),
        EditStep::library(irCode("Vol <Up> & \"more\"", true), true),
        EditStep::library(model::makeRs232Code({'P', 'W', '{', '1', '}', '\\', 0xE9, '\r'})),
        EditStep::delay(1, 5),
        EditStep::direct({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}),
        EditStep::repeat(model::kRepeatCount, 3),
        at(EditStep::toggle(), 1),
        at(EditStep::library(irCode("Input 1")), 2),
        at(EditStep::library(irCode("Input 2")), 2),
        EditStep::marker(EditKind::End, 2),
        EditStep::marker(EditKind::End, 1),
        EditStep::statusTest(1, 0),
        at(EditStep::statusTest(2, 1), 1),
        at(EditStep::delay(0, 3), 2),
        EditStep::marker(EditKind::Else, 2),
        at(EditStep::stop(), 2),
        EditStep::marker(EditKind::End, 2),
        EditStep::marker(EditKind::Else, 1),
        at(EditStep::internal(1, 0), 1),
        EditStep::marker(EditKind::End, 1),
    };
}

inline model::DeviceData sampleController() {
    model::DeviceData d = model::newDevice(model::kDeviceTypeMZA1);
    d.frontPanelIrZone = 2;
    d.paging = false;
    d.unitId = 1;
    d.autoMute = true;
    d.zoneNames = {"Kitchen", "Living {Room}", "Caf\xE9", "", "Den", "Patio"};
    d.zones[0].bass = 4;
    d.zones[0].treble = -3;
    d.zones[0].balance = -5;
    d.zones[1].balance = 7;
    d.zones[1].partyMode = 0;
    d.zones[2].maximumVolume = 55;
    d.setSourceName(0, "Tuner");
    d.setSourceName(1, "");
    d.setSourceName(2, "CD");
    d.setSourceName(3, "Sat \xE9 \\ {x}");
    d.sourceVolumeOffsets = {2, 0, -4, 0};
    d.presetFrequencies[0] = model::fmPresetWord(10110);
    d.presetFrequencies[1] = model::amPresetWord(1010);
    d.presetFrequencies[2] = model::fmPresetWord(8810);
    d.presetNames[2] = "Jazz";
    const model::Macro macro = model::macroFromEditList(sampleSteps());
    auto put = [&](const char* group, std::uint32_t key, std::uint32_t number, const char* text) {
        model::CommandSlot* s = d.group(group)->find(key, number);
        s->text = text;
        s->macro = std::make_unique<model::Macro>(macro);
    };
    put(model::kGroupPress, model::kButtonGroupKey, model::buttonSlot(0, 3), "Movie <Night>");
    put(model::kGroupPressAndHold, model::kButtonGroupKey, model::buttonSlot(1, 1), "");
    put(model::kGroupExtraCommands, 2, 5, "untitled");
    put(model::kGroupDoublePress, model::kButtonGroupKey, model::buttonSlot(6, 14), "Power");
    return d;
}

inline ConfigurationInput sampleSystem() {
    ConfigurationInput in;
    in.fileName = "/home/installer/Smith House.mza";
    in.devices.push_back({"Main Controller", model::kDeviceTypeMZA1, 1709629620, 1709716020, sampleController()});
    in.devices.push_back({"Kitchen Keypad \xE9", model::kDeviceTypeK2210, 0, 0, model::newDevice(model::kDeviceTypeK2210)});
    in.devices.push_back({"Old Panel", 11, 1709629620, 0, std::nullopt});
    return in;
}

// Dates in the expected files are UTC.
inline void useUtc() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

inline std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Compares `actual` with the expected file; KV_UPDATE_EXPECTED=1 rewrites it
// instead (after a deliberate change of the layout, to be read over before
// it is committed).
inline std::string expectedFile(const std::string& name, const std::string& actual) {
    const std::string path = std::string(KV_TEST_DATA_DIR) + "/" + name;
    if (const char* u = std::getenv("KV_UPDATE_EXPECTED"); u && *u == '1') {
        std::ofstream(path, std::ios::binary) << actual;
    }
    return readFile(path);
}

}  // namespace kv::reports::test
