/*
 * Turns a device's buttons, one macro or a whole keypad page into a clipboard block, writes a
 * block as bytes (a fixed header, then the archived slots or macro), and reads it back with full
 * validation. Pasting a block into a DeviceDocument finds every target and checks every macro
 * before any question is asked. One existing slot is replaced in place; anything larger is applied
 * as one whole-device edit. Button numbers always pass through storedButton, so keys marked in the
 * device's flag set resolve to their page-0 slot.
 */
#include "model/ClipboardBlock.h"

#include "base/Bytes.h"
#include "model/ByteStream.h"
#include "model/DeviceStream.h"
#include "model/MacroMessages.h"
#include "model/ModelMessages.h"
#include "model/StreamArchive.h"
#include "model/SystemMessages.h"

#include <optional>
#include <utility>

namespace kv::model {
namespace {

// Each chunk is loaded into a slot that starts with this address, so a chunk that never sets its
// address fails the address check and is reported as "without its address".
constexpr std::uint32_t kMissing = 0xFFFFFFFF;  // a slot chunk without 6001 or 6002
// Zone words in the order zoneWords writes them: default, paging and maximum volume, bass, treble,
// balance, party mode, paging.
constexpr int kZoneRecordWords = 8;

[[noreturn]] void damaged(const std::string& what) { throw modelError(kMsgClipboardDamaged, {}, what); }

bool knownKind(std::uint32_t k) {
    return k == std::uint32_t(ClipboardKind::Button) || k == std::uint32_t(ClipboardKind::ButtonWithMacro) ||
           k == std::uint32_t(ClipboardKind::Macro) || k == std::uint32_t(ClipboardKind::KeypadPage);
}

bool isButtonNumber(std::uint32_t n) { return n >= 1 && n <= kButtonSlotCount; }
// The key's position on its page, counting from 1: number 80 gives (79 mod 76) + 1 = 4, and number
// 152 gives 76.
std::uint32_t keyOf(std::uint32_t number) { return (number - 1) % kKeysPerPage + 1; }
// ((n - 1) mod 76) + 1 + page * 76: the same key on `page`.
std::uint32_t onPage(std::uint32_t number, int page) { return keyOf(number) + std::uint32_t(page) * kKeysPerPage; }

std::array<std::int32_t, kZoneRecordWords> zoneWords(const ZoneSettings& z) {
    return {z.defaultVolume, z.pagingVolume, z.maximumVolume, z.bass, z.treble, z.balance, z.partyMode, z.paging};
}

ZoneSettings zoneFromWords(const std::array<std::int32_t, kZoneRecordWords>& w) {
    return {w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]};
}

// Pages run from 0 to kPageCount - 1; anything else is refused before the device is read.
void checkPage(int page) {
    if (page < 0 || page >= kPageCount)
        throw modelError(kMsgValueOutOfRange, {"The page", 0, kPageCount - 1, page});
}

// Index of the group named `name`; 60232 when the device has none.
std::size_t groupIndex(const DeviceData& d, const std::string& name) {
    // When several groups share the name, the first one is used.
    for (std::size_t i = 0; i < d.groups.size(); ++i)
        if (d.groups[i].name == name) return i;
    throw modelError(kMsgNoSuchGroup, {name});
}

// The group at `index` (the three button groups, then "Extra Commands") as
// the device image counts them.
const CommandGroup& groupAt(const DeviceData& d, std::size_t index, const char* usualName) {
    // Only the group count is checked; the group's name is never compared, and usualName serves
    // only to name the group in the error.
    if (index >= d.groups.size()) throw modelError(kMsgNoSuchGroup, {usualName});
    return d.groups[index];
}

std::string slotText(std::uint32_t key, std::uint32_t number) {
    return "slot " + std::to_string(key) + "/" + std::to_string(number);
}

// Refuses a block of the other device type unless engineering mode is on.
void checkDeviceType(const ClipboardBlock& block, const DeviceData& target, bool engineeringMode) {
    if (block.deviceType == target.deviceType || engineeringMode) return;
    throw modelError(kMsgCantPasteOtherType, {modelName(block.deviceType), modelName(target.deviceType)});
}

// Refuses, before anything changes, a macro its target slot cannot hold.
void checkMacroFits(const CommandSlot& contents, std::uint32_t targetKey) {
    // The step limit depends on the target key, so the same macro may fit one target and not
    // another.
    if (contents.macro && contents.macro->count > macroStepLimit(targetKey)) throw macroMessageError(kMsgMacroFull);
}

// Gives `target` the contents (text, settings, macro) of `contents`.
void takeContents(CommandSlot& target, const CommandSlot& contents) {
    // The target keeps its own address. The macro is copied into a fresh object, so the device
    // never shares a macro with the clipboard block.
    target.text = contents.text;
    target.settings = contents.settings;
    target.macro = contents.macro ? std::make_unique<Macro>(*contents.macro) : nullptr;
}

}  // namespace

