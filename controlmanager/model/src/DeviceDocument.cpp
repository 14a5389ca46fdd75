/*
 * Wraps a DeviceData in an editable document with validation, undo and change notifications. Each
 * edit first checks its input and throws a MessageError before changing anything. An edit that
 * changes nothing returns without recording. Otherwise it applies the change and calls record with
 * a closure that restores the prior state, the event to send now and the event to send on undo.
 * Reverts find slots again by SlotPlace or index, so they rely on undo running newest first, which
 * leaves each place as it was right after its edit.
 */
#include "model/DeviceDocument.h"

#include "base/MessageError.h"
#include "model/MacroMessages.h"
#include "model/Tuner.h"
#include "model/DeviceMessages.h"
#include "model/ModelMessages.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace kv::model {
namespace {

// Texts the stream stores with a 16-bit length (zone names, slot texts).
constexpr std::size_t kLongTextMax = 0xFFFF;

// Since refuse never returns, callers can use it as their error path without a return value.
[[noreturn]] void refuse(int id, std::vector<MessageArg> values = {}) { throw modelError(id, std::move(values)); }

void checkRange(const char* what, std::int64_t value, std::int64_t low, std::int64_t high) {
    // Both bounds are inclusive, and the message gets the name, the low and high bounds and the
    // rejected value.
    if (value < low || value > high)
        refuse(kMsgValueOutOfRange, {what, (long long)low, (long long)high, (long long)value});
}

void checkLength(const char* what, const std::string& text, std::size_t max) {
    if (text.size() > max)
        refuse(kMsgTextTooLong, {what, max});
}

std::string describe(const SlotPlace& p) {
    return "slot " + std::to_string(p.groupKey) + "/" + std::to_string(p.slotNumber) + " of group \"" + p.group +
           "\"";
}

bool isValidAddress(const std::string& group, std::uint32_t key, std::uint32_t number) {
    // The button key is valid in any group for numbers 1 to kButtonSlotCount. Any other key is
    // valid only in Extra Commands, as a zone index below kZoneCount with a number from 0 below
    // kExtraCommandsPerZone.
    if (key == kButtonGroupKey) return number >= 1 && number <= kButtonSlotCount;
    return group == kGroupExtraCommands && key < std::uint32_t(kZoneCount) &&
           number < std::uint32_t(kExtraCommandsPerZone);
}

void checkMacroFits(const Macro& macro, std::uint32_t groupKey) {
    // The step limit depends on the slot's key; a negative count is refused as well.
    if (macro.count < 0 || macro.count > macroStepLimit(groupKey)) throw macroMessageError(kMsgMacroFull);
}

void checkZone(const ZoneSetup& z) {
    // The checks stop at the first failing field, so only one message is shown.
    const ZoneSettings& s = z.settings;
    checkRange("The default volume", s.defaultVolume, 0, 60);
    checkRange("The maximum volume", s.maximumVolume, 0, 60);
    checkRange("The paging volume", s.pagingVolume, 0, 60);
    checkRange("The bass", s.bass, -8, 8);
    checkRange("The treble", s.treble, -8, 8);
    checkRange("The balance", s.balance, -10, 10);
    checkRange("Party mode", s.partyMode, 0, 1);
    checkRange("Zone paging", s.paging, 0, 1);
    checkLength("A zone name", z.name, kLongTextMax);
}

// The message the Tuner Setup dialog gives for a preset outside its band.
MessageError presetError(std::uint16_t word, int presetNumber, bool europe) {
    if (presetIsFm(word))
        return modelError(kMsgPresetBadFm, {presetValue(word) / 100.0, presetNumber, tunerRegionName(europe)});
    return modelError(kMsgPresetBadAm, {presetValue(word), presetNumber, tunerRegionName(europe)});
}

void checkTuner(const TunerSetup& t) {
    for (int i = 0; i < kPresetCount; ++i) {
        const std::uint16_t word = t.presetWords[std::size_t(i)];
        // Unset presets skip the band check, and preset numbers in messages count from 1.
        if (presetIsSet(word) && !presetInBand(word, t.europe)) throw presetError(word, i + 1, t.europe);
        checkLength("A preset name", t.presetNames[std::size_t(i)], kPresetNameMax);
    }
}

std::size_t indexOf(const CommandGroup& group, const SlotPlace& p) {
    auto it = std::find_if(group.slots.begin(), group.slots.end(), [&](const CommandSlot& s) {
        return s.groupKey == p.groupKey && s.slotNumber == p.slotNumber;
    });
    // The result is slots.size() when no slot matches, so callers confirm the slot exists first.
    return std::size_t(it - group.slots.begin());
}

// Nothing is checked here; reverts call it only for places that exist at the time they run.
CommandSlot& slotIn(DeviceData& d, const SlotPlace& p) { return *d.group(p.group)->find(p.groupKey, p.slotNumber); }

DeviceChangeEvent slotEvent(DeviceChange kind, const SlotPlace& place) {
    DeviceChangeEvent e;
    e.kind = kind;
    e.slot = place;
    return e;
}

DeviceChangeEvent indexEvent(DeviceChange kind, int index) {
    DeviceChangeEvent e;
    e.kind = kind;
    e.index = index;
    return e;
}

DeviceChangeEvent undone(DeviceChangeEvent e) {
    e.undone = true;
    return e;
}

}  // namespace

