// The open system: a `SystemFile` that says when it changes, and the device
// documents opened from its slots.
//
// The workspace list, the device windows and the tools change a system only
// through its `SystemDocument`. Each change that succeeds announces one
// `SystemChangeEvent` to every listener, after the file holds it: what
// changed and in which slot (-1 for the job info). A change that fails throws
// as the underlying `SystemFile` call does (model/SystemFile.h) and
// announces nothing; the file, the directory and the open documents stay as
// they were.
//
// Device documents. `openDevice(slot)` reads the slot's device into a
// `DeviceDocument` (model/DeviceDocument.h) the first time and hands out the
// same document on later calls; `saveDevice(slot)` writes its device back
// into the slot and makes it the document's save point. A document lives
// until `closeDevice`, `deleteDevice` of its slot or the end of the system
// document; references to it stay valid until then. `DeviceClosed` and
// `DeviceDeleted` are announced after the document has left the slot
// (`openedDevice` no longer finds it) but while it still exists, so a window
// can let go of it; it is destroyed when the announcement is over.
// Closing drops unsaved edits: ask `modified()` first.
//
// Threads: one thread, the owner's, for this object and every device
// document it hands out. Listeners are called synchronously on that thread
// (base/ListenerList.h).
#pragma once

#include "base/ListenerList.h"
#include "model/DeviceDocument.h"
#include "model/SystemFile.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kv::model {

enum class SystemChange {
    DeviceAdded,       // a new slot is in use (add, duplicate, import)
    DeviceDeleted,     // a slot was freed
    DeviceRenamed,     // a slot's device name
    DeviceSaved,       // a slot's device stream and last-saved time
    DeviceDownloaded,  // a slot's image digest and last-downloaded time
    DeviceOpened,      // a device document was opened for the slot
    DeviceClosed,      // the slot's device document was closed
    JobInfoChanged,    // the job info (slot -1)
};

struct SystemChangeEvent {
    SystemChange kind = SystemChange::JobInfoChanged;
    int slot = -1;
    bool operator==(const SystemChangeEvent&) const = default;
};

class SystemDocument {
public:
    using Listener = std::function<void(const SystemChangeEvent&)>;

    explicit SystemDocument(SystemFile file);
    SystemDocument(const SystemDocument&) = delete;
    SystemDocument& operator=(const SystemDocument&) = delete;
    ~SystemDocument();

    // Reading the directory, records, tooltips and job info.
    const SystemFile& file() const { return file_; }

    ListenerId subscribe(Listener listener) { return listeners_.subscribe(std::move(listener)); }
    bool unsubscribe(ListenerId id) { return listeners_.unsubscribe(id); }

    // ---- devices of the directory (see SystemFile for each) ----
    // nullopt, and no event, when the compatibility rule refuses the device.
    std::optional<int> addDevice(const DeviceData& device, const std::string& name);
    int addNewDevice(int deviceType, const std::string& name, const std::string& templateFolder);
    int addCopyOf(const SystemFile& source, int sourceSlot, const std::string& name = {});
    int importDevice(const std::string& sourcePath, int sourceSlot, const std::string& name = {});
    // A copy of the slot's device under `name`: the open document's program,
    // unsaved edits included, or the stored one. Refusal: 21019.
    int duplicateDevice(int slot, const std::string& name);
    void deleteDevice(int slot);
    void renameDevice(int slot, const std::string& name);
    void recordDownload(int slot, const std::array<std::uint8_t, 20>& digest, std::int64_t when);
    void saveJobInfo(const JobInfo& info);

    // ---- device documents ----
    DeviceDocument& openDevice(int slot);
    // The slot's open document, or nullptr.
    DeviceDocument* openedDevice(int slot) const;
    // Slots with an open document, in increasing order.
    std::vector<int> openSlots() const;
    // Writes the open document of `slot` into its slot (MessageError 0 when
    // none is open; 21050 when the write fails, the document then stays
    // modified).
    void saveDevice(int slot);
    // Saves every open document that is modified in one commit of the file:
    // all of them or, on failure (21050), none, every document then staying
    // modified. DeviceSaved is announced for each saved slot in slot order,
    // once all are saved.
    void saveAllDevices();
    // Forgets the slot's document, unsaved edits included; nothing when none
    // is open.
    void closeDevice(int slot);

private:
    void announce(SystemChange kind, int slot);
    int added(int slot);

    SystemFile file_;
    std::map<int, std::unique_ptr<DeviceDocument>> open_;
    ListenerList<SystemChangeEvent> listeners_;
};

}  // namespace kv::model
