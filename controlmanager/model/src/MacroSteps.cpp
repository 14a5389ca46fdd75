/*
 * Converts between stored macros and the editor's step list. A stored macro is a flat array of
 * typed steps in which each block head records how many steps it covers. The editor's list of
 * EditSteps shows nesting by level, with explicit Else and End markers. editListFromMacro rebuilds
 * the markers from the head counts, and macroFromEditList recomputes those counts from the
 * markers. Steps of an unknown stored kind become Foreign and keep their kind and data, so they
 * can be written back. The rest builds the one-line texts shown for each step, including RS-232
 * framing and internal command names.
 */
#include "model/MacroSteps.h"

#include "model/ModelMessages.h"
#include "model/Rs232Escapes.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace kv::model {
namespace {

template <typename... A>
std::string format(const char* fmt, A... args) {
    // snprintf cuts the result at 255 characters and always ends it with a null.
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// The listed bytes fill data from index 0 in order; the remaining bytes keep EditStep's defaults.
EditStep make(EditKind kind, std::initializer_list<std::uint8_t> bytes) {
    EditStep s;
    s.kind = kind;
    std::size_t i = 0;
    for (auto b : bytes) s.data[i++] = b;
    return s;
}

// Any stored kind not listed here becomes Foreign.
EditKind editKindOfStored(std::uint32_t kind) {
    switch (kind) {
    case kStepLibrary: return EditKind::Library;
    case kStepDelay: return EditKind::Delay;
    case kStepDirect: return EditKind::Direct;
    case kStepStop: return EditKind::Stop;
    case kStepToggle: return EditKind::Toggle;
    case kStepRepeat: return EditKind::Repeat;
    case kStepStatusTest: return EditKind::StatusTest;
    case kStepInternal: return EditKind::Internal;
    default: return EditKind::Foreign;
    }
}

// Data byte holding a block head's count of inner steps.
int totalCountByte(EditKind kind) {
    switch (kind) {
    case EditKind::Toggle: return 0;
    case EditKind::Repeat: return 2;
    case EditKind::StatusTest: return 3;
    default: return -1;
    }
}
// The Status Test data byte that counts the inner steps coming before its Else.
constexpr int kStatusBeforeElseByte = 4;

// Markers are never stored, and foreign steps are stored only when the caller asks to keep them.
bool keeps(const EditStep& s, ForeignSteps foreign) {
    if (s.isMarker()) return false;
    return s.kind != EditKind::Foreign || foreign == ForeignSteps::Keep;
}

}  // namespace

// ---- construction ----------------------------------------------------------

EditStep EditStep::library(CodeObject code, bool repeatWhilePressed, std::uint8_t selector, std::uint8_t target) {
    EditStep s;
    s.kind = EditKind::Library;
    s.data[kLibraryRepeatFlagByte] = repeatWhilePressed ? 1 : 0;
    s.data[kLibraryOutputByte] = selector;
    s.data[kLibraryTargetByte] = target;
    s.code = std::move(code);
    return s;
}
EditStep EditStep::delay(std::uint8_t seconds, std::uint8_t tenths) { return make(EditKind::Delay, {seconds, tenths}); }
EditStep EditStep::direct(const std::array<std::uint8_t, 7>& b) {
    return make(EditKind::Direct, {b[0], b[1], b[2], b[3], b[4], b[5], b[6]});
}
EditStep EditStep::stop() { return make(EditKind::Stop, {}); }
EditStep EditStep::toggle() { return make(EditKind::Toggle, {}); }
EditStep EditStep::repeat(std::uint8_t mode, std::uint8_t count) { return make(EditKind::Repeat, {mode, count}); }
EditStep EditStep::statusTest(std::uint8_t condition, std::uint8_t zone) {
    return make(EditKind::StatusTest, {condition, zone});
}
EditStep EditStep::internal(std::uint8_t command, std::uint8_t parameter, std::uint8_t unit, std::uint8_t zone) {
    // The stored byte order is command, unit, zone, parameter, not the order of the arguments;
    // stepText reads them back as d[0], d[3], d[1], d[2].
    return make(EditKind::Internal, {command, unit, zone, parameter});
}
EditStep EditStep::marker(EditKind kind, int level) {
    EditStep s;
    s.kind = kind;
    s.level = level;
    return s;
}
EditStep EditStep::foreign(std::uint32_t storedKind, const std::array<std::uint8_t, kStepDataSize>& data) {
    EditStep s;
    s.kind = EditKind::Foreign;
    s.storedKind = storedKind;
    // The whole data array is kept, so writing the step back reproduces it.
    s.data = data;
    return s;
}

std::int64_t storedKindOf(const EditStep& step) {
    switch (step.kind) {
    case EditKind::Foreign: return step.storedKind;
    case EditKind::Library: return kStepLibrary;
    case EditKind::Delay: return kStepDelay;
    case EditKind::Direct: return kStepDirect;
    case EditKind::Stop: return kStepStop;
    case EditKind::Toggle: return kStepToggle;
    case EditKind::Repeat: return kStepRepeat;
    case EditKind::StatusTest: return kStepStatusTest;
    case EditKind::Internal: return kStepInternal;
    // Markers and any other kind give -1.
    default: return -1;
    }
}

// ---- stored macro to editing list -------------------------------------------

EditStep editStepFromStored(const MacroStep& m) {
    EditStep s;
    s.kind = editKindOfStored(m.kind);
    s.data = m.data;
    if (s.kind == EditKind::Foreign) s.storedKind = m.kind;
    // A code object is taken only for library steps that carry one.
    if (s.kind == EditKind::Library && m.code) s.code = *m.code;
    return s;
}

// For each stored step, the level is set to the number of open blocks, the step is counted against
// every open block, a new block is opened if the step is a head, and settle runs. For example, a
// Repeat with count 2 followed by two Delays gives Repeat(0), Delay(1), Delay(1), End(1).
EditList editListFromMacro(const Macro& macro) {
    struct Open {
        int remaining;     // stored steps still to come inside the block
        int beforeElse;    // Status Test: steps still to come before the Else
        bool isTest;
        bool elseDone;
    };
    EditList list;
    std::vector<Open> open;

    // Markers get the block's inner level, which is the open count before the pop. A test closed
    // before its Else was placed gets one here, so every test ends up with both markers.
    auto closeTop = [&] {
        const int level = int(open.size());
        if (open.back().isTest && !open.back().elseDone) list.push_back(EditStep::marker(EditKind::Else, level));
        list.push_back(EditStep::marker(EditKind::End, level));
        open.pop_back();
    };
    // After each step: put the Else of the innermost test when its count
    // before the Else is used up, and close every block whose count is.
    // A block that runs out while an inner one is still open closes the
    // inner one with it (a damaged macro), innermost first.
    auto settle = [&] {
        for (;;) {
            // With Test counts total 3 and before-Else 1, the first inner step drops beforeElse to
            // 0 with 2 remaining, so the Else goes here. When both counts run out together, no
            // Else is placed here, and closeTop adds it just before the End.
            if (!open.empty() && open.back().isTest && !open.back().elseDone && open.back().beforeElse <= 0 &&
                open.back().remaining >= 0) {
                if (open.back().remaining > 0) {
                    list.push_back(EditStep::marker(EditKind::Else, int(open.size())));
                    open.back().elseDone = true;
                }
            }
            std::size_t spent = open.size();
            // Finds the outermost block whose count is used up; that block and every block inside
            // it are closed, innermost first.
            for (std::size_t i = 0; i < open.size(); ++i) {
                if (open[i].remaining <= 0) {
                    spent = i;
                    break;
                }
            }
            if (spent == open.size()) return;
            while (open.size() > spent) closeTop();
        }
    };

    // The stored count is clamped to 0..kMacroCapacity before the steps are read.
    const int count = std::clamp(macro.count, 0, kMacroCapacity);
    for (int i = 0; i < count; ++i) {
        EditStep s = editStepFromStored(macro.steps[std::size_t(i)]);
        s.level = int(open.size());
        for (auto& o : open) {
            --o.remaining;
            --o.beforeElse;
        }
        list.push_back(s);
        if (s.isBlockHead()) {
            Open o{};
            // Each head's count comes from the data byte that totalCountByte names for its kind.
            o.remaining = s.data[std::size_t(totalCountByte(s.kind))];
            o.isTest = s.kind == EditKind::StatusTest;
            o.beforeElse = o.isTest ? s.data[kStatusBeforeElseByte] : 0;
            o.elseDone = false;
            open.push_back(o);
        }
        settle();
    }
    while (!open.empty()) closeTop();
    return list;
}

// ---- editing list to stored macro -------------------------------------------

std::size_t blockEnd(const EditList& list, std::size_t head, std::size_t* elseIndex) {
    // A block's own markers sit one level deeper than its head, and the scan stops at the first
    // shallower entry. It returns list.size() when no End is found. elseIndex gets only the first
    // Else at that level, or list.size() if there is none.
    const int inner = list[head].level + 1;
    if (elseIndex) *elseIndex = list.size();
    for (std::size_t j = head + 1; j < list.size(); ++j) {
        if (list[j].level < inner) break;
        if (list[j].level != inner) continue;
        if (list[j].kind == EditKind::End) return j;
        if (list[j].kind == EditKind::Else && elseIndex && *elseIndex == list.size()) *elseIndex = j;
    }
    return list.size();
}

int storedStepCount(const EditList& list, ForeignSteps foreign) {
    int n = 0;
    for (const auto& s : list)
        if (keeps(s, foreign)) ++n;
    return n;
}

Macro macroFromEditList(const EditList& list, ForeignSteps foreign) {
    // Because of this check, the count never passes kMacroCapacity, so each kept step has a slot
    // in the fixed steps array.
    if (storedStepCount(list, foreign) > kMacroCapacity) throw modelError(kMsgMacroOverCapacity, {kMacroCapacity});
    Macro macro;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const EditStep& s = list[i];
        if (!keeps(s, foreign)) continue;
        MacroStep& m = macro.steps[std::size_t(macro.count++)];
        m.kind = std::uint32_t(storedKindOf(s));
        m.data = s.data;
        if (s.kind == EditKind::Library) {
            for (int b = 0; b < 4; ++b) m.data[std::size_t(b)] = 0;  // the old memory link
            if (s.code) m.code = std::make_unique<CodeObject>(*s.code);
        }
        if (s.isBlockHead()) {
            std::size_t elseAt = list.size();
            const std::size_t end = blockEnd(list, i, &elseAt);
            // Counts the kept steps between the head and its End, and before counts only those
            // ahead of the Else; markers and dropped foreign steps are excluded. For example,
            // Test, A, Else, B, C, End gives total 3 and before 1. Both counts are stored as
            // single bytes.
            int total = 0, before = 0;
            for (std::size_t j = i + 1; j < end; ++j) {
                if (!keeps(list[j], foreign)) continue;
                ++total;
                if (j < elseAt) ++before;
            }
            m.data[std::size_t(totalCountByte(s.kind))] = std::uint8_t(total);
            if (s.kind == EditKind::StatusTest) m.data[kStatusBeforeElseByte] = std::uint8_t(before);
        }
    }
    return macro;
}

