// The program of one device: `DeviceData` and what it owns.
//
// A device of a system (an MZA1 audio controller, type 19, or a K2210 wall
// keypad, type 20) is held in memory as one `DeviceData`. The same object is
// written to and read from the device data stream (model/DeviceStream.h),
// translated by the compiler and edited by the keypad and macro editors.
//
// Ownership is strictly downward and every copy is deep:
//
//   DeviceData ──owns──> CommandGroup (ordered)
//   CommandGroup ──owns──> CommandSlot (ordered; a deque, so references to
//                                        slots stay valid as slots are appended)
//   CommandSlot ──owns──> Macro (optional, unique_ptr)
//   Macro ──holds──> exactly 64 MacroStep entries + a step count
//   MacroStep of kind 1 ──owns──> CodeObject (optional, unique_ptr)
//
// Copying a DeviceData, group, slot, macro or step duplicates everything below
// it, so a copy never shares a macro or code object with its original.
//
// Addressing. A slot is addressed by (group key, slot number):
//   group key 254        the device's buttons; slot number = page * 76 + key,
//                        keys 1-76, pages 0-6, so slots 1-532. On an MZA1
//                        pages 0-5 are the keypads of zones 1-6 and page 6 the
//                        front panel (slots 470-480).
//   group keys 0-5       the extra commands of zones 1-6 (only in the
//                        "Extra Commands" group), slot numbers 0-199.
//
// Limits: a macro of a button slot holds at most 64 stored steps, one of an
// extra command at most 20 (`macroStepLimit`).
//
// Threads: one object is used by one thread at a time; distinct objects are
// independent of each other.
#pragma once

#include "model/CodeBytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace kv::model {

// ---- device types and their model names ------------------------------------

inline constexpr int kDeviceTypeMZA1 = 19;
inline constexpr int kDeviceTypeK2210 = 20;

// "MZA1" for 19, "K2210" for 20, "(unknown)" for anything else (string-table
// entries 16064 and 16065; the last is not in the table).
std::string modelName(int deviceType);

// ---- fixed sizes ------------------------------------------------------------

inline constexpr int kZoneCount = 6;
inline constexpr int kSourceCount = 4;          // sources the program sets
inline constexpr int kSourceNameSlots = 6;      // slots stored (two unused)
inline constexpr int kPresetCount = 12;
inline constexpr std::size_t kSourceNameMax = 63;   // characters, no NUL
inline constexpr std::size_t kPresetNameMax = 63;
inline constexpr std::size_t kDirectoryTextMax = 31;  // char[32] with NUL
inline constexpr std::size_t kModelNameMax = 31;      // char[32] with NUL
inline constexpr std::size_t kGroupNameMax = 35;      // char[36] with NUL
inline constexpr std::size_t kCodeNameMax = 20;       // name fields: char[21]

inline constexpr std::uint32_t kButtonGroupKey = 254;
inline constexpr int kKeysPerPage = 76;
inline constexpr int kPageCount = 7;
inline constexpr std::uint32_t kButtonSlotCount = kKeysPerPage * kPageCount;  // 532
inline constexpr int kExtraCommandsPerZone = 200;

inline constexpr int kMacroCapacity = 64;        // entries in every Macro
inline constexpr int kButtonMacroLimit = 64;
inline constexpr int kExtraCommandMacroLimit = 20;
inline constexpr int kStepDataSize = 10;

// The four groups of a new device, in this order.
inline constexpr const char* kGroupPress = "Press";
inline constexpr const char* kGroupPressAndHold = "Press and Hold";
inline constexpr const char* kGroupDoublePress = "Double Press";
inline constexpr const char* kGroupExtraCommands = "Extra Commands";
inline constexpr const char* kExtraCommandText = "untitled";

// Button slot number of `key` (1-76) on `page` (0-6).
constexpr std::uint32_t buttonSlot(int page, int key) { return std::uint32_t(page * kKeysPerPage + key); }

// Most stored steps a macro of a slot with this group key may hold: 64 for
// buttons (254), 20 for extra commands (0-5).
constexpr int macroStepLimit(std::uint32_t groupKey) {
    return groupKey == kButtonGroupKey ? kButtonMacroLimit : kExtraCommandMacroLimit;
}

// ---- code object of a library step -----------------------------------------

