// The open program of one device: a `DeviceData` that says when it changes.
//
// Every edit a window makes to a device goes through a `DeviceDocument`: the
// keypad view (slot texts, moves, global keys), the macro editor (a slot's
// macro), the setup dialogs (unit-wide fields, zones, sources, tuner) and the
// paste commands (slot contents). The document owns its device; callers read
// it through `device()` and never change it behind the document's back.
//
// Each edit that changes something announces one `DeviceChangeEvent` to
// every listener, after the change is made: its kind and its place (group,
// slot, zone, source or key). An edit that would leave the device as it is
// changes nothing and announces nothing. An edit that is refused throws
// MessageError and leaves the device, the undo history and the listeners
// untouched: numbered messages where the program has one (21255 for a macro
// over its slot's step limit, 21401/21402 for a tuner preset outside its
// band), 0 with a plain text otherwise (an unknown group or slot, a value
// outside the range its dialog offers, a name too long for its field).
//
// Undo. Every announced edit can be taken back, most recent first, up to
// `kUndoDepth` edits; the oldest are forgotten beyond that. Undoing restores
// exactly what the edit changed, so the device's stream bytes are those it
// had before the edit, and announces the reverse change (an added slot comes
// back as `SlotRemoved`, the other kinds as themselves) with `undone` set.
// The programs put a command on their own undo stack for each edit and let
// its undo call `undo()`.
//
// Modified. The document counts as modified while its device differs from
// the last save point in edits: `markSaved()` sets that point, and undoing
// back to it clears `modified()` again. A save point forgotten from the
// history can no longer be reached by undo.
//
// Addresses. A slot is (group name, group key, slot number) as described in
// model/DeviceData.h. A new or moved-to slot must be a valid address of its
// group: button slots (254, 1-532) in any group, extra-command slots (zone
// keys 0-5, numbers 0-199) only in "Extra Commands".
//
// Threads: one thread, the owner's. Listeners are called synchronously on
// that thread, in the order they subscribed (base/ListenerList.h).
#pragma once

#include "base/ListenerList.h"
#include "model/DeviceData.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

namespace kv::model {

enum class DeviceChange {
    SlotAdded,      // a slot was appended to its group
    SlotRemoved,    // a slot was taken out of its group
    SlotText,       // a slot's text (its label on the key)
    SlotMoved,      // two slots of one group exchanged their contents
    SlotReplaced,   // text, settings and macro at once (paste)
    MacroSet,       // a slot's macro was set or replaced
    MacroCleared,   // a slot's macro was removed
    GeneralSetup,   // front panel IR zone, paging, unit id
    ZoneSetup,      // one zone's record and name
    SourceSetup,    // one source's name and volume offset
    TunerSetup,     // tuner region, auto-mute, presets
    GlobalKey,      // a key became global or stopped being global
    DeviceReplaced, // the whole program was replaced (received, reverted)
};

// Where a slot lies.
struct SlotPlace {
    std::string group;
    std::uint32_t groupKey = kButtonGroupKey;
    std::uint32_t slotNumber = 0;
    bool operator==(const SlotPlace&) const = default;
};

struct DeviceChangeEvent {
    DeviceChange kind = DeviceChange::DeviceReplaced;
    // Slot and macro changes: the slot. SlotMoved: the slot moved from.
    SlotPlace slot;
    // SlotMoved: the slot moved to.
    SlotPlace otherSlot;
    // ZoneSetup: zone 0-5; SourceSetup: source 0-3; GlobalKey: key 1-76;
    // -1 for the other kinds.
    int index = -1;
    // Announced by `undo()`.
    bool undone = false;
    bool operator==(const DeviceChangeEvent&) const = default;
};

// The fields of the General Setup dialog.
struct GeneralSetup {
    int frontPanelIrZone = 0;  // -1 none, 0-5 zones 1-6
    bool paging = true;
    int unitId = 0;            // 0-9
    bool operator==(const GeneralSetup&) const = default;
};

// One zone of the Zone Setup sheet: ranges are those of its sliders
// (volumes 0-60, bass and treble -8..8, balance -10..10, party mode and
// paging 0 or 1).
struct ZoneSetup {
    ZoneSettings settings;
    std::string name;
    bool operator==(const ZoneSetup&) const = default;
};

// One source of the Source Setup sheet: a name of at most 63 characters and
// a volume offset of -10..10.
struct SourceSetup {
    std::string name;
    std::int32_t volumeOffset = 0;
    bool operator==(const SourceSetup&) const = default;
};

// The Tuner Setup dialog: every set preset must lie in the band of the
// region chosen here (model/Tuner.h); names at most 63 characters.
struct TunerSetup {
    bool europe = false;
    bool autoMute = false;
    std::array<std::string, kPresetCount> presetNames;
    std::array<std::uint16_t, kPresetCount> presetWords{};
    bool operator==(const TunerSetup&) const = default;
};

class DeviceDocument {
public:
    using Listener = std::function<void(const DeviceChangeEvent&)>;
    static constexpr std::size_t kUndoDepth = 100;