// A number outside 1-532 comes back unchanged. When the flag bit of its key is set, the button
// resolves to the same key on page 0: number 80 (key 4) with flagSet[3] set gives 4. A bit beyond
// the end of the flag set counts as clear.
std::uint32_t storedButton(const DeviceData& device, std::uint32_t number) {
    if (!isButtonNumber(number)) return number;
    const std::uint32_t bit = keyOf(number) - 1;
    return bit < device.flagSet.size() && device.flagSet[bit] ? bit + 1 : number;
}

// ---- the block's bytes ------------------------------------------------------------

std::vector<std::uint8_t> ClipboardBlock::bytes() const {
    // The data is written first so that the header can carry the total size.
    MemoryStream data;
    {
        // The braces end the archive before data.size() is read, so the header's total covers
        // everything the archive wrote.
        StreamArchive ar(data, StreamArchive::Direction::Store);
        if (kind == ClipboardKind::Macro)
            storeMacro(ar, macro);
        else
            for (const CommandSlot& s : slots) storeSlot(ar, s);
    }
    // The total counts header and data together; parse demands that it equal the block's exact
    // length.
    const std::uint32_t total = std::uint32_t(kClipboardHeaderSize + data.size());

    ByteWriter w(total);
    w.append(source.data(), source.size());
    w.le32(std::uint32_t(kind));
    w.le32(total);
    for (std::uint32_t f : slotFields) w.le32(f);
    w.le32(shownPage);
    // A macro block always counts zero slots, the value parse requires for that kind.
    w.le32(kind == ClipboardKind::Macro ? 0 : std::uint32_t(slots.size()));
    w.le32(std::uint32_t(deviceType));
    // Only a page block carries zone words; every other kind writes eight zeros.
    const auto words = isPage() ? zoneWords(zone) : std::array<std::int32_t, kZoneRecordWords>{};
    for (std::int32_t v : words) w.le32(std::uint32_t(v));
    w.append(data.bytes());
    return w.take();
}

// Reads the header from the first kClipboardHeaderSize bytes and checks the size word, kind and
// device type. It then loads the data and refuses leftover bytes, a slot count that disagrees with
// the chunks, a page of the wrong size, and any chunk whose address does not suit its place. Every
// refusal throws kMsgClipboardDamaged with the reason.
ClipboardBlock ClipboardBlock::parse(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kClipboardHeaderSize)
        damaged("the block holds " + std::to_string(bytes.size()) + " bytes, less than its 84-byte header");
    // The reader sees only the header, so reading its fields can never run into the data.
    ByteReader r(bytes.first(kClipboardHeaderSize));
    ClipboardBlock b;
    for (auto& byte : b.source) byte = r.u8();
    const std::uint32_t kind = r.le32();
    const std::uint32_t total = r.le32();
    for (auto& f : b.slotFields) f = r.le32();
    b.shownPage = r.le32();
    const std::uint32_t count = r.le32();
    const std::uint32_t type = r.le32();
    std::array<std::int32_t, kZoneRecordWords> zone{};
    for (auto& v : zone) v = r.le32s();

    if (total != bytes.size())
        damaged("its size word says " + std::to_string(total) + " bytes, the block holds " +
                std::to_string(bytes.size()));
    if (!knownKind(kind)) damaged("unknown content kind " + std::to_string(kind));
    if (type != std::uint32_t(kDeviceTypeMZA1) && type != std::uint32_t(kDeviceTypeK2210))
        damaged("device type " + std::to_string(type) + " is neither a controller nor a keypad");
    b.kind = ClipboardKind(kind);
    b.deviceType = int(type);
    // Zone words are taken only for a page; for other kinds they are ignored.
    if (b.isPage()) b.zone = zoneFromWords(zone);

    const auto data = bytes.subspan(kClipboardHeaderSize);
    SpanStream in(data);
    try {
        StreamArchive ar(in, StreamArchive::Direction::Load);
        if (b.kind == ClipboardKind::Macro) {
            loadMacro(ar, b.macro);
        } else {
            // Never more chunks than the count promises: a count that does
            // not match is refused below without reading a flood of slots.
            while (in.tell() < in.size() && b.slots.size() <= count) {
                CommandSlot s(kMissing, kMissing);
                loadSlot(ar, s);
                b.slots.push_back(std::move(s));
            }
        }
    } catch (const PersistError& e) {
        // A read failure in the archive becomes a damaged-block error that carries the archive's
        // reason.
        damaged("its data cannot be read: " + e.message().cause);
    }
    if (in.tell() != in.size())
        damaged(std::to_string(in.size() - in.tell()) + " bytes follow the data");

    // A macro block must both count and hold zero slots.
    const std::size_t expected = b.kind == ClipboardKind::Macro ? 0 : count;
    if (b.slots.size() != expected || (b.kind == ClipboardKind::Macro && count != 0))
        damaged("it counts " + std::to_string(count) + " slots and holds " + std::to_string(b.slots.size()));
    if (b.kind == ClipboardKind::Button || b.kind == ClipboardKind::ButtonWithMacro) {
        if (b.slots.empty()) damaged("it holds no button");
    } else if (b.isPage()) {
        // A page holds either its button slots alone (a page without a zone) or those plus one
        // zone's extra commands; copyKeypadPage produces exactly these two sizes.
        if (count != std::uint32_t(kPageButtonSlots) && count != std::uint32_t(kPageButtonSlots + kExtraCommandsPerZone))
            damaged("a keypad page of " + std::to_string(count) + " slots");
    }
    for (std::size_t i = 0; i < b.slots.size(); ++i) {
        const CommandSlot& s = b.slots[i];
        const bool extra = b.isPage() && i >= std::size_t(kPageButtonSlots);
        // Extra-command chunks must name a zone and an extra-command number below the per-zone
        // count; every other chunk must be a button-group slot with a number from 1 to 532.
        const bool ok = extra ? s.groupKey < std::uint32_t(kZoneCount) &&
                                    s.slotNumber < std::uint32_t(kExtraCommandsPerZone)
                              : s.groupKey == kButtonGroupKey && isButtonNumber(s.slotNumber);
        if (!ok)
            damaged("slot chunk " + std::to_string(i + 1) + " is " +
                    (s.groupKey == kMissing || s.slotNumber == kMissing ? std::string("without its address")
                                                                        : slotText(s.groupKey, s.slotNumber)));
    }
    return b;
}

