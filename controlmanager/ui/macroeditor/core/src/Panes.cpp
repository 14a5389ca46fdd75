/*
 * Converts each step-type pane of the macro editor to EditSteps and back. Each pane has build() to
 * validate its fields and make a new step, fromStep() to fill the pane from an existing step, and
 * apply() to write validated values into a step of the same kind while keeping everything else it
 * carries. Validation failures throw MessageError from editorMessages(), or Rs232EntryError with
 * the fault's offset for RS-232 text, and the controller's guarded() shows them. Free functions
 * provide the choice lists, the sorted step-type table, delay parsing and formatting, and each
 * slot's default IR port.
 */
#include "designer/macroeditor/Panes.h"

#include "designer/macroeditor/MacroEditorMessages.h"
#include "ircode/Carrier.h"
#include "model/MacroMessages.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace kv::designer::macroeditor {

using model::EditKind;
using model::EditStep;

namespace {

// Always throws; the message is looked up in the editor's combined table.
[[noreturn]] void fail(int id, std::vector<MessageArg> args = {}) {
    throw MessageError(editorMessages(), Message(id, std::move(args)));
}

// Returns -1 for anything that is not a hexadecimal digit, in either case.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string hexByte(std::uint8_t b) {
    char buf[4];
    // Two uppercase digits: 10 becomes "0A".
    std::snprintf(buf, sizeof buf, "%02X", b);
    return buf;
}

void requireKind(const EditStep& step, EditKind kind) {
    // A step of the wrong kind is reported as having nothing to edit.
    if (step.kind != kind) fail(kMsgNotEditable);
}

// Index of the first entry whose data matches, or -1 when none does.
int indexOf(const std::vector<Choice>& list, int data) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].data == data) return int(i);
    return -1;
}

}  // namespace

// ---- step types ----------------------------------------------------------------

std::string StepTypeEntry::name() const { return std::string(label.substr(4)); }

std::string StepTypeEntry::sortedLabel() const {
    const int n = sortNumber();
    // Only the last two decimal digits of the sort number are kept: 7 gives "07", then the name.
    return std::string{char('0' + n / 10 % 10), char('0' + n % 10)} + name();
}

const std::vector<StepTypeEntry>& stepTypeTable() {
    // Only Direct Command Entry is marked engineering-only.
    static const std::vector<StepTypeEntry> table = {
        {StepType::Library, "%02dCommand from Library", false},
        {StepType::Internal, "%02dInternal Command", false},
        {StepType::StatusTest, "%02dStatus Test", false},
        {StepType::Rs232, "%02dRS-232 Command", false},
        {StepType::Delay, "%02dTime Delay", false},
        {StepType::Stop, "%02dStop Macro", false},
        {StepType::Repeat, "%02dRepeat Steps", false},
        {StepType::Toggle, "%02dToggle IR Code", false},
        {StepType::Direct, "%02dDirect Command Entry", true},
    };
    return table;
}

// Entries marked engineering-only are kept only in engineering mode.
std::vector<StepTypeEntry> offeredStepTypes(bool engineeringMode) {
    std::vector<StepTypeEntry> out;
    for (const auto& e : stepTypeTable())
        if (engineeringMode || !e.engineeringOnly) out.push_back(e);
    // The list box sorts its labels, and the labels begin with the sort number.
    std::sort(out.begin(), out.end(),
              [](const StepTypeEntry& a, const StepTypeEntry& b) { return a.sortedLabel() < b.sortedLabel(); });
    return out;
}

// ---- Time Delay ---------------------------------------------------------------

std::string formatDelay(int tenths) {
    // 25 tenths gives "2.5" and 100 gives "10.0".
    char buf[24];
    std::snprintf(buf, sizeof buf, "%d.%d", tenths / 10, tenths % 10);
    return buf;
}

namespace {
// Both range ends are formatted the way the user types them.
[[noreturn]] void failDelay() { fail(kMsgDelayRange, {formatDelay(kDelayMinTenths), formatDelay(kDelayMaxTenths)}); }
}  // namespace

