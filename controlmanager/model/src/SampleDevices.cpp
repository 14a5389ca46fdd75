/*
 * Builds sample device data from a seeded pseudo-random generator. It produces IR code objects,
 * each with a duration table and a pulse sequence; RS-232 code objects that hold command text; and
 * a fully programmed MZA1 whose slots are filled with a random mix of single steps and three-step
 * blocks. Every random value comes from one Lcg in a fixed order, so the same seed gives the same
 * device. Reordering any draw changes the device that every seed produces.
 */
#include "model/SampleDevices.h"

#include <array>

namespace kv::model {

namespace {

// One duration entry: d microseconds as c = 2d ticks of 0.5 us, stored as a
// 16-bit up-counter reload value (-c mod 65536, LE) and an overflow count.
void appendDuration(CodeBytes& out, std::uint32_t micros) {
    // For example, 9000 us gives c = 18000, a reload of 65536 - 18000 = 47536 (0xB9B0, stored as
    // B0 B9) and an overflow count of 0. 96190 us gives c = 192380, a reload of 4228 (0x1084) and
    // an overflow count of 2. The outer % 65536 puts any multiple of 65536, zero included, at a
    // reload of 0.
    std::uint32_t c = micros * 2;
    std::uint16_t reload = std::uint16_t((65536u - (c % 65536u)) % 65536u);
    out.push_back(std::uint8_t(reload));
    out.push_back(std::uint8_t(reload >> 8));
    out.push_back(std::uint8_t((c / 65536u) % 256u));
}

// A small deterministic generator (the benchmarks want the same device
// every run).
struct Lcg {
    std::uint32_t state;
    // Returns the top 24 bits of the updated state. below(n) reduces that value modulo n, so n
    // must not be zero.
    std::uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    std::uint32_t below(std::uint32_t n) { return next() % n; }
};

struct Remote {
    const char* manufacturer;
    const char* type;
    const char* model;
    std::uint8_t address;
};

constexpr std::array<Remote, 6> kRemotes = {{
    {"Norrland", "Television", "NL-4200", 0x04},
    {"Norrland", "DVD Player", "NL-D310", 0x2D},
    {"Barrow Audio", "Receiver", "BR-770", 0x7A},
    {"Skylink", "Satellite", "SKL 2", 0x41},
    {"Barrow Audio", "CD Player", "BR-CD5", 0x7C},
    {"Lumenta", "Projector", "LX Pro 9", 0x18},
}};

constexpr std::array<const char*, 24> kFunctions = {
    "Power",   "Power On", "Power Off", "Vol Up",  "Vol Down", "Mute",    "Ch Up",   "Ch Down",
    "Digit 1", "Digit 2",  "Digit 3",   "Digit 4", "Play",     "Pause",   "Stop",    "Next",
    "Previous", "Menu",    "Enter",     "Input",   "Guide",    "Info",    "Exit",    "Sleep"};

// Draws a remote, a function index f, which becomes command byte 0x10 + f, and a port mask with
// one bit set: 1, 2, 4 or 8. A repeating step is marked in two places: its fifth parameter byte
// and the code object's flags.
MacroStep irStep(Lcg& rng, bool repeatWhilePressed = false) {
    const Remote& r = kRemotes[rng.below(kRemotes.size())];
    std::uint32_t f = rng.below(kFunctions.size());
    std::uint8_t port = std::uint8_t(1u << rng.below(4));
    MacroStep s(kStepLibrary, {0, 0, 0, 0, std::uint8_t(repeatWhilePressed ? 1 : 0), std::uint8_t(rng.below(3)),
                               std::uint8_t(rng.below(6))});
    s.code = std::make_unique<CodeObject>(
        necCodeObject(r.address, std::uint8_t(0x10 + f), r.manufacturer, r.type, r.model, kFunctions[f], port));
    if (repeatWhilePressed) s.code->flags |= CodeObject::kFlagRepeatWhilePressed;
    return s;
}

MacroStep rs232Step(Lcg& rng) {
    static constexpr std::array<const char*, 4> kCommands = {"PWR ON\r", "VOL+05\r", "INPUT HDMI2\r\n", "@MUTE 1\r"};
    MacroStep s(kStepLibrary, {0, 0, 0, 0, 0, 3, 0});
    // The baud index drawn runs from 6 to 10.
    s.code = std::make_unique<CodeObject>(rs232CodeObject(kCommands[rng.below(kCommands.size())], 6 + int(rng.below(5))));
    return s;
}

MacroStep delayStep(Lcg& rng) {
    return MacroStep(kStepDelay, {std::uint8_t(rng.below(3)), std::uint8_t(1 + rng.below(9))});
}

MacroStep internalStep(Lcg& rng) {
    static constexpr std::array<std::array<std::uint8_t, 2>, 8> kCommands = {
        {{1, 0}, {1, 2}, {2, 0x83}, {2, 0x84}, {7, 2}, {8, 0}, {9, 3}, {11, 0}}};
    auto c = kCommands[rng.below(kCommands.size())];
    return MacroStep(kStepInternal, {c[0], kThisUnit, 253, c[1], 0, 0});
}

// Appends steps to `m` until it holds `target` steps: single steps and small
// blocks whose counts match what the editor stores.
void fillMacro(Macro& m, int target, Lcg& rng) {
    // Each draw of 0 to 9 chooses the next addition. Picks 0, 1 and 2 add a three-step block only
    // while three steps still fit. Pick 3 adds a delay, 5 an RS-232 step and 6 to 9 an IR step.
    // Pick 4, or 0 to 2 when there is no room, adds an internal step. No branch adds more steps
    // than room, so the macro stops at exactly target. A macro already at or past target is left
    // unchanged.
    while (m.count < target) {
        int room = target - m.count;
        std::uint32_t pick = rng.below(10);
        if (room >= 3 && pick == 0) {  // toggle between two codes
            m.append(MacroStep(kStepToggle, {2, 0, 0}));
            m.append(irStep(rng));
            m.append(irStep(rng));
        } else if (room >= 3 && pick == 1) {  // repeat an IR code and a pause
            m.append(MacroStep(kStepRepeat, {3, std::uint8_t(2 + rng.below(4)), 2}));
            m.append(irStep(rng));
            m.append(delayStep(rng));
        } else if (room >= 3 && pick == 2) {  // if the zone is on ... else ...
            m.append(MacroStep(kStepStatusTest, {10, 253, 0, 2, 1}));
            m.append(internalStep(rng));
            m.append(irStep(rng));
        } else if (pick <= 4) {
            m.append(pick == 3 ? delayStep(rng) : internalStep(rng));
        } else if (pick == 5) {
            m.append(rs232Step(rng));
        } else {
            m.append(irStep(rng));
        }
    }
}

}  // namespace

CodeObject necCodeObject(std::uint8_t address, std::uint8_t command, const std::string& manufacturer,
                         const std::string& type, const std::string& model, const std::string& function,
                         std::uint8_t portMask) {
    CodeObject c;
    c.period = 26315;  // 38 kHz
    c.dutyCycle = 33;
    c.minRepeats = 1;
    c.codeKind = 1;
    c.portMask = portMask;
    c.manufacturer = manufacturer;
    c.type = type;
    c.model = model;
    c.function = function;
    // Duration table: 1 leader mark, 2 leader space, 3 bit mark, 4 one space,
    // 5 repeat space, 6 frame gap, 7 repeat gap.
    for (std::uint32_t us : {9000u, 4500u, 560u, 1690u, 2250u, 40000u, 96190u}) appendDuration(c.code, us);
    c.categoryCount = 7;
    std::vector<std::uint8_t> seq = {1, 2};
    // Each of the four bytes is followed by its complement, low byte first. For example, address
    // 0x04 with command 0x10 gives 0xEF10FB04. Bits are sent low bit first, each as a mark (index
    // 3) followed by index 4 for a one or index 3 for a zero.
    std::uint32_t word = std::uint32_t(address) | std::uint32_t(std::uint8_t(~address)) << 8 |
                         std::uint32_t(command) << 16 | std::uint32_t(std::uint8_t(~command)) << 24;
    for (int bit = 0; bit < 32; ++bit) {
        seq.push_back(3);
        seq.push_back((word >> bit) & 1 ? 4 : 3);
    }
    seq.push_back(3);
    seq.push_back(6);
    // Entries in seq are 1-based indexes into the duration table. repeatStart counts positions
    // within seq only, not the 21 duration bytes stored before it: 2 leader entries + 64 bit
    // entries + 2 closing entries = 68.
    c.repeatStart = std::uint16_t(seq.size());
    for (std::uint8_t i : {1, 5, 3, 7}) seq.push_back(i);
    c.repeatLength = 4;
    c.code.insert(c.code.end(), seq.begin(), seq.end());
    return c;
}

CodeObject rs232CodeObject(const std::string& text, int baudIndex, std::uint8_t portMask) {
    CodeObject c;
    // Here period holds the baud index, not a timing value, and the whole text forms the repeated
    // part.
    c.period = std::uint32_t(baudIndex);
    c.categoryCount = 0;
    c.framing = 0x10;  // 8 data bits, no parity, 1 stop bit
    c.portMask = portMask;
    c.codeKind = 1;
    c.code.assign(text.begin(), text.end());
    c.repeatLength = std::uint16_t(c.code.size());
    c.manufacturer = "RS-232";
    c.function = text.substr(0, kCodeNameMax);
    return c;
}

DeviceData fullyProgrammedMza1(std::uint32_t seed) {
    Lcg rng{seed};
    DeviceData d = newDevice(kDeviceTypeMZA1);
    d.directoryText = "Living room rack";
    d.unitId = 1;
    d.frontPanelIrZone = 2;
    d.tunerEurope = false;
    d.setSourceName(1, "DVD/CD");
    d.setSourceName(2, "SAT");
    d.setSourceName(3, "TV/VCR");
    static constexpr std::array<const char*, 6> kZones = {"Kitchen", "Living Room", "Den", "Patio", "Master", "Office"};
    // kZones holds six names, so kZoneCount must not exceed six.
    for (int z = 0; z < kZoneCount; ++z) d.zoneNames[std::size_t(z)] = kZones[std::size_t(z)];
    for (int p = 0; p < kPresetCount; ++p) {
        // Preset p holds 8810 + 40p with the top bit set. For example, preset 0 holds 8810 and
        // preset 1 holds 8850.
        d.presetFrequencies[std::size_t(p)] = std::uint16_t(0x8000 | (8810 + 40 * p));
        d.presetNames[std::size_t(p)] = "Station " + std::to_string(p + 1);
    }
    d.flagSet.assign(76, false);
    for (int k : {70, 71, 72}) d.flagSet[std::size_t(k)] = true;

    for (auto& g : d.groups) {
        for (auto& s : g.slots) {
            s.macro = std::make_unique<Macro>();
            if (s.isButton()) {
                if (g.name == kGroupExtraCommands) {
                    s.macro.reset();  // the button slots of this group stay empty
                    continue;
                }
                // Button slots whose number is a multiple of 16, 0 included, are filled up to
                // kButtonMacroLimit. Every other button gets 1 to 24 steps.
                int target = (s.slotNumber % 16 == 0) ? kButtonMacroLimit : int(1 + rng.below(24));
                s.text = "Key " + std::to_string(s.slotNumber);
                fillMacro(*s.macro, target, rng);
            } else {
                s.text = "Scene " + std::to_string(s.slotNumber + 1);
                fillMacro(*s.macro, kExtraCommandMacroLimit, rng);
            }
        }
    }
    return d;
}

}  // namespace kv::model
