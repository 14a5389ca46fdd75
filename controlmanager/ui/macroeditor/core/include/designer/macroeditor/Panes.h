// The step types of the macro editor and the values its insertion panes and
// edit dialogs offer.
//
// Each pane is a plain value: the dialog shows its lists and fields, writes
// the user's choices back into it, and asks it for the step those choices
// make (`build`). An edit dialog starts from `fromStep` of the step it edits
// and gives its values back through `apply`. A value the step cannot hold
// (a delay out of range, a byte that is not hexadecimal, an RS-232 string
// that does not parse) is a kv::MessageError with the number the dialog
// shows; nothing here prompts.
//
// Threads: the tables are constant and may be read from any thread; a pane
// object is used by one thread at a time.
#pragma once

#include "base/MessageError.h"
#include "model/MacroSteps.h"
#include "model/Rs232Escapes.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::designer::macroeditor {

// ---- step types ----------------------------------------------------------------

// A step type by its sort number, which is also its place in the list.
enum class StepType : int {
    Library = 0,
    Delay = 1,
    Direct = 2,
    Toggle = 3,
    Stop = 4,
    Rs232 = 5,
    Repeat = 6,
    StatusTest = 7,
    Internal = 8,
};

struct StepTypeEntry {
    StepType type;
    std::string_view label;  // "%02d" and the name: the sort key of the list
    bool engineeringOnly;
    int sortNumber() const { return int(type); }
    // The name as drawn (the label without its two-digit prefix).
    std::string name() const;
    // The label with its sort number put in front ("00Command from Library").
    std::string sortedLabel() const;
};

// The nine types in their stored order.
const std::vector<StepTypeEntry>& stepTypeTable();
// The types the list offers, in sort-number order: engineering-only types
// only while engineering mode is on.
std::vector<StepTypeEntry> offeredStepTypes(bool engineeringMode);

// "Drag this icon to the list on the left to" / "add a new step to the macro."
inline constexpr std::string_view kDragHintLine1 = "Drag this icon to the list on the left to";
inline constexpr std::string_view kDragHintLine2 = "add a new step to the macro.";
inline constexpr std::string_view kNoOptionsText = "There are no options\nfor this command.";

// One entry of a list with its item data.
struct Choice {
    std::string text;
    int data = 0;
    bool operator==(const Choice&) const = default;
};

// ---- Time Delay ---------------------------------------------------------------

inline constexpr int kDelayMinTenths = 1;
inline constexpr int kDelayMaxTenths = 2400;

// "%d.%d" of a delay in tenths of a second.
std::string formatDelay(int tenths);
// The delay typed as seconds with at most one decimal ("2", "2.5", ".5").
// Throws MessageError kMsgDelayRange for text that is not such a number or
// lies outside 0.1 to 240.0 seconds.
int parseDelay(std::string_view text);

struct DelayPane {
    int tenths = kDelayMinTenths;
    model::EditStep build() const;  // throws kMsgDelayRange outside the range
    static DelayPane fromStep(const model::EditStep& step);
    void apply(model::EditStep& step) const;
};

// ---- Direct Command Entry -----------------------------------------------------

struct DirectPane {
    // "Byte 1" .. "Byte 7": up to two hexadecimal digits each.
    std::array<std::string, 7> fields{"00", "00", "00", "00", "00", "00", "00"};
    // Throws kMsgDirectByte naming the first field that is not one or two
    // hexadecimal digits.
    std::array<std::uint8_t, 7> bytes() const;
    model::EditStep build() const;
    static DirectPane fromStep(const model::EditStep& step);
    void apply(model::EditStep& step) const;
};

// ---- RS-232 Command -------------------------------------------------------------

// "Baud Rate:" entries, index 0-10 as stored.
std::vector<Choice> baudRateChoices();
// "Format:" entries ("8N1" ...) with the framing byte as item data.
std::vector<Choice> formatChoices();

// One entry of the escape menu of the string field.
struct EscapeMenuEntry {
    std::string_view label;   // "[\r] Carriage Return"
    std::string_view insert;  // what is put at the caret
    int promptId;
    std::string_view prompt;
};
const std::vector<EscapeMenuEntry>& escapeMenu();

// A string that does not parse: the message and the character offset the
// editor puts the caret at.
class Rs232EntryError : public MessageError {
public:
    Rs232EntryError(const model::Rs232ParseResult& r);
    std::size_t offset() const { return offset_; }

private:
    std::size_t offset_;
};