// Accepts up to four whole digits, at most one point and one decimal, after which only zeros may
// follow: "2.50" gives 25, ".5" gives 5 and "3." gives 30, while "2.55", "1a" and "." fail.
// Surrounding whitespace is ignored.
int parseDelay(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    long whole = 0;
    int tenths = 0, wholeDigits = 0, fractionDigits = 0;
    bool point = false;
    for (char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            if (point) {
                // One decimal is kept; a second one must be 0 ("2.50").
                if (fractionDigits == 0) tenths = c - '0';
                else if (c != '0') failDelay();
                ++fractionDigits;
            } else {
                // Limiting the number of whole digits keeps the result at or below 99999 tenths,
                // well inside a long, before the range check.
                if (++wholeDigits > 4) failDelay();
                whole = whole * 10 + (c - '0');
            }
        } else {
            failDelay();
        }
    }
    // A lone point, or text with no digits at all, is refused.
    if (wholeDigits + fractionDigits == 0) failDelay();
    const long total = whole * 10 + tenths;
    if (total < kDelayMinTenths || total > kDelayMaxTenths) failDelay();
    return int(total);
}

EditStep DelayPane::build() const {
    if (tenths < kDelayMinTenths || tenths > kDelayMaxTenths) failDelay();
    // Whole seconds go in data[0] and tenths in data[1]: 25 becomes 2 and 5.
    return EditStep::delay(std::uint8_t(tenths / 10), std::uint8_t(tenths % 10));
}

DelayPane DelayPane::fromStep(const EditStep& step) {
    requireKind(step, EditKind::Delay);
    return {step.data[0] * 10 + step.data[1]};
}

void DelayPane::apply(EditStep& step) const {
    requireKind(step, EditKind::Delay);
    const EditStep made = build();
    // Only the two delay bytes change.
    step.data[0] = made.data[0];
    step.data[1] = made.data[1];
}

// ---- Direct Command Entry -----------------------------------------------------

std::array<std::uint8_t, 7> DirectPane::bytes() const {
    std::array<std::uint8_t, 7> out{};
    // Each field must be one or two hex digits, in either case: "A" gives 10 and "ff" gives 255,
    // while an empty field or "1G" fails, with the error naming the 1-based field.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string& f = fields[i];
        if (f.empty() || f.size() > 2) fail(kMsgDirectByte, {int(i + 1)});
        int value = 0;
        for (char c : f) {
            const int d = hexDigit(c);
            if (d < 0) fail(kMsgDirectByte, {int(i + 1)});
            value = value * 16 + d;
        }
        out[i] = std::uint8_t(value);
    }
    return out;
}

EditStep DirectPane::build() const { return EditStep::direct(bytes()); }

DirectPane DirectPane::fromStep(const EditStep& step) {
    requireKind(step, EditKind::Direct);
    DirectPane p;
    // Every byte is shown as two uppercase digits.
    for (std::size_t i = 0; i < 7; ++i) p.fields[i] = hexByte(step.data[i]);
    return p;
}

void DirectPane::apply(EditStep& step) const {
    requireKind(step, EditKind::Direct);
    const auto b = bytes();
    std::copy(b.begin(), b.end(), step.data.begin());
}

// ---- RS-232 Command -------------------------------------------------------------

std::vector<Choice> baudRateChoices() {
    std::vector<Choice> out;
    // Eleven choices with indexes 0 to 10, whose text is the rate from model::baudRate; build
    // refuses an index above 10.
    for (int i = 0; i <= 10; ++i) out.push_back({std::to_string(model::baudRate(std::uint32_t(i))), i});
    return out;
}

