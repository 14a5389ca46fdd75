// Buttons, macros and keypad pages on the clipboard: the block that carries
// them, and the rules for copying and pasting them.
//
// The program puts a copy on the clipboard under its private format "MZA Data
// 2.0"; the command-line tool keeps the same bytes in a file. A block is an
// 84-byte header of 21 little-endian u32 words followed by tagged-chunk data
// (model/StreamArchive.h):
//
//   words 0-3   identity of the source device (16 bytes)
//   word 4      kind: 1 one button, 3 one button with its macro, 32 a macro
//               alone, 64 a whole keypad page (see ClipboardKind)
//   word 5      total size of the block, 84 + data bytes
//   words 6-9   the copied slot, as this program writes them: group key,
//               slot number, index of its group in the device, 0. For a page
//               254, the page's first button, 0, 0. Pasting does not read them.
//   word 10     the page shown in the source view when the copy was made
//   word 11     number of slot chunks in the data (0 for a macro alone)
//   word 12     device type of the source (19 or 20)
//   words 13-20 a page only: the zone record of the page's zone, in record
//               order (zero for page 6 and for the other kinds)
//
// Data by kind: buttons are slot chunks (the content of a slot item: 6001,
// 6002, 2003-2006, A002, the nested macro, FFFF) one after the other; a macro
// alone is the content of one macro item; a page is the 76 buttons of the
// page in "Press", "Press and Hold" and "Double Press" (228 slot chunks, group
// after group, keys in order), followed, for a zone page 0-5, by the 200
// extra commands of that zone (group key = page, numbers 0-199).
//
// Global keys. A key marked global in the device's flag set is stored once,
// under its page-0 number, and shows and runs that button on every page. So
// copying a global key from any page copies its page-0 slot, and pasting onto
// a global key of any page writes its page-0 slot: the user gets what the
// keypad shows, and nothing lands in a slot that no page shows or runs.
//
// Parsing checks the whole block before anything uses it: the size word is
// the size given, the kind is known, the device type is 19 or 20, the data
// parses to its end as the kind's chunks, the slot count is the count found,
// and every slot is an address of its place (buttons 254/1-532, a page's
// extra commands zone keys 0-5 with numbers 0-199). Anything else is refused
// with 60240 and what was wrong; nothing is pasted from such a block.
//
// Pasting goes through the target's DeviceDocument, so it is undone there:
// a paste that writes one slot is one `replaceSlot` (or `setMacro`); a paste
// of several slots, or one that also takes the zone record, is one
// `replaceDevice`, so one undo takes back the whole paste however many slots
// it wrote. Every check is made and every question asked before the first
// change: a refused, cancelled or answered-No paste changes nothing.
//
// Threads: plain functions over the caller's objects; the document rules of
// model/DeviceDocument.h apply (its owner's thread). The question callbacks
// are called synchronously on the calling thread.
#pragma once

#include "model/DeviceData.h"
#include "model/DeviceDocument.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace kv::model {

enum class ClipboardKind : std::uint32_t {
    Button = 1,           // bit 0: buttons
    ButtonWithMacro = 3,  // bit 1: with their macros
    Macro = 32,
    KeypadPage = 64,
};

inline constexpr std::size_t kClipboardHeaderSize = 84;
inline constexpr int kPageButtonSlots = 3 * kKeysPerPage;  // 228

struct ClipboardBlock {
    DeviceIdentity source{};
    ClipboardKind kind = ClipboardKind::Button;
    std::array<std::uint32_t, 4> slotFields{};  // words 6-9
    std::uint32_t shownPage = 0;                // word 10
    int deviceType = kDeviceTypeMZA1;           // word 12
    ZoneSettings zone{};                        // words 13-20, a page only
    // Buttons and pages: the slot chunks in data order.
    std::vector<CommandSlot> slots;
    // A macro alone.
    Macro macro;

    bool isPage() const { return kind == ClipboardKind::KeypadPage; }
    // A page of a zone (0-5) carries that zone's extra commands and record;
    // a copy of page 6 carries neither.
    bool hasZone() const { return isPage() && slots.size() > std::size_t(kPageButtonSlots); }

