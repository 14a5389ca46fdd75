/*
 * Keeps a SystemFile together with the device documents opened from it, and tells listeners about
 * changes. Each directory operation goes to the file first and is announced only after the file
 * call returns, so a failed write announces nothing. Open documents live in open_, keyed by slot
 * and each owned through a unique_ptr. openDevice, saveDevice, saveAllDevices and closeDevice work
 * on that map, and deleteDevice drops a slot's document along with its stream. Each announcement
 * carries the change kind and the slot, or -1 for the job details.
 */
#include "model/SystemDocument.h"

#include "base/MessageError.h"
#include "model/ModelMessages.h"
#include "model/SystemMessages.h"

#include <utility>

namespace kv::model {

SystemDocument::SystemDocument(SystemFile file) : file_(std::move(file)) {}

// Documents still open go with the system, without announcements: nobody
// may be listening to an object being destroyed.
SystemDocument::~SystemDocument() = default;

// Slot -1 is passed when the change concerns no device, as for the job details.
void SystemDocument::announce(SystemChange kind, int slot) { listeners_.notify({kind, slot}); }

// Shared by the adding methods: it announces DeviceAdded and hands the slot back, so each method
// can return the file's result in one expression.
int SystemDocument::added(int slot) {
    announce(SystemChange::DeviceAdded, slot);
    return slot;
}

// ---- devices of the directory ---------------------------------------------------

std::optional<int> SystemDocument::addDevice(const DeviceData& device, const std::string& name) {
    std::optional<int> slot = file_.addDevice(device, name);
    // A refused device (nullopt) comes back without an announcement, and the caller decides what
    // to report.
    if (slot) added(*slot);
    return slot;
}

int SystemDocument::addNewDevice(int deviceType, const std::string& name, const std::string& templateFolder) {
    // The free function picks a template device or a new one and throws if the system refuses it,
    // so a slot always comes back here.
    return added(model::addNewDevice(file_, deviceType, name, templateFolder));
}

int SystemDocument::addCopyOf(const SystemFile& source, int sourceSlot, const std::string& name) {
    return added(file_.addCopyOf(source, sourceSlot, name));
}

int SystemDocument::importDevice(const std::string& sourcePath, int sourceSlot, const std::string& name) {
    return added(file_.importDevice(sourcePath, sourceSlot, name));
}

int SystemDocument::duplicateDevice(int slot, const std::string& name) {
    const DeviceDocument* doc = openedDevice(slot);
    // An open document's in-memory device is copied, unsaved edits included; otherwise the stored
    // device is read from the file.
    std::optional<int> copy = doc ? file_.addDevice(doc->device(), name) : file_.addDevice(file_.openDevice(slot), name);
    if (!copy) throw systemError(kMsgCannotAddDevice);
    return added(*copy);
}

void SystemDocument::deleteDevice(int slot) {
    // The file goes first: if removing the stream fails, the document stays open and nothing is
    // announced.
    file_.deleteDevice(slot);
    // Taken out of the map first, so a listener that closes the slot in
    // answer finds nothing left to close.
    std::unique_ptr<DeviceDocument> doc;
    if (auto it = open_.find(slot); it != open_.end()) {
        doc = std::move(it->second);
        open_.erase(it);
    }
    // doc is destroyed only when the function returns, after listeners have heard of the deletion.
    announce(SystemChange::DeviceDeleted, slot);
}

void SystemDocument::renameDevice(int slot, const std::string& name) {
    // The comparison follows the file call because the stored name is cut at the field width or at
    // a NUL. A rename whose stored text comes out the same is therefore not announced.
    const std::string before = file_.record(slot).deviceName;
    file_.renameDevice(slot, name);
    if (file_.record(slot).deviceName != before) announce(SystemChange::DeviceRenamed, slot);
}

void SystemDocument::recordDownload(int slot, const std::array<std::uint8_t, 20>& digest, std::int64_t when) {
    file_.recordDownload(slot, digest, when);
    announce(SystemChange::DeviceDownloaded, slot);
}

void SystemDocument::saveJobInfo(const JobInfo& info) {
    // Equal details neither rewrite the file nor announce.
    if (info == file_.jobInfo()) return;
    file_.saveJobInfo(info);
    announce(SystemChange::JobInfoChanged, -1);
}

// ---- device documents -----------------------------------------------------------

DeviceDocument& SystemDocument::openDevice(int slot) {
    // A slot already open returns its document and announces nothing again.
    if (DeviceDocument* doc = openedDevice(slot)) return *doc;
    auto doc = std::make_unique<DeviceDocument>(file_.openDevice(slot));
    // The document lives on the heap, so this reference stays valid until the slot is closed or
    // deleted.
    DeviceDocument& opened = *doc;
    open_.emplace(slot, std::move(doc));
    announce(SystemChange::DeviceOpened, slot);
    return opened;
}

DeviceDocument* SystemDocument::openedDevice(int slot) const {
    auto it = open_.find(slot);
    return it == open_.end() ? nullptr : it->second.get();
}

std::vector<int> SystemDocument::openSlots() const {
    std::vector<int> slots;
    for (const auto& [slot, doc] : open_) slots.push_back(slot);
    return slots;
}

void SystemDocument::saveDevice(int slot) {
    DeviceDocument* doc = openedDevice(slot);
    if (!doc) throw modelError(kMsgDeviceNotOpen, {slot});
    file_.saveDevice(slot, doc->device());
    // Marked only after the file call succeeded; a failed write leaves the document modified.
    doc->markSaved();
    announce(SystemChange::DeviceSaved, slot);
}

void SystemDocument::saveAllDevices() {
    std::vector<SystemFile::SlotDevice> changed;
    for (const auto& [slot, doc] : open_)
        if (doc->modified()) changed.push_back({slot, &doc->device()});
    if (changed.empty()) return;
    // All changed devices are written in one call and one commit, so either all are saved or none
    // is.
    file_.saveDevices(changed);
    // Every document is marked first: a listener may close one in answer to
    // an earlier announcement.
    for (const auto& c : changed) openedDevice(c.slot)->markSaved();
    for (const auto& c : changed) announce(SystemChange::DeviceSaved, c.slot);
}

void SystemDocument::closeDevice(int slot) {
    auto it = open_.find(slot);
    if (it == open_.end()) return;
    // Held through the announcement and destroyed on return; a slot that is not open was a no-op
    // above.
    std::unique_ptr<DeviceDocument> doc = std::move(it->second);
    open_.erase(it);
    announce(SystemChange::DeviceClosed, slot);
}

}  // namespace kv::model