    explicit DeviceDocument(DeviceData device);
    DeviceDocument(const DeviceDocument&) = delete;
    DeviceDocument& operator=(const DeviceDocument&) = delete;
    ~DeviceDocument();

    const DeviceData& device() const { return device_; }

    ListenerId subscribe(Listener listener) { return listeners_.subscribe(std::move(listener)); }
    bool unsubscribe(ListenerId id) { return listeners_.unsubscribe(id); }

    // ---- slots ----
    // The slot at `place`, or nullptr.
    const CommandSlot* slot(const SlotPlace& place) const;
    // Appends `slot` to group `group`; the group must not hold its address.
    void addSlot(const std::string& group, CommandSlot slot);
    void removeSlot(const SlotPlace& place);
    void setSlotText(const SlotPlace& place, std::string text);
    // Exchanges the contents (text, settings, macro) of two slots of one
    // group, so moving a button onto an empty key leaves its old key empty
    // and moving it onto a used key loses neither.
    void moveSlot(const SlotPlace& from, const SlotPlace& to);
    // Gives the slot the text, settings and macro of `contents` (its address
    // is ignored); 21255 when the macro is over the slot's step limit.
    void replaceSlot(const SlotPlace& place, const CommandSlot& contents);

    // ---- macros ----
    // 21255 when `macro` holds more steps than the slot's limit.
    void setMacro(const SlotPlace& place, Macro macro);
    void clearMacro(const SlotPlace& place);

    // ---- setup ----
    GeneralSetup generalSetup() const;
    void setGeneralSetup(const GeneralSetup& setup);
    ZoneSetup zoneSetup(int zone) const;
    void setZoneSetup(int zone, const ZoneSetup& setup);
    SourceSetup sourceSetup(int source) const;
    void setSourceSetup(int source, const SourceSetup& setup);
    TunerSetup tunerSetup() const;
    void setTunerSetup(const TunerSetup& setup);

    // ---- global keys ----
    // Key k (1-76) is global when bit k-1 of the flag set is set.
    bool isGlobalKey(int key) const;
    // Making a key global grows a shorter flag set to one bit per key.
    void setGlobalKey(int key, bool global);

    // ---- the whole device ----
    // Replaces the program (a device received back, a revert); the identity
    // is kept from `device`.
    void replaceDevice(DeviceData device);

    // ---- undo and save point ----
    bool canUndo() const { return !history_.empty(); }
    // Takes back the most recent edit; false when there is none.
    bool undo();
    bool modified() const { return savedAt_ != long(history_.size()); }
    void markSaved() { savedAt_ = long(history_.size()); }

private:
    // Restores the device to its state before one edit.
    using Revert = std::function<void(DeviceData&)>;
    struct Step {
        Revert revert;
        DeviceChangeEvent undoneEvent;
    };

    CommandSlot& slotAt(const SlotPlace& place);
    CommandGroup& groupNamed(const std::string& name);
    void record(Revert revert, DeviceChangeEvent event, DeviceChangeEvent undoneEvent);

    DeviceData device_;
    ListenerList<DeviceChangeEvent> listeners_;
    std::deque<Step> history_;
    long savedAt_ = 0;  // history size at the save point; -1 when forgotten
};

}  // namespace kv::model