    // The block's bytes: header, then data. Word 11 is the size of `slots`.
    std::vector<std::uint8_t> bytes() const;
    // Throws MessageError 60240 naming what is wrong; see the top of the file.
    static ClipboardBlock parse(std::span<const std::uint8_t> bytes);
};

// ---- copying ------------------------------------------------------------------

// Buttons (slot numbers 1-532) of group `group`, in the order given, with
// their macros when `withMacro` (kind 3 when one of them has a macro, else
// kind 1). `shownPage` is the page the view shows. Refused with 60232/60233
// for an unknown group or button, 60230 for a number outside 1-532 or no
// button at all.
ClipboardBlock copyButtons(const DeviceData& device, const std::string& group,
                           std::span<const std::uint32_t> buttons, bool withMacro, int shownPage);

// The macro of the slot at `place` alone; 60241 when the slot has none.
ClipboardBlock copyMacro(const DeviceData& device, const SlotPlace& place, int shownPage);

// Page 0-6 (Copy Keypad): its buttons in the first three groups of the
// device and, for a zone page, the zone's extra commands from the fourth
// group and the zone's record. A missing extra command is copied as a new
// device has it ("untitled").
ClipboardBlock copyKeypadPage(const DeviceData& device, int page);

// ---- pasting ------------------------------------------------------------------

enum class PasteAnswer { Yes, No, Cancel };

// The check box of the paste warning.
inline constexpr const char* kPasteWarningCheckBox = "Don't show this message next time.";

struct PasteWarningReply {
    bool paste = false;          // Yes
    bool dontShowAgain = false;  // "Don't show this message next time." ticked
};

// The questions a paste may ask. A question whose callback is empty is
// answered No (Cancel for the zone question): nothing is overwritten
// without an answer.
struct PasteQuestions {
    // "Options"/"Hide Paste Warning" as the caller read it.
    bool hidePasteWarning = false;
    // Before buttons are pasted, unless hidden: the warning text (60243).
    std::function<PasteWarningReply(const std::string& text)> pasteWarning;
    // A page that carries a zone pasted onto a zone page: 21164,
    // Yes/No/Cancel. (A copy of page 6 has no zone record to take.)
    std::function<PasteAnswer(const std::string& text)> pasteZoneSetup;
};

struct PasteTarget {
    int page = 0;                   // the page shown, 0-6
    std::string group = kGroupPress; // button pastes: the group the view edits
    // A macro alone pasted with plain Paste goes onto this button slot
    // (1-532) of `group`; 0 when there is none.
    std::uint32_t button = 0;
    bool engineeringMode = false;   // pages of the other device type allowed
};

struct PasteResult {
    bool pasted = false;  // false: a question abandoned the paste
    // The warning's box was ticked: the caller stores "Hide Paste Warning" = 1
    // (also when the answer was No).
    bool hidePasteWarning = false;
    std::vector<SlotPlace> slots;  // the slots written, in data order
    int zone = -1;                 // the zone whose record was replaced
};

// Paste (Edit menu, key context menu): buttons onto the page shown, a page
// onto the page shown, a macro alone onto `target.button`.
// Refusals (MessageError, nothing changed): 21150 for a block of the other
// device type outside engineering mode; 60230 for a page outside 0-6 or a
// missing button; 60232 when the device lacks a group the paste writes;
// 21255 when a macro is longer than its target slot takes.
PasteResult paste(DeviceDocument& document, const ClipboardBlock& block, const PasteTarget& target,
                  const PasteQuestions& questions);

// Paste Macro onto the slot at `place`: the macro of a single button or a
// macro alone. 21160 when the block holds more than one button, 21161 when
// it holds no macro, 21150 as for paste, 21255 over the slot's step limit.
void pasteMacro(DeviceDocument& document, const ClipboardBlock& block, const SlotPlace& place,
                bool engineeringMode);

// The slot that holds button `number` (1-532) as the device stores it: the
// page-0 slot of a global key, else the number itself.
std::uint32_t storedButton(const DeviceData& device, std::uint32_t number);

}  // namespace kv::model
