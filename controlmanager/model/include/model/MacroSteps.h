// The editing list of a macro and its conversion to and from the stored form.
//
// The stored `Macro` (model/DeviceData.h) is a flat array of steps in which a
// block is given by counts in its head: a Toggle (stored kind 6) holds the
// number of steps inside it, a Repeat (9) likewise, a Status Test (10) the
// number inside the whole test and the number before its Else. The editor
// works on an editing list instead, where each block is closed by an explicit
// end marker and a Status Test may carry an Else marker:
//
//   level 0   Repeat 3 times             stored: 9 [3, 3, 3]
//   level 1     Toggle                           6 [2, 0, 0]
//   level 2       IR code A                      1
//   level 2       IR code B                      1
//   level 2       (end of Toggle)                -
//   level 1     (end of Repeat)                  -
//
// A block's head stands at level L, the steps inside at L + 1, and its end
// and Else markers at L + 1 as well. A count counts every stored step inside
// the block, nested heads included, markers never.
//
// An editing step keeps the ten stored data bytes of its step (block counts
// are recomputed when the list is stored), so a macro survives a round trip
// through the editing list unchanged. Stored kinds the editor does not make
// (0, 2, 4 and any unknown kind) become `EditKind::Foreign` entries: the
// editor shows them as an empty line and leaves them out when it stores the
// macro; the text form keeps them.
//
// Threads: one object is used by one thread at a time; distinct objects are
// independent of each other.
#pragma once

#include "model/DeviceData.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kv::model {

enum class EditKind : int {
    Foreign = 0,     // a stored kind the editor does not make, carried as it stands
    Library = 1,     // "Command from Library" (IR code) and "RS-232 Command"
    Delay = 2,       // "Time Delay"
    Direct = 3,      // "Direct Command Entry"
    Stop = 4,        // "Stop Macro"
    Toggle = 5,      // "Toggle IR Code"
    Repeat = 6,      // "Repeat Steps"
    StatusTest = 7,  // "Status Test"
    Internal = 8,    // "Internal Command"
    End = 9,         // end of a Toggle, Repeat or Status Test block
    Else = 10,       // "Else" of a Status Test
};

// Repeat modes of a Repeat Steps block (data byte 0).
enum RepeatMode : std::uint8_t {
    kRepeatUntilReleased = 1,
    kRepeatUntilPressed = 2,
    kRepeatCount = 3,
    kRepeatForever = 4,
};
inline constexpr int kRepeatCountMax = 60;

// Zone and unit values of internal commands and status tests.
inline constexpr std::uint8_t kZoneThis = 253;
inline constexpr std::uint8_t kZoneParty = 254;
inline constexpr std::uint8_t kZoneAll = 255;

struct EditStep {
    EditKind kind = EditKind::Foreign;
    int level = 0;
    // The stored data bytes of the step (see StepKind in DeviceData.h for the
    // layout of each kind). Block counts in them are refreshed on storing.
    std::array<std::uint8_t, kStepDataSize> data{};
    // Library steps: the IR code or RS-232 string.
    std::optional<CodeObject> code;
    // Foreign steps: the stored kind.
    std::uint32_t storedKind = 0;

    bool isMarker() const { return kind == EditKind::End || kind == EditKind::Else; }
    bool isBlockHead() const {
        return kind == EditKind::Toggle || kind == EditKind::Repeat || kind == EditKind::StatusTest;
    }
    bool isRs232() const { return kind == EditKind::Library && code && code->isRs232(); }
    bool repeatWhilePressed() const { return kind == EditKind::Library && data[kLibraryRepeatFlagByte] != 0; }
    bool operator==(const EditStep&) const = default;

    // Steps as the insertion panes make them (level 0; markers not included).
    static EditStep library(CodeObject code, bool repeatWhilePressed = false, std::uint8_t selector = 0,
                            std::uint8_t target = 0);
    static EditStep delay(std::uint8_t seconds, std::uint8_t tenths);
    static EditStep direct(const std::array<std::uint8_t, 7>& bytes);
    static EditStep stop();
    static EditStep toggle();
    static EditStep repeat(std::uint8_t mode, std::uint8_t count);
    static EditStep statusTest(std::uint8_t condition, std::uint8_t zone = kZoneThis);
    static EditStep internal(std::uint8_t command, std::uint8_t parameter, std::uint8_t unit = kThisUnit,
                             std::uint8_t zone = kZoneThis);
    static EditStep marker(EditKind kind, int level);
    static EditStep foreign(std::uint32_t storedKind, const std::array<std::uint8_t, kStepDataSize>& data);
};

using EditList = std::vector<EditStep>;

// Stored kind of an editing kind (Library 1, Delay 3, Direct 5, Stop 7,
// Toggle 6, Repeat 9, StatusTest 10, Internal 15); markers have none (-1).
std::int64_t storedKindOf(const EditStep& step);

// One stored step as an editing step (level 0, counts as stored).
EditStep editStepFromStored(const MacroStep& step);

// The editing list of a stored macro. Never fails: counts that run past the
// end of the macro or past an enclosing block close the blocks early, so a
// damaged macro still gives a well-formed list.
EditList editListFromMacro(const Macro& macro);

enum class ForeignSteps { Drop, Keep };

// Number of stored steps the list makes (markers never count; foreign steps
// only when kept).
int storedStepCount(const EditList& list, ForeignSteps foreign = ForeignSteps::Drop);

// The stored macro of a well-formed editing list, block counts recomputed.
// Throws std::length_error when it would hold more than 64 steps.
Macro macroFromEditList(const EditList& list, ForeignSteps foreign = ForeignSteps::Drop);

// Index of the end marker of the block whose head is at `head`, or
// list.size() when the list has none; `elseIndex` receives the Else marker's
// index (or list.size()).
std::size_t blockEnd(const EditList& list, std::size_t head, std::size_t* elseIndex = nullptr);

// ---- texts -----------------------------------------------------------------

// The two lines the step list shows for a step (the second one is empty
// except for library steps). Markers give "End" and "Else"; foreign steps
// an empty line.
std::pair<std::string, std::string> stepText(const EditStep& step);

std::string statusConditionText(int condition);
std::string unitText(int unit);
std::string zoneText(int zone);
std::string internalCommandText(int command, int parameter, int unit, int zone);
// "Serial Port (9600 8N1):" for an RS-232 code object.
std::string serialPortText(const CodeObject& code);
// Lowest output port named by the mask (1-8), or 1 when the mask is empty.
int lowestPort(std::uint8_t portMask);
// Baud rate of an index, or 0 when the index is outside 0-10.
int baudRate(std::uint32_t index);

// Framing byte of an RS-232 code object: parity index into "NEOMS", stop
// bits 1 or 2, data bits 7 or 8.
std::uint8_t makeFraming(int dataBits, char parity, int stopBits);
struct Framing {
    int dataBits;
    char parity;  // 'N', 'E', 'O', 'M', 'S', or '?' for indices 5-7
    int stopBits;
};
Framing decodeFraming(std::uint8_t framing);

// The code object of an "RS-232 Command" step: category count 0, the bytes
// (at most 60) as code and byte count, the baud-rate index (0-10) in the
// period field, the framing byte, code kind 1, empty names, every other field
// 0. Throws std::invalid_argument for more than 60 bytes or an index
// beyond 10.
CodeObject makeRs232Code(std::vector<std::uint8_t> bytes, std::uint32_t baudIndex = 6,
                         std::uint8_t framing = 0x10, std::uint8_t portMask = 1);

}  // namespace kv::model