// ---- copying ------------------------------------------------------------------------

ClipboardBlock copyButtons(const DeviceData& device, const std::string& group,
                           std::span<const std::uint32_t> buttons, bool withMacro, int shownPage) {
    checkPage(shownPage);
    const std::size_t gi = groupIndex(device, group);
    const CommandGroup& g = device.groups[gi];
    // An empty selection is refused, reported as 0 against the range 1-532.
    if (buttons.empty()) throw modelError(kMsgValueOutOfRange, {"The number of buttons", 1, 532, 0});
    ClipboardBlock b;
    b.source = device.identity;
    b.deviceType = device.deviceType;
    b.shownPage = std::uint32_t(shownPage);
    bool anyMacro = false;
    for (std::uint32_t n : buttons) {
        if (!isButtonNumber(n)) throw modelError(kMsgValueOutOfRange, {"A button", 1, 532, (long long)n});
        // The lookup uses the stored number, and the copy keeps that stored address, not n.
        // Pasting uses only the key, through onPage.
        const CommandSlot* s = g.find(kButtonGroupKey, storedButton(device, n));
        if (!s) throw modelError(kMsgNoSuchSlot, {slotText(kButtonGroupKey, n) + " of group \"" + group + "\""});
        CommandSlot copy = *s;
        if (!withMacro) copy.macro.reset();
        anyMacro = anyMacro || copy.macro;
        b.slots.push_back(std::move(copy));
    }
    // The kind is ButtonWithMacro only when at least one copied slot still holds a macro.
    b.kind = anyMacro ? ClipboardKind::ButtonWithMacro : ClipboardKind::Button;
    const CommandSlot& first = b.slots.front();
    // The header's slot fields record the first copied slot's address and the group's index.
    b.slotFields = {first.groupKey, first.slotNumber, std::uint32_t(gi), 0};
    return b;
}

ClipboardBlock copyMacro(const DeviceData& device, const SlotPlace& place, int shownPage) {
    checkPage(shownPage);
    const std::size_t gi = groupIndex(device, place.group);
    const CommandGroup& g = device.groups[gi];
    // Only button addresses go through storedButton; other groups' addresses are looked up as
    // given, while the errors name the address as asked.
    const std::uint32_t number =
        place.groupKey == kButtonGroupKey ? storedButton(device, place.slotNumber) : place.slotNumber;
    const CommandSlot* s = g.find(place.groupKey, number);
    if (!s) throw modelError(kMsgNoSuchSlot, {slotText(place.groupKey, place.slotNumber) + " of group \"" + place.group + "\""});
    if (!s->macro) throw modelError(kMsgNothingToCopy, {slotText(place.groupKey, place.slotNumber)});
    ClipboardBlock b;
    b.kind = ClipboardKind::Macro;
    b.source = device.identity;
    b.deviceType = device.deviceType;
    b.shownPage = std::uint32_t(shownPage);
    b.macro = *s->macro;
    b.slotFields = {s->groupKey, s->slotNumber, std::uint32_t(gi), 0};
    return b;
}