DeviceDocument::DeviceDocument(DeviceData device) : device_(std::move(device)) {}

DeviceDocument::~DeviceDocument() = default;

// ---- addressing ------------------------------------------------------------------

CommandGroup& DeviceDocument::groupNamed(const std::string& name) {
    CommandGroup* g = device_.group(name);
    if (!g) refuse(kMsgNoSuchGroup, {name});
    return *g;
}

CommandSlot& DeviceDocument::slotAt(const SlotPlace& place) {
    CommandSlot* s = groupNamed(place.group).find(place.groupKey, place.slotNumber);
    if (!s) refuse(kMsgNoSuchSlot, {describe(place)});
    return *s;
}

const CommandSlot* DeviceDocument::slot(const SlotPlace& place) const {
    const CommandGroup* g = device_.group(place.group);
    return g ? g->find(place.groupKey, place.slotNumber) : nullptr;
}

// ---- history -----------------------------------------------------------------------

void DeviceDocument::record(Revert revert, DeviceChangeEvent event, DeviceChangeEvent undoneEvent) {
    // Any new edit replaces the undone entries after the saved state, so that state can no longer
    // be reached and savedAt_ becomes -1.
    if (savedAt_ > long(history_.size())) savedAt_ = -1;  // the saved state was undone and is now left behind
    history_.push_back({std::move(revert), undone(std::move(undoneEvent))});
    if (history_.size() > kUndoDepth) {
        history_.pop_front();
        // Dropping the oldest entry shifts every index down by one: savedAt_ 5 becomes 4, and 0
        // becomes -1 because the state before the dropped entry is gone.
        savedAt_ = savedAt_ > 0 ? savedAt_ - 1 : -1;
    }
    listeners_.notify(event);
}

bool DeviceDocument::undo() {
    if (history_.empty()) return false;
    // The revert runs before the entry is popped, and the event is moved out first so it outlives
    // the pop. savedAt_ is left alone here; record compares it with the history size on the next
    // edit.
    history_.back().revert(device_);
    const DeviceChangeEvent event = std::move(history_.back().undoneEvent);
    history_.pop_back();
    listeners_.notify(event);
    return true;
}

// ---- slots -------------------------------------------------------------------------