std::vector<Choice> formatChoices() {
    std::vector<Choice> out;
    // 2 × 5 × 2 = 20 formats with text such as "8N1", all 8-bit ones first, each carrying its
    // makeFraming value.
    for (int dataBits : {8, 7})
        for (char parity : {'N', 'E', 'O', 'M', 'S'})
            for (int stopBits : {1, 2}) {
                std::string text = std::to_string(dataBits) + parity + std::to_string(stopBits);
                out.push_back({std::move(text), model::makeFraming(dataBits, parity, stopBits)});
            }
    return out;
}

const std::vector<EscapeMenuEntry>& escapeMenu() {
    // Each entry pairs a menu label with the escape text it inserts, a number and a hint.
    static const std::vector<EscapeMenuEntry> menu = {
        {"[\\r] Carriage Return", "\\r", 1100, "Insert a Carriage Return character"},
        {"[\\n] Line Feed", "\\n", 1101, "Insert a Line Feed character"},
        {"[\\x] Hex Byte", "\\x", 1102, "Insert a Hex Digit"},
        {"[\\e] Escape", "\\e", 1105, "Insert an Escape character"},
        {"[\\t] Tab", "\\t", 1103, "Insert a Tab character"},
        {"[\\\\] Backslash", "\\\\", 1104, "Insert a literal Backslash character"},
    };
    return menu;
}

Rs232EntryError::Rs232EntryError(const model::Rs232ParseResult& r)
    : MessageError(Message(r.messageId, {r.values.begin(), r.values.end()}), r.message), offset_(r.offset) {}

namespace {

model::Rs232TextForm formOf(bool hex) { return hex ? model::Rs232TextForm::Hex : model::Rs232TextForm::Escaped; }

std::vector<std::uint8_t> parsedBytes(const std::string& text, bool hex) {
    const auto r = model::parseRs232Text(text, formOf(hex));
    // A failed parse throws with the offset of the fault.
    if (!r.ok()) throw Rs232EntryError(r);
    return r.bytes;
}

}  // namespace

void Rs232Pane::setHex(bool on) {
    if (on == hex) return;
    // The current text is parsed in its old form first, so invalid text throws and leaves both
    // text and hex unchanged.
    const auto bytes = parsedBytes(text, hex);
    text = model::formatRs232Text(bytes, formOf(on));
    hex = on;
}

EditStep Rs232Pane::build() const {
    // Checked in this order: the text parses, it is not empty, the baud index is at most 10 and
    // the framing is one of the listed formats.
    const auto bytes = parsedBytes(text, hex);
    if (bytes.empty()) fail(kMsgRs232Empty);
    if (baudIndex > 10 || indexOf(formatChoices(), framing) < 0) fail(kMsgRs232Format);
    return EditStep::library(model::makeRs232Code(bytes, std::uint32_t(baudIndex), framing));
}

Rs232Pane Rs232Pane::fromStep(const EditStep& step) {
    if (!step.isRs232()) fail(kMsgNotEditable);
    Rs232Pane p;
    p.baudIndex = step.code->period;
    p.framing = step.code->framing;
    // The text is always filled in escaped form.
    p.text = model::formatRs232Text(step.code->code.toVector(), model::Rs232TextForm::Escaped);
    return p;
}

void Rs232Pane::apply(EditStep& step) const {
    if (!step.isRs232()) fail(kMsgNotEditable);
    const EditStep made = build();
    // Only the string, the baud rate and the format change; the port and the
    // names the step carries stay.
    model::CodeObject& code = *step.code;
    code.period = made.code->period;
    code.framing = made.code->framing;
    code.code = made.code->code;
    // The repeat length of the new code replaces the old one as well.
    code.repeatLength = made.code->repeatLength;
}

// ---- Repeat Steps ---------------------------------------------------------------

EditStep RepeatPane::build() const {
    // A count is checked and stored only for the count mode; every other mode stores 0.
    if (mode < model::kRepeatUntilReleased || mode > model::kRepeatForever) fail(kMsgRepeatCount, {1, 60});
    if (mode == model::kRepeatCount && (count < 1 || count > model::kRepeatCountMax))
        fail(kMsgRepeatCount, {1, model::kRepeatCountMax});
    return EditStep::repeat(mode, mode == model::kRepeatCount ? std::uint8_t(count) : 0);
}