// The slots follow a fixed order: the page's 76 keys of Press, then Press and Hold, then Double
// Press, then, for a zone page, that zone's extra commands from 0 up. The fixed order is what lets
// paste derive each chunk's group from its index.
ClipboardBlock copyKeypadPage(const DeviceData& device, int page) {
    checkPage(page);
    ClipboardBlock b;
    b.kind = ClipboardKind::KeypadPage;
    b.source = device.identity;
    b.deviceType = device.deviceType;
    b.shownPage = std::uint32_t(page);
    b.slotFields = {kButtonGroupKey, buttonSlot(page, 1), 0, 0};
    static constexpr const char* kButtonGroups[] = {kGroupPress, kGroupPressAndHold, kGroupDoublePress};
    for (std::size_t gi = 0; gi < 3; ++gi) {
        const CommandGroup& g = groupAt(device, gi, kButtonGroups[gi]);
        for (int key = 1; key <= kKeysPerPage; ++key) {
            const std::uint32_t number = storedButton(device, buttonSlot(page, key));
            const CommandSlot* s = g.find(kButtonGroupKey, number);
            // A slot the device lacks is replaced by an empty one at its stored number, so the
            // block always holds the full count that parse demands.
            b.slots.push_back(s ? *s : CommandSlot(kButtonGroupKey, number));
        }
    }
    // Pages from kZoneCount up have no zone, so their block carries only button slots and zero
    // zone words.
    if (page < kZoneCount) {
        b.zone = device.zones[std::size_t(page)];
        const CommandGroup& extra = groupAt(device, 3, kGroupExtraCommands);
        for (int n = 0; n < kExtraCommandsPerZone; ++n) {
            const CommandSlot* s = extra.find(std::uint32_t(page), std::uint32_t(n));
            b.slots.push_back(s ? *s : CommandSlot(std::uint32_t(page), std::uint32_t(n), kExtraCommandText));
        }
    }
    return b;
}

// ---- pasting ------------------------------------------------------------------------

namespace {

// One slot a paste writes: where, and with what.
struct Write {
    // The group index points into the device's group list and is resolved to a name only after
    // every check has passed.
    std::size_t group;  // index into the device's groups
    std::uint32_t key;
    std::uint32_t number;
    // Points into the block, so it is valid only while the block lives.
    const CommandSlot* contents;
};

}  // namespace