// ---- texts -------------------------------------------------------------------

int baudRate(std::uint32_t index) { return index < kBaudRates.size() ? kBaudRates[index] : 0; }

int lowestPort(std::uint8_t portMask) {
    // The lowest set bit gives the port number, so 0x06 gives 2; an empty mask reads as port 1.
    for (int n = 0; n < 8; ++n)
        if (portMask & (1u << n)) return n + 1;
    return 1;
}

std::uint8_t makeFraming(int dataBits, char parity, int stopBits) {
    static const char kParity[] = "NEOMS";
    // Parity is the letter's index in "NEOMS", and an unknown letter stays 0. Two stop bits set
    // 0x08 and eight data bits set 0x10, so 8 data bits, 'E' and 1 stop bit give 0x11.
    int p = 0;
    for (int i = 0; i < 5; ++i)
        if (kParity[i] == parity) p = i;
    return std::uint8_t(p | (stopBits == 2 ? 0x08 : 0) | (dataBits == 8 ? 0x10 : 0));
}

Framing decodeFraming(std::uint8_t framing) {
    // The low three bits index the parity letter, and values 5 to 7 show '?'. Anything but bit
    // 0x08 means 1 stop bit, and anything but bit 0x10 means 7 data bits.
    static const char kParity[] = "NEOMS???";
    return {framing & 0x10 ? 8 : 7, kParity[framing & 7], framing & 0x08 ? 2 : 1};
}