RepeatPane RepeatPane::fromStep(const EditStep& step) {
    requireKind(step, EditKind::Repeat);
    RepeatPane p;
    p.mode = step.data[0];
    // For other modes count keeps the pane's default.
    if (step.data[0] == model::kRepeatCount) p.count = step.data[1];
    return p;
}

void RepeatPane::apply(EditStep& step) const {
    requireKind(step, EditKind::Repeat);
    const EditStep made = build();
    step.data[0] = made.data[0];
    step.data[1] = made.data[1];
}

// ---- Status Test ------------------------------------------------------------------

std::vector<Choice> statusConditionChoices() {
    std::vector<Choice> out;
    // Only these eight condition codes can be chosen; build refuses any other code and names it in
    // the message.
    for (int c : {1, 2, 3, 4, 10, 11, 12, 15}) out.push_back({model::statusConditionText(c), c});
    return out;
}

EditStep StatusTestPane::build() const {
    if (indexOf(statusConditionChoices(), condition) < 0) fail(kMsgUnknownCondition, {int(condition)});
    return EditStep::statusTest(condition);
}

StatusTestPane StatusTestPane::fromStep(const EditStep& step) {
    requireKind(step, EditKind::StatusTest);
    return {step.data[0]};
}

void StatusTestPane::apply(EditStep& step) const {
    requireKind(step, EditKind::StatusTest);
    step.data[0] = build().data[0];
}

// ---- Internal Command -------------------------------------------------------------

namespace {
// Command bytes written into an internal step; 10 has no entry.
enum InternalCommand : int {
    kCmdSource = 1,
    kCmdVolume = 2,
    kCmdBass = 3,
    kCmdTreble = 4,
    kCmdBalance = 5,
    kCmdPagingVolume = 6,
    kCmdMute = 7,
    kCmdPowerOff = 8,
    kCmdTuner = 9,
    kCmdLockZone = 11,
};
}  // namespace

std::vector<Choice> internalFunctionChoices(int deviceType) {
    // List positions depend on the device type, since Tuner Control appears only for MZA1 devices;
    // fromStep therefore matches by data, not by position.
    std::vector<Choice> out = {{"Volume", kCmdVolume}, {"Source", kCmdSource}};
    if (deviceType == model::kDeviceTypeMZA1) out.push_back({"Tuner Control", kCmdTuner});
    for (Choice c : std::initializer_list<Choice>{{"Mute", kCmdMute},
                                                  {"Power Off", kCmdPowerOff},
                                                  {"Bass", kCmdBass},
                                                  {"Treble", kCmdTreble},
                                                  {"Balance", kCmdBalance},
                                                  {"Paging Volume", kCmdPagingVolume},
                                                  {"Lock Zone", kCmdLockZone}})
        out.push_back(c);
    return out;
}

std::vector<Choice> internalUnitChoices() {
    // "This Unit" comes first, and units 1 to 4 carry data 0 to 3.
    return {{"This Unit", model::kThisUnit}, {"1", 0}, {"2", 1}, {"3", 2}, {"4", 3}};
}

std::vector<Choice> internalZoneChoices(int command) {
    // Tuner commands take no zone. Power Off and Lock Zone get "All Zones" as the second entry, so
    // Power Off has nine zones: This Zone, All Zones, Party Mode, Zone 1–6 (data 0–5).
    if (command == kCmdTuner) return {};
    std::vector<Choice> out = {{"This Zone", model::kZoneThis}, {"Party Mode", model::kZoneParty}};
    if (command == kCmdPowerOff || command == kCmdLockZone)
        out.insert(out.begin() + 1, Choice{"All Zones", model::kZoneAll});
    for (int z = 0; z < 6; ++z) out.push_back({"Zone " + std::to_string(z + 1), z});
    return out;
}

