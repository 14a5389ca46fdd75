// The system-file opens of SystemOptions.h: the model's, waited for while
// another open holds the file.
#include "SystemOptions.h"

#include "tools/BusyFiles.h"
#include "tools/BusyWait.h"

namespace kv::tools {

using kv::model::SystemFile;

SystemFile openSystem(const std::string& path, const kv::model::ConfirmConversion& confirm,
                      SystemFile::Access access, kv::Progress& progress) {
    // A busy refusal comes before anything is read or converted (the
    // conversion question is asked only with the file held), so trying again
    // repeats nothing the user saw.
    return retryWhileBusy([&] { return SystemFile::open(path, confirm, access, progress); },
                          [&](const std::exception& e) { return systemFileBusy(e); });
}

kv::model::DeviceData readDevice(const std::string& path, int slot, kv::Progress& progress) {
    return openSystem(path, {}, SystemFile::Access::ReadOnly, progress).openDevice(slot);
}

void editDevice(const std::string& path, int slot, const kv::model::ConfirmConversion& confirm,
                const std::function<bool(kv::model::DeviceData&)>& edit, kv::Progress& progress) {
    SystemFile system = [&] {
        kv::Progress::Phase opening(progress, 0, 50);
        return openSystem(path, confirm, SystemFile::Access::ReadWrite, progress);
    }();
    kv::model::DeviceData device = system.openDevice(slot);
    if (!edit(device)) return;
    kv::Progress::Phase saving(progress, 50, 100);
    system.saveDevice(slot, device, progress);
}

SystemFile createSystem(const std::string& path) {
    // The replacement of an existing file is refused while it is open
    // elsewhere, before anything is written.
    return retryWhileBusy([&] { return SystemFile::create(path); },
                          [&](const std::exception& e) { return systemFileBusy(e); });
}

}  // namespace kv::tools