CodeObject makeRs232Code(std::vector<std::uint8_t> bytes, std::uint32_t baudIndex, std::uint8_t framing,
                         std::uint8_t portMask) {
    // The string must be at most 60 bytes with a valid baud index. period holds that index, and
    // the whole string becomes the repeated part, starting at 0.
    if (bytes.size() > 60 || baudIndex >= kBaudRates.size()) throw modelError(kMsgRs232Invalid);
    CodeObject c;
    c.period = baudIndex;
    c.repeatLength = std::uint16_t(bytes.size());
    c.code = std::move(bytes);
    c.framing = framing;
    c.portMask = portMask;
    c.codeKind = 1;
    return c;
}

std::string serialPortText(const CodeObject& code) {
    const Framing f = decodeFraming(code.framing);
    // baudRate gives 0 for an index outside kBaudRates, and the text then shows "?", as in "Serial
    // Port (? 8N1):".
    const int baud = baudRate(code.period);
    return format("Serial Port (%s %d%c%d):", baud ? std::to_string(baud).c_str() : "?", f.dataBits, f.parity,
                  f.stopBits);
}

std::string statusConditionText(int condition) {
    switch (condition) {
    case 1: case 2: case 3: case 4: return format("Source %d is selected", condition);
    case 10: return "This Zone is on";
    case 11: return "This Zone is muted";
    case 12: return "Any Zone is on";
    case 15: return "Page Trigger is set";
    default: return format("condition %d", condition);
    }
}