void DeviceDocument::addSlot(const std::string& groupName, CommandSlot slot) {
    // All checks come before the push, so a refused slot leaves the group unchanged.
    CommandGroup& group = groupNamed(groupName);
    const SlotPlace place{groupName, slot.groupKey, slot.slotNumber};
    if (!isValidAddress(groupName, slot.groupKey, slot.slotNumber))
        refuse(kMsgNoSuchAddress, {describe(place)});
    if (group.find(slot.groupKey, slot.slotNumber)) refuse(kMsgSlotExists, {describe(place)});
    checkLength("A slot text", slot.text, kLongTextMax);
    if (slot.macro) checkMacroFits(*slot.macro, slot.groupKey);

    group.slots.push_back(std::move(slot));
    // The revert pops the last slot, which is the added one only while every later edit has been
    // undone first.
    record([groupName](DeviceData& d) { d.group(groupName)->slots.pop_back(); },
           slotEvent(DeviceChange::SlotAdded, place), slotEvent(DeviceChange::SlotRemoved, place));
}

void DeviceDocument::removeSlot(const SlotPlace& place) {
    CommandGroup& group = groupNamed(place.group);
    // The call is made only for its throw when the slot is missing.
    slotAt(place);  // refuses a missing slot
    // The index is kept so undo puts the slot back at its old position in the group's order.
    const std::size_t index = indexOf(group, place);
    CommandSlot removed = std::move(group.slots[index]);
    group.slots.erase(group.slots.begin() + std::ptrdiff_t(index));
    record(
        [group = place.group, index, removed = std::move(removed)](DeviceData& d) {
            auto& slots = d.group(group)->slots;
            // The closure is not mutable, so removed is const here and is inserted as a copy.
            slots.insert(slots.begin() + std::ptrdiff_t(index), removed);
        },
        slotEvent(DeviceChange::SlotRemoved, place), slotEvent(DeviceChange::SlotAdded, place));
}

void DeviceDocument::setSlotText(const SlotPlace& place, std::string text) {
    checkLength("A slot text", text, kLongTextMax);
    CommandSlot& s = slotAt(place);
    // Setting the same text records nothing.
    if (s.text == text) return;
    std::string before = std::exchange(s.text, std::move(text));
    record([place, before = std::move(before)](DeviceData& d) { slotIn(d, place).text = before; },
           slotEvent(DeviceChange::SlotText, place), slotEvent(DeviceChange::SlotText, place));
}

void DeviceDocument::moveSlot(const SlotPlace& from, const SlotPlace& to) {
    if (from.group != to.group) refuse(kMsgSlotMovesInGroup);
    CommandSlot& a = slotAt(from);
    CommandSlot& b = slotAt(to);
    if (&a == &b) return;
    // Only the contents are swapped; each slot keeps its key and number.
    auto swapContents = [](CommandSlot& x, CommandSlot& y) {
        std::swap(x.text, y.text);
        std::swap(x.settings, y.settings);
        std::swap(x.macro, y.macro);
    };
    // A macro moved to a slot of a smaller step limit (a button's onto an
    // extra command) must fit there, and the other way round.
    if (a.macro) checkMacroFits(*a.macro, b.groupKey);
    if (b.macro) checkMacroFits(*b.macro, a.groupKey);
    // The swap comes after both fit checks, so a refused move leaves both slots unchanged.
    swapContents(a, b);
    DeviceChangeEvent event = slotEvent(DeviceChange::SlotMoved, from);
    event.otherSlot = to;
    DeviceChangeEvent back = slotEvent(DeviceChange::SlotMoved, to);
    back.otherSlot = from;
    record(
        [from, to, swapContents](DeviceData& d) {
            // Swapping again restores both slots.
            swapContents(slotIn(d, from), slotIn(d, to));
        },
        event, back);
}