std::vector<Choice> internalValueChoices(int command) {
    switch (command) {
    case kCmdSource:
        return {{"Source 1", 0}, {"Source 2", 1}, {"Source 3", 2}, {"Source 4", 3}};
    case kCmdVolume:
    case kCmdPagingVolume:
        return {{"Step Up", 0x83}, {"Step Down", 0x84}};
    case kCmdBass:
    case kCmdTreble:
        return {{"Step Up", 0x83}, {"Step Down", 0x84}, {"Reset to 0", 0}};
    case kCmdBalance:
        return {{"Step Right", 0x83}, {"Step Left", 0x84}, {"Reset to 0", 0}};
    case kCmdMute:
        return {{"Mute Toggle", 2}, {"Mute ON", 1}, {"Mute OFF", 0}};
    case kCmdTuner: {
        // 12 presets (data 0–11), seven tuner actions, then 12 store entries with data 0x80 +
        // preset, 43 choices in all.
        std::vector<Choice> out;
        for (int p = 0; p < 12; ++p) out.push_back({"Preset " + std::to_string(p + 1), p});
        for (Choice c : std::initializer_list<Choice>{{"AM/FM", 0x22},
                                                      {"AM", 0x20},
                                                      {"FM", 0x21},
                                                      {"Frequency Step Up", 0x24},
                                                      {"Frequency Step Down", 0x23},
                                                      {"Next Preset", 0x28},
                                                      {"Previous Preset", 0x27}})
            out.push_back(c);
        for (int p = 0; p < 12; ++p) out.push_back({"Store into Preset " + std::to_string(p + 1), 0x80 + p});
        return out;
    }
    case kCmdLockZone:
        return {{"Lock", 0}, {"Unlock", 1}};
    default:  // power off takes no value
        return {};
    }
}

InternalPane::InternalPane(int deviceType)
    : functions(internalFunctionChoices(deviceType)), units(internalUnitChoices()) {
    // Choosing the first function makes the zone and value lists match it.
    chooseFunction(0);
}

void InternalPane::chooseFunction(int index) {
    function = index;
    // An out-of-range index uses command 0, which gets the full zone list and no values.
    const int command = index >= 0 && std::size_t(index) < functions.size() ? functions[std::size_t(index)].data : 0;
    zones = internalZoneChoices(command);
    values = internalValueChoices(command);
    // The selection returns to the first entry, or to -1 when the list is empty.
    zone = zones.empty() ? -1 : 0;
    value = values.empty() ? -1 : 0;
}

bool InternalPane::select(std::uint8_t command, std::uint8_t unitValue, std::uint8_t zoneValue,
                          std::uint8_t parameter) {
    const int f = indexOf(functions, command);
    // An unknown command falls back to the first function and returns false with unit 0.
    chooseFunction(f < 0 ? 0 : f);
    unit = 0;
    if (f < 0) return false;
    const int u = indexOf(units, unitValue);
    const int z = zones.empty() ? -1 : indexOf(zones, zoneValue);
    const int v = values.empty() ? -1 : indexOf(values, parameter);
    const bool all = u >= 0 && (zones.empty() || z >= 0) && (values.empty() || v >= 0);
    // Unit, zone and value are taken only if all of them match; otherwise unit stays 0 and zone
    // and value stay at the first entries.
    if (all) {
        unit = u;
        zone = z;
        value = v;
    }
    return all;
}

EditStep InternalPane::build() const {
    auto inList = [](const std::vector<Choice>& list, int index) { return index >= 0 && std::size_t(index) < list.size(); };
    // Each index is checked against its list before use, so an index of -1 or past the end fails.
    if (!inList(functions, function) || !inList(units, unit)) fail(kMsgInternalChoice);
    if (!zones.empty() && !inList(zones, zone)) fail(kMsgInternalChoice);
    if (!values.empty() && !inList(values, value)) fail(kMsgInternalChoice);
    // A disabled list leaves its byte at "this zone" / 0, as the controller
    // ignores it for those commands.
    const auto command = std::uint8_t(functions[std::size_t(function)].data);
    const auto zoneByte = zones.empty() ? model::kZoneThis : std::uint8_t(zones[std::size_t(zone)].data);
    const auto param = values.empty() ? std::uint8_t(0) : std::uint8_t(values[std::size_t(value)].data);
    return EditStep::internal(command, param, std::uint8_t(units[std::size_t(unit)].data), zoneByte);
}