// Units are shown counting from 1, except kThisUnit.
std::string unitText(int unit) { return unit == kThisUnit ? "This Unit" : format("Unit %d", unit + 1); }

std::string zoneText(int zone) {
    // Regular zones 0 to kZoneCount-1 are shown counting from 1, and the special values get names;
    // any other value also shows its number plus one.
    if (zone >= 0 && zone < kZoneCount) return format("Zone %d", zone + 1);
    switch (zone) {
    case kZoneThis: return "This Zone";
    case kZoneParty: return "Party Mode";
    case kZoneAll: return "All Zones";
    default: return format("Zone %d", zone + 1);
    }
}

std::string internalCommandText(int command, int parameter, int unit, int zone) {
    const std::string u = unitText(unit);
    const std::string z = zoneText(zone);
    auto both = [&](const char* what) { return format("[%s] [%s] %s", u.c_str(), z.c_str(), what); };
    auto upDown = [&](const char* up, const char* down, const char* reset) -> std::string {
        // 0x83 steps the setting up and 0x84 steps it down. 0 resets only where a reset text is
        // given, and any other value is shown raw.
        if (parameter == 0x83) return both(up);
        if (parameter == 0x84) return both(down);
        if (parameter == 0 && reset) return both(reset);
        return both(format("Command %d value %d", command, parameter).c_str());
    };
    switch (command) {
    case 1:
        return both(format("Select Source %d", parameter + 1).c_str());
    case 2: return upDown("Volume Up", "Volume Down", nullptr);
    case 3: return upDown("Bass Up", "Bass Down", "Bass Reset to 0");
    case 4: return upDown("Treble Up", "Treble Down", "Treble Reset to 0");
    case 5: return upDown("Balance Right", "Balance Left", "Balance Reset to 0");
    case 6: return upDown("Page Volume Up", "Page Volume Down", nullptr);
    case 7:
        if (parameter == 1) return both("Mute On");
        if (parameter == 0) return both("Mute Off");
        if (parameter == 2) return both("Mute Toggle");
        return both(format("Command %d value %d", command, parameter).c_str());
    case 8: return both("Power Off");
    case 9: {
        // Tuner commands name only the unit.
        auto tuner = [&](const std::string& what) { return format("[%s] %s", u.c_str(), what.c_str()); };
        // Values 0 to 11 select presets 1 to 12, and 0x80 to 0x8B store into presets 1 to 12, so
        // 0x82 stores into preset 3.
        if (parameter >= 0 && parameter <= 11) return tuner(format("Select tuner preset %d", parameter + 1));
        if (parameter >= 0x80 && parameter <= 0x8B)
            return tuner(format("Store current frequency in tuner preset %d", parameter - 0x7F));
        switch (parameter) {
        case 0x20: return tuner("Select AM band");
        case 0x21: return tuner("Select FM band");
        case 0x22: return tuner("Toggle AM/FM band");
        case 0x23: return tuner("Tuner Step Down");
        case 0x24: return tuner("Tuner Step Up");
        case 0x25: return tuner("Tuner Scan Down");
        case 0x26: return tuner("Tuner Scan Up");
        case 0x27: return tuner("Previous Tuner Preset");
        case 0x28: return tuner("Next Tuner Preset");
        default: return tuner(format("Tuner command %d", parameter));
        }
    }
    case 11: return both(parameter == 0 ? "Lock" : "Unlock");
    default: return both(format("Command %d value %d", command, parameter).c_str());
    }
}