void DeviceDocument::replaceSlot(const SlotPlace& place, const CommandSlot& contents) {
    checkLength("A slot text", contents.text, kLongTextMax);
    CommandSlot& s = slotAt(place);
    if (contents.macro) checkMacroFits(*contents.macro, s.groupKey);
    // The new contents keep s's own key and number, whatever contents carries, and the macro is
    // deep-copied.
    CommandSlot changed(s.groupKey, s.slotNumber, contents.text);
    changed.settings = contents.settings;
    if (contents.macro) changed.macro = std::make_unique<Macro>(*contents.macro);
    // Contents identical to what the slot holds record nothing.
    if (changed == s) return;
    CommandSlot before = std::exchange(s, std::move(changed));
    record(
        [place, before = std::move(before)](DeviceData& d) {
            slotIn(d, place) = before;
        },
        slotEvent(DeviceChange::SlotReplaced, place), slotEvent(DeviceChange::SlotReplaced, place));
}

// ---- macros ------------------------------------------------------------------------

void DeviceDocument::setMacro(const SlotPlace& place, Macro macro) {
    CommandSlot& s = slotAt(place);
    checkMacroFits(macro, s.groupKey);
    if (s.macro && *s.macro == macro) return;
    std::unique_ptr<Macro> before = std::exchange(s.macro, std::make_unique<Macro>(std::move(macro)));
    // A shared_ptr keeps the closure copyable, and undo builds a fresh Macro from it so the kept
    // one is never handed over. When the slot had no macro, undo clears it and reports
    // MacroCleared.
    std::shared_ptr<Macro> kept(std::move(before));
    record(
        [place, kept](DeviceData& d) {
            auto& m = slotIn(d, place).macro;
            m = kept ? std::make_unique<Macro>(*kept) : nullptr;
        },
        slotEvent(DeviceChange::MacroSet, place),
        slotEvent(kept ? DeviceChange::MacroSet : DeviceChange::MacroCleared, place));
}

void DeviceDocument::clearMacro(const SlotPlace& place) {
    CommandSlot& s = slotAt(place);
    if (!s.macro) return;
    // The closure needs no null check because a slot without a macro returned above.
    std::shared_ptr<Macro> kept(std::move(s.macro));
    s.macro.reset();
    record(
        [place, kept](DeviceData& d) {
            slotIn(d, place).macro = std::make_unique<Macro>(*kept);
        },
        slotEvent(DeviceChange::MacroCleared, place), slotEvent(DeviceChange::MacroSet, place));
}

// ---- setup -------------------------------------------------------------------------

GeneralSetup DeviceDocument::generalSetup() const {
    return {device_.frontPanelIrZone, device_.paging, device_.unitId};
}

void DeviceDocument::setGeneralSetup(const GeneralSetup& setup) {
    // -1 is accepted as well as the zone indexes 0 to kZoneCount - 1.
    checkRange("The front panel IR zone", setup.frontPanelIrZone, -1, kZoneCount - 1);
    checkRange("The unit id", setup.unitId, 0, 9);
    const GeneralSetup before = generalSetup();
    if (before == setup) return;
    auto apply = [](DeviceData& d, const GeneralSetup& g) {
        d.frontPanelIrZone = g.frontPanelIrZone;
        d.paging = g.paging;
        d.unitId = g.unitId;
    };
    apply(device_, setup);
    // Setup changes carry no index, so -1 is passed.
    record([before, apply](DeviceData& d) { apply(d, before); }, indexEvent(DeviceChange::GeneralSetup, -1),
           indexEvent(DeviceChange::GeneralSetup, -1));
}

ZoneSetup DeviceDocument::zoneSetup(int zone) const {
    checkRange("The zone index", zone, 0, kZoneCount - 1);
    return {device_.zones[std::size_t(zone)], device_.zoneNames[std::size_t(zone)]};
}

void DeviceDocument::setZoneSetup(int zone, const ZoneSetup& setup) {
    // zoneSetup checks the zone index first, so a bad index throws before the settings are looked
    // at.
    const ZoneSetup before = zoneSetup(zone);
    checkZone(setup);
    if (before == setup) return;
    auto apply = [zone](DeviceData& d, const ZoneSetup& z) {
        d.zones[std::size_t(zone)] = z.settings;
        d.zoneNames[std::size_t(zone)] = z.name;
    };
    apply(device_, setup);
    record([before, apply](DeviceData& d) { apply(d, before); }, indexEvent(DeviceChange::ZoneSetup, zone),
           indexEvent(DeviceChange::ZoneSetup, zone));
}