struct Rs232Pane {
    std::size_t baudIndex = 6;   // 9600
    std::uint8_t framing = 0x10;  // 8N1
    std::string text;
    bool hex = false;

    // The "Hex Mode" switch: the text is parsed in the form in force and
    // written back in the other one. When it does not parse nothing changes
    // (the switch goes back) and the error is thrown.
    void setHex(bool on);
    // Throws Rs232EntryError for a string that does not parse, MessageError
    // kMsgRs232Empty for an empty one, kMsgRs232Format for a baud index or
    // framing the lists do not offer.
    model::EditStep build() const;
    static Rs232Pane fromStep(const model::EditStep& step);
    void apply(model::EditStep& step) const;
};

// ---- Repeat Steps ---------------------------------------------------------------

struct RepeatPane {
    std::uint8_t mode = model::kRepeatUntilReleased;  // 1-4
    int count = 2;  // "Times", 1-60, used with mode 3
    // Throws kMsgRepeatCount for a count outside 1-60 with mode 3, and for a
    // mode other than 1-4.
    model::EditStep build() const;
    static RepeatPane fromStep(const model::EditStep& step);
    void apply(model::EditStep& step) const;
};

// ---- Status Test ------------------------------------------------------------------

// "Condition:" entries with the condition number as item data.
std::vector<Choice> statusConditionChoices();

struct StatusTestPane {
    std::uint8_t condition = 1;
    model::EditStep build() const;  // throws kMsgUnknownCondition for one not listed
    static StatusTestPane fromStep(const model::EditStep& step);
    void apply(model::EditStep& step) const;
};

// ---- Internal Command -------------------------------------------------------------

// "Function:" entries with the command code as item data; Tuner Control only
// for the audio controller (device type 19).
std::vector<Choice> internalFunctionChoices(int deviceType);
// "Unit:" entries: "This Unit" (255), "1" .. "4" (0-3).
std::vector<Choice> internalUnitChoices();
// "Zone:" entries for a command; empty when the list is disabled (tuner).
std::vector<Choice> internalZoneChoices(int command);
// "Value:" entries for a command; empty when the list is disabled (power off).
std::vector<Choice> internalValueChoices(int command);

struct InternalPane {
    explicit InternalPane(int deviceType = model::kDeviceTypeMZA1);

    std::vector<Choice> functions, units, zones, values;
    // Selected entries (indices into the lists); -1 for a disabled list.
    int function = 0, unit = 0, zone = 0, value = 0;

    // Chooses a function: refills the zone and value lists and selects their
    // first entries (the unit list stays as it is).
    void chooseFunction(int index);
    // Selects the entries holding the step's values; false when one of them
    // is not offered (the selection is then left at the first entries).
    bool select(std::uint8_t command, std::uint8_t unit, std::uint8_t zone, std::uint8_t parameter);
    // Throws kMsgInternalChoice when a selection is outside its list.
    model::EditStep build() const;
    static InternalPane fromStep(const model::EditStep& step, int deviceType);
    void apply(model::EditStep& step) const;
};

// ---- Command from Library ---------------------------------------------------------

// "IR Output:" entries "Port 1" .. "Port 4", the port as item data.
std::vector<Choice> irOutputChoices();
// The port the "IR Output:" list preselects for a slot: front-panel buttons
// (group key 254) by the key number k = (slot - 1) mod 76, keys 4 and 8-24
// port 1, 5 and 25-41 port 2, 6 and 42-57 port 3, 7 and 58-75 port 4; any
// other key or slot port 1.
int defaultIrPort(std::uint32_t groupKey, std::uint32_t slotNumber);

// The "Edit Infrared Command" dialog of a library IR step.
struct InfraredEdit {
    int minimumRepeats = 0;  // 0-25
    double kHz = 0;          // as displayed; 0 for no carrier
    int port = 1;            // 1-4: the lowest port of the mask
    bool repeatWhilePressed = false;
    static InfraredEdit fromStep(const model::EditStep& step);
    // Fields other than the repeat property (which goes through the editing
    // list's rule). Throws kMsgMinimumRepeats for repeats outside 0-25 and
    // kMsgIrPort for a port outside 1-4.
    void applyFields(model::EditStep& step) const;
};

}  // namespace kv::designer::macroeditor
