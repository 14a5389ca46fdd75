// Which devices of a system need sending: the model behind the list of the
// "Send" dialog and `mzatool status`.
//
// A device is "Up To Date" when the image digest of its program as it is now
// (an open document's unsaved edits included) equals, byte for byte, the
// digest stored in its directory record at its last successful send; it
// "Needs Updating" when they differ, when it was never sent (no digest), or
// when its image cannot be built at all (it could not be sent as it is).
// Names do not enter the digest, so renaming a device leaves it up to date.
//
// Documents the list opens only to compute a digest are closed again before
// refresh() returns; documents the user had open stay open.
//
// Threads: the owner's thread, as the SystemDocument it reads.
#pragma once

#include "model/SystemDocument.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kv::comms {

enum class DeviceStatus { UpToDate, NeedsUpdating };

// "Up To Date" or "Needs Updating".
const char* statusText(DeviceStatus status);

struct DownloadStatusRow {
    int slot = -1;
    std::string deviceName;  // as stored (Windows-1252)
    std::string modelName;
    std::uint32_t deviceType = 0;
    DeviceStatus status = DeviceStatus::NeedsUpdating;
    std::int64_t lastDownloaded = 0;  // 0 = never
    std::string problem;              // why no digest could be made, when so
};

class DownloadStatusList {
public:
    explicit DownloadStatusList(model::SystemDocument& system) : system_(system) { refresh(); }

    // Recomputes every row from the system's devices.
    void refresh();
    const std::vector<DownloadStatusRow>& rows() const { return rows_; }
    // The row of `slot`, or nullptr.
    const DownloadStatusRow* row(int slot) const;
    // After a successful send of `slot`: its row shows "Up To Date".
    void markSent(int slot);

private:
    model::SystemDocument& system_;
    std::vector<DownloadStatusRow> rows_;
};

}  // namespace kv::comms