// Baud rates selected by the carrier-period field of an RS-232 code object.
inline constexpr std::array<int, 11> kBaudRates = {110, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// The IR code or RS-232 string of a "Command from Library" / "RS-232 Command"
// step. Its fields are those of a library function header plus the names and
// the output port. A category count of 0 marks an RS-232 string: then
// `period` is the baud-rate index (0-10 into kBaudRates), `repeatLength` the
// byte count (at most 60), `framing` holds parity (bits 0-2, index into
// "NEOMS"), stop bits (bit 3: clear 1, set 2) and data bits (bit 4: clear 7,
// set 8), and `code` holds the bytes to send.
// For an IR code `code` holds 3 * categoryCount duration entries followed by
// repeatStart + repeatLength sequence indices.
struct CodeObject {
    std::uint32_t period = 0;        // carrier period in ns, or baud index
    std::uint8_t categoryCount = 0;  // 0 = RS-232 string
    std::uint16_t repeatStart = 0;
    std::uint16_t repeatLength = 0;  // RS-232: byte count
    std::uint8_t minRepeats = 0;     // 0-25
    std::uint8_t flags = 0;          // bit 0: repeat while the button is pressed
    std::uint8_t dutyCycle = 0;
    std::uint8_t portMask = 0;       // bit n = output port n + 1
    std::uint8_t reserved1 = 0;      // stored and restored unchanged
    std::uint8_t framing = 0;        // RS-232 framing bits
    std::uint8_t reserved2 = 0;      // stored and restored unchanged
    std::uint8_t codeKind = 0;
    std::string manufacturer;        // each name at most 20 characters
    std::string type;
    std::string model;
    std::string function;
    CodeBytes code;

    static constexpr std::uint8_t kFlagRepeatWhilePressed = 0x01;

    // A device holds tens of thousands of code objects: they come from a
    // shared pool of fixed-size blocks (base/BlockPool.h). Any thread may
    // make or free one.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;

    bool isRs232() const { return categoryCount == 0; }
    // Length the header fields ask for: 3 * categories + sequence for IR
    // codes, the byte count for RS-232 strings.
    std::size_t expectedCodeLength() const {
        return isRs232() ? repeatLength : 3u * categoryCount + repeatStart + repeatLength;
    }
    bool operator==(const CodeObject&) const = default;
};

// ---- macro steps ------------------------------------------------------------

// Stored step kinds. Kinds 0, 2 and 4 are never made by the editor but are
// kept and written as they stand.
enum StepKind : std::uint32_t {
    kStepEmpty = 0,
    kStepLibrary = 1,       // IR code or RS-232 string; owns a CodeObject
    kStepWaitRelease = 2,
    kStepDelay = 3,         // [0] seconds, [1] tenths
    kStepButtonTest = 4,
    kStepDirect = 5,        // [0..6] command bytes
    kStepToggle = 6,        // [0] inner step count, [1..2] parameters
    kStepStop = 7,          // [0] 0
    kStepRepeat = 9,        // [0] mode, [1] count, [2] inner step count
    kStepStatusTest = 10,   // [0] condition, [1] zone, [2] 0, [3] total, [4] before Else
    kStepInternal = 15,     // [0] command, [1] unit, [2] zone, [3] parameter
};

// Number of data bytes the stream stores for a step of this kind, or -1 for
// a kind the stream does not write.
int storedDataLength(std::uint32_t kind);

// Data bytes of a library step (kind 1). Bytes 0-3 are a run-time link to the
// step's code object in stored files; they carry nothing and are kept zero.
inline constexpr int kLibraryRepeatFlagByte = 4;   // "repeat while button is pressed"
inline constexpr int kLibraryOutputByte = 5;       // output selector
inline constexpr int kLibraryTargetByte = 6;       // target number
// Data byte of an internal command (kind 15) that holds the unit.
inline constexpr int kInternalUnitByte = 1;
inline constexpr std::uint8_t kThisUnit = 255;

// One stored step: a kind and ten data bytes; a library step also owns its
// code object (absent until one is attached).
struct MacroStep {
    std::uint32_t kind = kStepEmpty;
    std::array<std::uint8_t, kStepDataSize> data{};
    std::unique_ptr<CodeObject> code;

    MacroStep() = default;
    MacroStep(std::uint32_t k, std::initializer_list<std::uint8_t> bytes);
    MacroStep(const MacroStep& other);
    MacroStep& operator=(const MacroStep& other);
    MacroStep(MacroStep&&) noexcept = default;
    MacroStep& operator=(MacroStep&&) noexcept = default;

    // Equal kind, data and code object contents (not identity).
    bool operator==(const MacroStep& other) const;
};

// A stored macro: a step count and exactly 64 step entries. Entries at or
// beyond `count` are unused and kept default.
struct Macro {
    int count = 0;  // 0 .. kMacroCapacity
    std::array<MacroStep, kMacroCapacity> steps;

    // Appends `step` when fewer than `limit` steps are held (limit is clamped
    // to the capacity); false when the macro is full.
    bool append(MacroStep step, int limit = kMacroCapacity);
    // Inserts before `index` (0 .. count); false when full or out of range.
    bool insert(int index, MacroStep step, int limit = kMacroCapacity);
    // Removes step `index`; false when out of range.
    bool remove(int index);
    void clear();

    bool empty() const { return count == 0; }
    // Compares the used steps only.
    bool operator==(const Macro& other) const;

    // Pooled like CodeObject: a device holds thousands of macros.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;
};

// ---- slots and groups -------------------------------------------------------

// One button or extra-command position.
struct CommandSlot {
    std::uint32_t groupKey = kButtonGroupKey;  // 254 buttons, 0-5 extra commands of zones 1-6
    std::uint32_t slotNumber = 0;              // 1-532 for buttons, 0-199 for extra commands
    std::array<std::uint8_t, 4> settings{};    // per-slot settings 1-4, kept unchanged
    std::string text;
    std::unique_ptr<Macro> macro;              // absent when the slot has no macro

    CommandSlot() = default;
    CommandSlot(std::uint32_t key, std::uint32_t number, std::string slotText = {});
    CommandSlot(const CommandSlot& other);
    CommandSlot& operator=(const CommandSlot& other);
    CommandSlot(CommandSlot&&) noexcept = default;
    CommandSlot& operator=(CommandSlot&&) noexcept = default;

    int macroLimit() const { return macroStepLimit(groupKey); }
    bool isButton() const { return groupKey == kButtonGroupKey; }
    bool operator==(const CommandSlot& other) const;
};

// A named, ordered list of slots ("Press", "Press and Hold", "Double Press",
// "Extra Commands").
struct CommandGroup {
    std::string name;  // at most 35 characters
    std::deque<CommandSlot> slots;

    CommandGroup() = default;
    explicit CommandGroup(std::string groupName) : name(std::move(groupName)) {}

    // The slot addressed by (key, number), or nullptr.
    CommandSlot* find(std::uint32_t key, std::uint32_t number);
    const CommandSlot* find(std::uint32_t key, std::uint32_t number) const;
    // Appends an empty (254, k) slot for every k in 1..532 the group lacks,
    // in increasing k. Done after every group read.
    void addMissingButtonSlots();
    bool operator==(const CommandGroup&) const = default;
};

// ---- the device -------------------------------------------------------------

// Eight settings of one zone, in stored order.
struct ZoneSettings {
    std::int32_t defaultVolume = 20;
    std::int32_t pagingVolume = 20;
    std::int32_t maximumVolume = 60;
    std::int32_t bass = 0;
    std::int32_t treble = 0;
    std::int32_t balance = 0;  // 0 centre, else left/right amount
    std::int32_t partyMode = 1;
    std::int32_t paging = 1;   // the zone takes part in paging
    bool operator==(const ZoneSettings&) const = default;
};

using DeviceIdentity = std::array<std::uint8_t, 16>;

// A fresh random identity (a version-4 GUID).
DeviceIdentity newDeviceIdentity();

struct DeviceData {
    int deviceType = kDeviceTypeMZA1;   // 19 or 20
    int formatLevel = 4;                // a new device always carries 4
    std::string directoryText;          // at most 31 characters
    std::string modelName;              // at most 31 characters
    DeviceIdentity identity{};          // not part of the stream
    int settingA = 10;                  // copied into the device image
    int unitId = 0;
    bool flagA = false;                 // copied into the device image
    bool tunerEurope = false;           // tuner region: false North America, true Europe
    bool autoMute = false;
    int frontPanelIrZone = 0;           // -1 none, 0-5 zones 1-6
    bool paging = true;
    std::array<ZoneSettings, kZoneCount> zones{};
    std::array<std::int32_t, kSourceCount> sourceVolumeOffsets{};
    std::array<std::string, kZoneCount> zoneNames;
    std::array<std::string, kSourceNameSlots> sourceNames;     // slot 0 = source 1
    std::array<std::string, kPresetCount> presetNames;
    std::array<std::uint16_t, kPresetCount> presetFrequencies{};  // tuner preset words (model/Tuner.h)
    std::vector<bool> flagSet;          // bit k: key k + 1 has the same command on every page
    std::deque<CommandGroup> groups;

    // A device of `type` with every default and no groups, with a new identity.
    static DeviceData create(int type);

    // Sets source slot `index` (0-based, 0-5); other indices are ignored.
    void setSourceName(int index, std::string name);

    // The group named `name` (exact match), or nullptr.
    CommandGroup* group(const std::string& name);
    const CommandGroup* group(const std::string& name) const;

    // Field-by-field equality, identity included.
    bool operator==(const DeviceData&) const = default;
};

// Adds the four groups of a new device document: "Press", "Press and Hold",
// "Double Press" with the 532 button slots each, and "Extra Commands" with
// the 532 button slots followed by 200 "untitled" slots for each zone 0-5.
void addDefaultGroups(DeviceData& device);

// `DeviceData::create(type)` followed by `addDefaultGroups`: what a newly
// added device holds.
DeviceData newDevice(int type);

}  // namespace kv::model