std::pair<std::string, std::string> stepText(const EditStep& s) {
    const auto& d = s.data;
    switch (s.kind) {
    case EditKind::Library: {
        if (!s.code) return {"", ""};
        const CodeObject& c = *s.code;
        if (c.isRs232()) {
            std::string text = formatRs232Text(c.code.toVector(), Rs232TextForm::Escaped, 16);
            // The escaped text is cut to 70 characters for display.
            if (text.size() > 70) text.resize(70);
            return {serialPortText(c), text};
        }
        // An IR code is named after the lowest port in its mask, so a code sent on several ports
        // shows only one of them.
        return {format("Port %d: %s / %s / %s", lowestPort(c.portMask), c.manufacturer.c_str(), c.type.c_str(),
                       c.model.c_str()),
                c.function};
    }
    case EditKind::Delay: return {format("Pause for %d.%d seconds", d[0], d[1]), ""};
    case EditKind::Direct:
        return {format("Command Bytes: %02X %02X %02X %02X %02X %02X %02X", d[0], d[1], d[2], d[3], d[4], d[5], d[6]),
                ""};
    case EditKind::Stop: return {"Stop running the macro at this point", ""};
    case EditKind::Toggle: return {"Toggle between the following two codes", ""};
    case EditKind::Repeat:
        switch (d[0]) {
        case kRepeatUntilReleased: return {"Repeat until button is released", ""};
        case kRepeatUntilPressed: return {"Repeat until button is pressed", ""};
        case kRepeatForever: return {"Repeat Forever", ""};
        // Any other mode repeats d[1] times, and a count of 1 gives "time" rather than "times".
        default: return {format("Repeat %d time%s", d[1], d[1] == 1 ? "" : "s"), ""};
        }
    case EditKind::StatusTest: return {"If " + statusConditionText(d[0]) + " then", ""};
    // Passes the bytes in the stored order that EditStep::internal wrote: command, parameter,
    // unit, zone.
    case EditKind::Internal: return {internalCommandText(d[0], d[3], d[1], d[2]), ""};
    case EditKind::End: return {"End", ""};
    case EditKind::Else: return {"Else", ""};
    case EditKind::Foreign: break;
    }
    return {"", ""};
}

}  // namespace kv::model