// A macro block pastes onto one button. Otherwise every write is found and every macro checked
// first, then the page's zone question or the paste warning is asked. The result records the slots
// written, or stays unpasted when an answer declines.
PasteResult paste(DeviceDocument& document, const ClipboardBlock& block, const PasteTarget& target,
                  const PasteQuestions& questions) {
    const DeviceData& device = document.device();
    checkPage(target.page);
    checkDeviceType(block, device, target.engineeringMode);

    PasteResult result;
    if (block.kind == ClipboardKind::Macro) {
        // A macro can land only on a button from 1 to 532 of target.group.
        if (!isButtonNumber(target.button))
            throw modelError(kMsgMacroNeedsButton);
        const SlotPlace place{target.group, kButtonGroupKey, target.button};
        pasteMacro(document, block, place, target.engineeringMode);
        result.pasted = true;
        // The result names the slot actually written, after flagged keys are resolved.
        result.slots.push_back({place.group, kButtonGroupKey, storedButton(device, target.button)});
        return result;
    }

    // Every target is found and every macro checked before a question is
    // asked, so that an answer is never followed by a refusal.
    std::vector<Write> writes;
    std::optional<int> zone;  // a zone page: the zone of the target page
    if (block.isPage()) {
        static constexpr const char* kButtonGroups[] = {kGroupPress, kGroupPressAndHold, kGroupDoublePress};
        // These lookups exist only to throw when the device lacks one of the three button groups.
        for (std::size_t gi = 0; gi < 3; ++gi) groupAt(device, gi, kButtonGroups[gi]);
        for (std::size_t i = 0; i < block.slots.size(); ++i) {
            const CommandSlot& s = block.slots[i];
            if (i < std::size_t(kPageButtonSlots)) {
                // Chunk i belongs to group i / 76. A block copied from page 2, key 5 (number 157)
                // and pasted on page 0 lands on onPage(157, 0) = 5, or on page 0's key when that
                // key is flagged.
                writes.push_back({i / kKeysPerPage, kButtonGroupKey,
                                  storedButton(device, onPage(s.slotNumber, target.page)), &s});
            } else if (target.page < kZoneCount) {
                // Page 6 has no zone, so a page's extra commands have no place there.
                groupAt(device, 3, kGroupExtraCommands);
                // Extra commands go to the target page's zone at index i minus the button-slot
                // count; on a page without a zone they are dropped.
                writes.push_back({3, std::uint32_t(target.page), std::uint32_t(i - kPageButtonSlots), &s});
            }
        }
        // The zone words of a block without a zone are zero, not a record.
        if (target.page < kZoneCount && block.hasZone()) zone = target.page;
    } else {
        const std::size_t gi = groupIndex(device, target.group);
        for (const CommandSlot& s : block.slots)
            writes.push_back({gi, kButtonGroupKey, storedButton(device, onPage(s.slotNumber, target.page)), &s});
    }
    for (const Write& w : writes) checkMacroFits(*w.contents, w.key);

    if (block.isPage()) {
        if (zone) {
            // Without a question callback the answer counts as Cancel, so a zone page then pastes
            // nothing.
            const PasteAnswer a = questions.pasteZoneSetup
                                      ? questions.pasteZoneSetup(systemMessageText(kMsgPasteZoneSetup))
                                      : PasteAnswer::Cancel;
            // Cancel returns before anything is written: pasted stays false and the slot list
            // stays empty.
            if (a == PasteAnswer::Cancel) return result;
            // No keeps the buttons and extra commands but leaves the zone settings as they are.
            if (a == PasteAnswer::No) zone.reset();
        }
    } else if (!questions.hidePasteWarning) {
        const PasteWarningReply reply = questions.pasteWarning
                                            ? questions.pasteWarning(modelMessages().text(Message(kMsgPasteWarning)))
                                            : PasteWarningReply{};
        // The "don't show again" choice is passed back even when the paste is declined.
        result.hidePasteWarning = reply.dontShowAgain;
        if (!reply.paste) return result;
    }

    for (const Write& w : writes)
        result.slots.push_back({device.groups[w.group].name, w.key, w.number});
    result.zone = zone ? *zone : -1;
    result.pasted = true;

    // Only a single write without a zone onto a slot that already exists uses replaceSlot; a page
    // block always has many writes.
    if (writes.size() == 1 && !zone) {
        const Write& w = writes.front();
        const SlotPlace place{device.groups[w.group].name, w.key, w.number};
        if (document.slot(place)) {
            document.replaceSlot(place, *w.contents);
            return result;
        }
    }

    // Several slots: one edit of the whole device, undone in one step.
    DeviceData changed = device;
    for (const Write& w : writes) {
        CommandGroup& g = changed.groups[w.group];
        CommandSlot* s = g.find(w.key, w.number);
        // A target slot the device lacks is appended under the target's address before it takes
        // the contents.
        if (!s) s = &g.slots.emplace_back(w.key, w.number);
        takeContents(*s, *w.contents);
    }
    // The zone record is copied only when the question was answered Yes.
    if (zone) changed.zones[std::size_t(*zone)] = block.zone;
    document.replaceDevice(std::move(changed));
    return result;
}

// Takes the macro of a macro block, or of the single slot of a button block, and sets it on an
// existing slot; a button address is first resolved through storedButton.
void pasteMacro(DeviceDocument& document, const ClipboardBlock& block, const SlotPlace& place,
                bool engineeringMode) {
    const DeviceData& device = document.device();
    checkDeviceType(block, device, engineeringMode);
    // More than one slot is refused before any macro is looked at, whatever the kind.
    if (block.slots.size() > 1) throw modelError(kMsgMultipleButtons);
    const Macro* macro = block.kind == ClipboardKind::Macro ? &block.macro
                         : block.slots.empty()              ? nullptr
                                                            : block.slots.front().macro.get();
    if (!macro) throw modelError(kMsgNoMacroOnClipboard);
    SlotPlace at = place;
    if (at.groupKey == kButtonGroupKey) at.slotNumber = storedButton(device, at.slotNumber);
    if (!document.slot(at))
        throw modelError(kMsgNoSuchSlot, {slotText(place.groupKey, place.slotNumber) + " of group \"" + place.group + "\""});
    document.setMacro(at, *macro);
}

}  // namespace kv::model