InternalPane InternalPane::fromStep(const EditStep& step, int deviceType) {
    requireKind(step, EditKind::Internal);
    InternalPane p(deviceType);
    p.select(step.data[0], step.data[1], step.data[2], step.data[3]);
    return p;
}

void InternalPane::apply(EditStep& step) const {
    requireKind(step, EditKind::Internal);
    const EditStep made = build();
    // Only the first four data bytes change.
    std::copy(made.data.begin(), made.data.begin() + 4, step.data.begin());
}

// ---- Command from Library ---------------------------------------------------------

std::vector<Choice> irOutputChoices() {
    std::vector<Choice> out;
    // Ports 1 to 4, each with data equal to its number.
    for (int p = 1; p <= 4; ++p) out.push_back({"Port " + std::to_string(p), p});
    return out;
}

int defaultIrPort(std::uint32_t groupKey, std::uint32_t slotNumber) {
    // Non-button groups and slot 0 use port 1. For buttons, k = (slot − 1) mod 76 picks the port:
    // slot 30 gives k = 29 and port 2, slot 81 gives k = 4 and port 1, and slot 1 gives k = 0,
    // which falls through to port 1.
    if (groupKey != model::kButtonGroupKey || slotNumber == 0) return 1;
    const std::uint32_t k = (slotNumber - 1) % 76;
    if (k == 4 || (k >= 8 && k <= 24)) return 1;
    if (k == 5 || (k >= 25 && k <= 41)) return 2;
    if (k == 6 || (k >= 42 && k <= 57)) return 3;
    if (k == 7 || (k >= 58 && k <= 75)) return 4;
    return 1;
}

InfraredEdit InfraredEdit::fromStep(const EditStep& step) {
    if (step.kind != EditKind::Library || !step.code || step.isRs232()) fail(kMsgNotEditable);
    InfraredEdit e;
    e.minimumRepeats = step.code->minRepeats;
    // The period is clamped to 16 bits before conversion, and the port is the lowest set bit of
    // the mask, capped at 4.
    e.kHz = ircode::displayedKHz(std::uint16_t(std::min<std::uint32_t>(step.code->period, 0xFFFF)));
    e.port = std::min(model::lowestPort(step.code->portMask), 4);
    e.repeatWhilePressed = step.repeatWhilePressed();
    return e;
}

void InfraredEdit::applyFields(EditStep& step) const {
    if (step.kind != EditKind::Library || !step.code || step.isRs232()) fail(kMsgNotEditable);
    // All values are validated before anything in the step is changed.
    if (minimumRepeats < 0 || minimumRepeats > ircode::kMaxMinimumRepeats)
        fail(kMsgMinimumRepeats, {ircode::kMaxMinimumRepeats});
    if (port < 1 || port > 4) fail(kMsgIrPort);
    model::CodeObject& code = *step.code;
    code.minRepeats = std::uint8_t(minimumRepeats);
    // The period changes only when the frequency shown was changed, so an
    // untouched dialog keeps a period the display rounds.
    const auto shownBefore = ircode::displayedKHz(std::uint16_t(std::min<std::uint32_t>(code.period, 0xFFFF)));
    if (kHz != shownBefore) code.period = ircode::periodFromEnteredKHz(kHz);
    // The mask changes only when the chosen port differs from the one shown, and then it holds
    // that port's bit alone: port 3 gives 0x04.
    if (port != std::min(model::lowestPort(code.portMask), 4)) code.portMask = std::uint8_t(1u << (port - 1));
}

}  // namespace kv::designer::macroeditor
