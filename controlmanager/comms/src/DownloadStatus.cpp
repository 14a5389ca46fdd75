/*
 * Builds the download status list with one row per slot in use in the system file, and lets a
 * finished send mark its row. A row is up to date only when the slot's stored digest has a nonzero
 * byte and equals the digest computed now from the device. An error while opening or computing
 * becomes the row's problem text.
 */
#include "comms/DownloadStatus.h"

#include "compiler/Transfer.h"

#include <algorithm>

namespace kv::comms {

const char* statusText(DeviceStatus status) {
    return status == DeviceStatus::UpToDate ? "Up To Date" : "Needs Updating";
}

void DownloadStatusList::refresh() {
    rows_.clear();
    const model::SystemFile& file = system_.file();
    for (int slot = 0; slot < file.slotCount(); ++slot) {
        if (!file.inUse(slot)) continue;
        const model::DirectoryRecord& record = file.record(slot);
        DownloadStatusRow row;
        row.slot = slot;
        row.deviceName = record.deviceName;
        row.modelName = record.modelName;
        row.deviceType = record.deviceType;
        row.lastDownloaded = record.lastDownloaded;

        // Only devices that refresh opened itself are closed again, so an open document and its
        // unsaved edits stay in place.
        const bool wasOpen = system_.openedDevice(slot) != nullptr;
        try {
            const compiler::ImageDigest digest = compiler::ComputeImageDigest(system_.openDevice(slot).device());
            const bool sent = std::any_of(record.digest.begin(), record.digest.end(), [](auto b) { return b != 0; });
            if (sent && digest == record.digest) row.status = DeviceStatus::UpToDate;
        } catch (const std::exception& e) {
            row.problem = e.what();
        }
        if (!wasOpen) system_.closeDevice(slot);
        rows_.push_back(std::move(row));
    }
}

const DownloadStatusRow* DownloadStatusList::row(int slot) const {
    for (const DownloadStatusRow& r : rows_)
        if (r.slot == slot) return &r;
    return nullptr;
}

// A slot without a row is left alone, and the row's lastDownloaded is not changed.
void DownloadStatusList::markSent(int slot) {
    for (DownloadStatusRow& r : rows_)
        if (r.slot == slot) r.status = DeviceStatus::UpToDate, r.problem.clear();
}

}  // namespace kv::comms