SourceSetup DeviceDocument::sourceSetup(int source) const {
    checkRange("The source index", source, 0, kSourceCount - 1);
    return {device_.sourceNames[std::size_t(source)], device_.sourceVolumeOffsets[std::size_t(source)]};
}

void DeviceDocument::setSourceSetup(int source, const SourceSetup& setup) {
    // sourceSetup checks the source index before the name and offset are checked.
    const SourceSetup before = sourceSetup(source);
    checkLength("A source name", setup.name, kSourceNameMax);
    checkRange("The volume offset", setup.volumeOffset, -10, 10);
    if (before == setup) return;
    auto apply = [source](DeviceData& d, const SourceSetup& s) {
        d.sourceNames[std::size_t(source)] = s.name;
        d.sourceVolumeOffsets[std::size_t(source)] = s.volumeOffset;
    };
    apply(device_, setup);
    record([before, apply](DeviceData& d) { apply(d, before); }, indexEvent(DeviceChange::SourceSetup, source),
           indexEvent(DeviceChange::SourceSetup, source));
}

TunerSetup DeviceDocument::tunerSetup() const {
    // The stored presetFrequencies fill the setup's preset words, which apply below writes back.
    return {device_.tunerEurope, device_.autoMute, device_.presetNames, device_.presetFrequencies};
}

void DeviceDocument::setTunerSetup(const TunerSetup& setup) {
    checkTuner(setup);
    const TunerSetup before = tunerSetup();
    if (before == setup) return;
    auto apply = [](DeviceData& d, const TunerSetup& t) {
        d.tunerEurope = t.europe;
        d.autoMute = t.autoMute;
        d.presetNames = t.presetNames;
        d.presetFrequencies = t.presetWords;
    };
    apply(device_, setup);
    record([before, apply](DeviceData& d) { apply(d, before); }, indexEvent(DeviceChange::TunerSetup, -1),
           indexEvent(DeviceChange::TunerSetup, -1));
}

// ---- global keys -------------------------------------------------------------------

bool DeviceDocument::isGlobalKey(int key) const {
    // Keys count from 1 and key k is bit k-1. A flagSet too short to hold the bit reads as not
    // global.
    checkRange("The key", key, 1, kKeysPerPage);
    const std::size_t bit = std::size_t(key - 1);
    return bit < device_.flagSet.size() && device_.flagSet[bit];
}

void DeviceDocument::setGlobalKey(int key, bool global) {
    // isGlobalKey also checks the key range, so a bad key throws before anything changes.
    if (isGlobalKey(key) == global) return;
    std::vector<bool> before = device_.flagSet;  // its length is stored too
    const std::size_t bit = std::size_t(key - 1);
    // A short vector grows to kKeysPerPage with new bits false; for example, an empty flagSet and
    // key 3 give kKeysPerPage bits with only bit 2 set.
    if (device_.flagSet.size() <= bit) device_.flagSet.resize(std::size_t(kKeysPerPage), false);
    device_.flagSet[bit] = global;
    record([before = std::move(before)](DeviceData& d) { d.flagSet = before; },
           indexEvent(DeviceChange::GlobalKey, key), indexEvent(DeviceChange::GlobalKey, key));
}

// ---- the whole device ----------------------------------------------------------

void DeviceDocument::replaceDevice(DeviceData device) {
    // An equal device records nothing.
    if (device == device_) return;
    // The old device is held in a shared_ptr so the closure stays copyable without copying the
    // whole device.
    auto before = std::make_shared<DeviceData>(std::exchange(device_, std::move(device)));
    record([before](DeviceData& d) { d = *before; }, indexEvent(DeviceChange::DeviceReplaced, -1),
           indexEvent(DeviceChange::DeviceReplaced, -1));
}

}  // namespace kv::model
