/*
 * Reads and writes a system file: a compound file holding a directory of fixed-size records, one
 * data stream per device slot, and a job-details stream. open reads and checks all three before
 * converting an older layout. create writes an empty directory and empty job details, so the new
 * file opens again. Each change runs through transaction, which snapshots records_ and jobInfo_,
 * lets the change edit them and the streams in memory, rewrites the directory and commits once,
 * restoring everything on failure. Free helpers encode the directory, format tooltips, add devices
 * from a template file and read or edit one device by path.
 */
#include "model/SystemFile.h"

#include "model/CompoundByteStream.h"
#include "model/DeviceStream.h"
#include "model/ModelMessages.h"
#include "model/StreamArchive.h"
#include "model/SystemMessages.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <system_error>

namespace kv::model {

namespace {

using platform::CompoundFile;
using platform::StorageError;

// Raises `id` with the failure being handled (what the storage or the stream
// said) as its cause.
[[noreturn]] void raiseFrom(int id) {
    std::string cause;
    try {
        // Only meaningful inside a handler: the bare rethrow needs an exception being handled. A
        // cause that is no std::exception leaves the text empty.
        throw;
    } catch (const std::exception& e) {
        cause = e.what();
    } catch (...) {
    }
    // The storage layer's error rides along nested, so that a caller can
    // tell a file another program holds from one that is damaged.
    std::throw_with_nested(MessageError(systemMessages(), Message(id, {}, cause)));
}

// 21019, with the rule that refused the device as its cause.
[[noreturn]] void raiseCannotAdd(const SystemFile& system, int deviceType) {
    // The cause is picked by checking the device limit first; below the limit the controller rule
    // is assumed. For example, a controller in slot 3 and type 7 yields "... (slot 3) and device
    // type 7 would be another".
    std::string why =
        system.devicesInUse() >= kMaxDevicesInUse
            ? "the system holds " + std::to_string(system.devicesInUse()) + " devices, the most it can"
            : "the system already has a system controller (slot " + std::to_string(system.systemControllerSlot()) +
                  ") and device type " + std::to_string(deviceType) + " would be another";
    throw MessageError(systemMessages(), Message(kMsgCannotAddDevice, {}, why));
}

[[noreturn]] void raiseNoDevice(int slot) { throw modelError(kMsgSlotHoldsNoDevice, {slot}); }

// Seconds since the epoch, the unit stored in lastSaved and lastDownloaded.
std::int64_t now() { return std::int64_t(std::time(nullptr)); }

std::string truncated(const std::string& s, std::size_t max) { return s.size() > max ? s.substr(0, max) : s; }

// The first NUL ends a name in a fixed field; keep what a reader would see.
std::string fieldText(const std::string& s, std::size_t max) {
    // Truncation counts bytes, then anything from the first NUL goes: "Hall\0B" with max 64
    // becomes "Hall".
    std::string t = truncated(s, max);
    if (auto nul = t.find('\0'); nul != std::string::npos) t.resize(nul);
    return t;
}

}  // namespace

// ---- layout ---------------------------------------------------------------------

std::string deviceStreamName(int slot) {
    char buf[32];
    // Four digits, zero-padded: slot 7 gives "Device Data Stream 0007". Larger slots simply get
    // more digits, well within the 32-byte buffer.
    std::snprintf(buf, sizeof buf, "Device Data Stream %04d", slot);
    return buf;
}

Bytes encodeDirectory(const std::vector<DirectoryRecord>& records) {
    // The capacity is reserved up front. Each record is written field by field in the exact order
    // decodeDirectory reads it back.
    ByteWriter w(kDirectoryHeaderSize + records.size() * kDirectoryRecordSize);
    w.le32(kDirectoryMagic);
    w.zeros(32);
    // A u16 count. The bound kept by addDevice keeps it from wrapping.
    w.le16(std::uint16_t(records.size()));
    for (const auto& r : records) {
        w.u8(r.inUse ? 1 : 0);
        w.le32(r.deviceType);
        w.le32(0);  // document link: meaningful only while the program runs
        w.fixedString(r.directoryText, 64);
        w.fixedString(r.modelName, 64);
        w.fixedString(r.deviceName, 128);
        w.append(r.digest.data(), r.digest.size());
        // Each 64-bit time is split into two little-endian halves, low half first.
        w.le32(std::uint32_t(std::uint64_t(r.lastSaved)));
        w.le32(std::uint32_t(std::uint64_t(r.lastSaved) >> 32));
        w.le32(std::uint32_t(std::uint64_t(r.lastDownloaded)));
        w.le32(std::uint32_t(std::uint64_t(r.lastDownloaded) >> 32));
        w.u8(0);  // open mark: likewise
        w.append(r.reserved.data(), r.reserved.size());
    }
    return w.take();
}

std::vector<DirectoryRecord> decodeDirectory(ByteSpan stream) {
    try {
        ByteReader r(stream);
        // A wrong magic value means the stream is no directory at all.
        if (r.le32() != kDirectoryMagic) throw systemError(kMsgUnrecoverableInFile);
        r.skip(32);
        std::size_t count = r.le16();
        // The whole record area is checked before the vector is sized, so a truncated directory is
        // refused before any record is parsed.
        if (r.remaining() < count * kDirectoryRecordSize) throw systemError(kMsgUnrecoverableInFile);
        std::vector<DirectoryRecord> records(count);
        for (auto& rec : records) {
            rec.inUse = r.u8() != 0;
            rec.deviceType = r.le32();
            // The document link is skipped: it is written as zero and never read back.
            r.skip(4);
            rec.directoryText = r.fixedString(64);
            rec.modelName = r.fixedString(64);
            rec.deviceName = r.fixedString(128);
            auto digest = r.take(20);
            std::copy(digest.begin(), digest.end(), rec.digest.begin());
            std::uint64_t lo = r.le32();
            // The two halves are joined again, low half first, mirroring encodeDirectory.
            rec.lastSaved = std::int64_t(lo | (std::uint64_t(r.le32()) << 32));
            lo = r.le32();
            rec.lastDownloaded = std::int64_t(lo | (std::uint64_t(r.le32()) << 32));
            // The open mark is skipped for the same reason as the document link.
            r.skip(1);
            auto reserved = r.take(128);
            std::copy(reserved.begin(), reserved.end(), rec.reserved.begin());
        }
        return records;
    } catch (const ShortRead&) {
        // A read running past the end of the stream anywhere above is reported as the same
        // unrecoverable file.
        throw systemError(kMsgUnrecoverableInFile);
    }
}

// ---- texts ------------------------------------------------------------------------

std::string formatDeviceTime(std::int64_t t) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t tt = std::time_t(t);
    std::tm tm{};
    if (!::localtime_r(&tt, &tm)) return "?";
    // Converts to a 12-hour clock: hour 0 shows as 12 AM, hour 12 as 12 PM and hour 13 as 1 PM.
    int hour12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
    char buf[64];
    // Prints the day as two digits, the month as a three-letter name and the year in full. The %
    // 12 keeps the month index inside the table.
    std::snprintf(buf, sizeof buf, "%02d-%s-%d %d:%02d %s", tm.tm_mday, months[tm.tm_mon % 12], tm.tm_year + 1900,
                  hour12, tm.tm_min, tm.tm_hour < 12 ? "AM" : "PM");
    return buf;
}

std::string deviceTooltip(const DirectoryRecord& r) {
    // A zero time is read as "not known" for saving and as "never" for downloading.
    return "Name: " + r.deviceName + "\nDevice: " + r.modelName +
           "\nLast Saved: " + (r.lastSaved == 0 ? std::string("Unknown") : formatDeviceTime(r.lastSaved)) +
           "\nLast Downloaded: " + (r.lastDownloaded == 0 ? std::string("Never") : formatDeviceTime(r.lastDownloaded));
}

// ---- devices ------------------------------------------------------------------------

bool refusedBesideSystemController(int type) { return type == 11 || type == 15 || type == 21; }

void upgradeLegacyDevice(DeviceData& device) {
    // The group is added before any pointer to it is taken, so the dereference below finds it.
    if (!device.group(kGroupExtraCommands)) device.groups.emplace_back(kGroupExtraCommands);
    for (auto& g : device.groups) g.addMissingButtonSlots();
    CommandGroup& extra = *device.group(kGroupExtraCommands);
    // Fills every zone with kExtraCommandsPerZone extra slots and skips those already present, so
    // running it twice adds nothing.
    for (std::uint32_t zone = 0; zone < std::uint32_t(kZoneCount); ++zone)
        for (std::uint32_t n = 0; n < std::uint32_t(kExtraCommandsPerZone); ++n)
            if (!extra.find(zone, n)) extra.slots.emplace_back(zone, n, kExtraCommandText);
}

// ---- SystemFile ---------------------------------------------------------------------

SystemFile::SystemFile(CompoundFile file, std::vector<DirectoryRecord> records, JobInfo info)
    : file_(std::move(file)), records_(std::move(records)), jobInfo_(std::move(info)) {}
SystemFile::SystemFile(SystemFile&&) noexcept = default;
SystemFile& SystemFile::operator=(SystemFile&&) noexcept = default;
SystemFile::~SystemFile() = default;

const std::string& SystemFile::path() const { return file_.path(); }

SystemFile SystemFile::create(const std::string& path, Progress& progress) {
    try {
        CompoundFile file = CompoundFile::create(path);
        // The empty directory is written straight away in the current layout.
        file.createStream(kDirectoryStreamV2).replace(encodeDirectory({}));
        // A new file carries empty job details from the start: every open
        // requires them, so a file without them could never be opened again.
        file.createStream(kJobInfoStream).replace(writeJobInfoStream({}));
        file.commit(progress);
        return SystemFile(std::move(file), {}, {});
    } catch (const StorageError&) {
        raiseFrom(kMsgUnableToCreate);
    } catch (const PersistError&) {
        raiseFrom(kMsgUnableToCreate);
    }
}

SystemFile SystemFile::open(const std::string& path, const ConfirmConversion& confirm, Access access,
                            Progress& progress) {
    bool readWrite = access == Access::ReadWrite;
    CompoundFile file = [&] {
        // Reading takes the first 80% of progress; a conversion, if any, takes the rest.
        Progress::Phase reading(progress, 0, 80);
        try {
            return CompoundFile::open(path, readWrite ? CompoundFile::Access::ReadWrite : CompoundFile::Access::ReadOnly,
                                      progress);
        } catch (const StorageError& e) {
            // A file that may be read but not written is not a file that
            // cannot be read: say what stands in the way of the change.
            if (readWrite && e.kind() == StorageError::Kind::AccessDenied && ::access(path.c_str(), R_OK) == 0 &&
                ::access(path.c_str(), W_OK) != 0)
                throw modelError(kMsgFileReadOnly, {path});
            // Every other storage failure, and any denial on a read-only open, is reported as a
            // file that cannot be read.
            raiseFrom(kMsgUnableToRead);
        }
    }();

    // A missing current directory stream marks the older layout; a file with neither stream is
    // refused.
    bool older = !file.hasStream(kDirectoryStreamV2);
    if (older && !file.hasStream(kDirectoryStreamV1)) throw systemError(kMsgUnrecoverableInFile);
    std::vector<DirectoryRecord> records = [&] {
        Bytes directory;
        try {
            // The directory is read in one piece, and decoding errors leave as an unrecoverable
            // file.
            directory = file.openStream(older ? kDirectoryStreamV1 : kDirectoryStreamV2).readAll();
        } catch (const StorageError&) {
            raiseFrom(kMsgUnrecoverableInFile);
        }
        return decodeDirectory(directory);
    }();

    // Job details are required in both layouts.
    if (!file.hasStream(kJobInfoStream)) throw systemError(kMsgUnrecoverableInFile);
    JobInfo info;
    try {
        CompoundByteStream s(file.openStream(kJobInfoStream));
        info = readJobInfoStream(s);
    } catch (const PersistError&) {
        raiseFrom(kMsgUnrecoverableInFile);
    }

    // Everything is read and sound: only now may an older file be converted,
    // so that a damaged one is refused unchanged.
    progress.throwIfCancelled();
    // Read-only opens of an older file read it through the old stream name and leave it as it is.
    if (older && readWrite) {
        std::string question = systemMessage(kMsgConvertOldFile, kApplicationTitle);
        // A missing callback counts as a refusal, and the refusal throws the same message that was
        // asked.
        if (!confirm || !confirm(question)) throw systemError(kMsgConvertOldFile, kApplicationTitle);
        try {
            // The records share one layout in both versions, so renaming the stream is the whole
            // conversion.
            file.renameStream(kDirectoryStreamV1, kDirectoryStreamV2);
            Progress::Phase converting(progress, 80, 100);
            file.commit(progress);
        } catch (const StorageError&) {
            raiseFrom(kMsgErrorWriting);
        }
    }
    progress.setPercent(100);
    return SystemFile(std::move(file), std::move(records), std::move(info));
}

int SystemFile::devicesInUse() const {
    return int(std::count_if(records_.begin(), records_.end(), [](const DirectoryRecord& r) { return r.inUse; }));
}

const DirectoryRecord& SystemFile::record(int slot) const {
    // Slots run from 0 to slotCount() - 1. Anything else throws with the slot and the count.
    if (slot < 0 || slot >= slotCount())
        throw modelError(kMsgSlotOutsideSystem, {slot, slotCount()});
    return records_[std::size_t(slot)];
}

const DirectoryRecord& SystemFile::usedRecord(int slot) const {
    const auto& r = record(slot);
    // A slot inside the range that holds no device throws too.
    if (!r.inUse) raiseNoDevice(slot);
    return r;
}

int SystemFile::systemControllerSlot() const {
    // Types are searched in the order 11, 21, 15, not by slot. With type 15 in slot 0 and type 21
    // in slot 4, the result is 4.
    for (int type : {11, 21, 15})
        for (int i = 0; i < slotCount(); ++i)
            if (records_[std::size_t(i)].inUse && records_[std::size_t(i)].deviceType == std::uint32_t(type)) return i;
    return -1;
}

bool SystemFile::isCompatible(int deviceType) const {
    // Two rules: only one of those types may sit beside an existing controller, and the in-use
    // count must stay under kMaxDevicesInUse.
    if (refusedBesideSystemController(deviceType) && systemControllerSlot() >= 0) return false;
    return devicesInUse() < kMaxDevicesInUse;
}

// The whole stream is replaced with every record, including unused ones, so slot numbers never
// shift.
void SystemFile::writeDirectory() { file_.createStream(kDirectoryStreamV2, CompoundFile::IfExists::Replace).replace(encodeDirectory(records_)); }

// Runs `change` (which edits the records, the job info and the streams in
// memory), rewrites the directory and commits once. On any failure the
// compound file is reverted to what is on disk and the records and job info
// to what they were, and `failureMessage` is raised with the cause attached
// (a cancel is passed on as it is).
template <class Change>
void SystemFile::transaction(int failureMessage, Progress& progress, Change&& change) {
    // Copies taken before the change runs are what a failure restores.
    auto records = records_;
    auto info = jobInfo_;
    try {
        progress.throwIfCancelled();
        change();
        // Written after the change, so the directory reflects the records as the change left them.
        writeDirectory();
        file_.commit(progress);
    } catch (...) {
        records_ = std::move(records);
        jobInfo_ = std::move(info);
        try {
            file_.revert();
        } catch (const StorageError&) {
            // The file could not be read back; the next commit will fail as well.
        }
        // A failure of the storage or of the stream is reported as the
        // operation's failure; any other message (a cancel) as it is.
        try {
            // Rethrown only to sort the failure. An exception of any other kind leaves unchanged.
            throw;
        } catch (const StorageError&) {
            raiseFrom(failureMessage);
        } catch (const PersistError&) {
            raiseFrom(failureMessage);
        } catch (const MessageError&) {
            // Errors the change itself raised, such as a bad slot or a cancel, keep their own
            // message.
            throw;
        } catch (const std::exception&) {
            raiseFrom(failureMessage);
        }
    }
    // The listener is told only after a successful commit.
    if (listener_) listener_();
}

std::optional<int> SystemFile::addDevice(const DeviceData& device, const std::string& name, Progress& progress) {
    // An incompatible device is refused before anything in the file is touched.
    if (!isCompatible(device.deviceType)) return std::nullopt;
    DirectoryRecord rec;
    rec.inUse = true;
    rec.deviceType = std::uint32_t(device.deviceType);
    rec.deviceName = fieldText(name, kRecordDeviceNameMax);
    rec.modelName = fieldText(device.modelName, kRecordTextMax);
    rec.directoryText = fieldText(device.directoryText, kRecordTextMax);
    int slot = 0;
    transaction(kMsgErrorWriting, progress, [&] {
        // The first unused slot is reused. With slots 0 and 2 in use, slot 1 is taken; with three
        // records all in use, slot 3 is appended.
        auto freeSlot = std::find_if(records_.begin(), records_.end(), [](const DirectoryRecord& r) { return !r.inUse; });
        slot = int(freeSlot - records_.begin());
        // With fewer than 25 devices in use and no free slot, the directory
        // holds fewer than 25 records: the u16 count cannot overflow.
        if (freeSlot == records_.end()) {
            records_.push_back(rec);
        } else {
            *freeSlot = rec;
        }
        // Replaces any stream a deleted device left under this slot's name.
        CompoundByteStream s(file_.createStream(deviceStreamName(slot), CompoundFile::IfExists::Replace));
        writeDeviceStream(device, s);
        records_[std::size_t(slot)].lastSaved = now();
    });
    return slot;
}

int SystemFile::addCopyOf(const SystemFile& source, int sourceSlot, const std::string& name, Progress& progress) {
    // source may be this very file, as importDevice passes it.
    DeviceData device = source.openDevice(sourceSlot);
    // An empty name takes the source device's stored name.
    std::string title = name.empty() ? source.record(sourceSlot).deviceName : name;
    auto slot = addDevice(device, title, progress);
    if (!slot) raiseCannotAdd(*this, device.deviceType);
    return *slot;
}

int SystemFile::importDevice(const std::string& sourcePath, int sourceSlot, const std::string& name,
                             Progress& progress) {
    std::error_code ec;
    // An error from equivalent counts as "not the same file", and the source is then opened
    // separately. The same file is never opened twice.
    if (std::filesystem::equivalent(sourcePath, path(), ec)) return addCopyOf(*this, sourceSlot, name, progress);
    SystemFile source = [&] {
        Progress::Phase reading(progress, 0, 50);
        // Opened read-only with no confirmation callback, so an older source is read without being
        // converted.
        return open(sourcePath, {}, Access::ReadOnly, progress);
    }();
    Progress::Phase adding(progress, 50, 100);
    return addCopyOf(source, sourceSlot, name, progress);
}

DeviceData SystemFile::openDevice(int slot) const {
    const auto& rec = usedRecord(slot);
    // Only these two device types can be parsed; any other type is refused with the slot and the
    // type.
    if (rec.deviceType != std::uint32_t(kDeviceTypeMZA1) && rec.deviceType != std::uint32_t(kDeviceTypeK2210))
        throw modelError(kMsgDeviceTypeNotOpened, {slot, rec.deviceType});
    // The stream is read from the file now, in one piece, and parsed in
    // memory; its bytes go when the device is made.
    Bytes bytes = deviceStreamBytes(slot);
    try {
        ReadContext context;
        context.deviceType = int(rec.deviceType);
        DeviceData device = readDeviceStream(std::span<const std::uint8_t>(bytes), &context);
        // The reader reports old numbering through the context, and the device is brought up to
        // the current command layout in memory.
        if (context.legacyNumbering) upgradeLegacyDevice(device);
        return device;
    } catch (const PersistError&) {
        raiseFrom(kMsgFileCorrupted);
    }
}

Bytes SystemFile::deviceStreamBytes(int slot) const {
    // Called only for its check: it throws if the slot holds no device.
    usedRecord(slot);
    std::string name = deviceStreamName(slot);
    // A directory entry without its stream means the file is damaged.
    if (!file_.hasStream(name)) throw systemError(kMsgFileCorrupted);
    try {
        // The handle is taken from a const file: reading never changes it.
        return const_cast<CompoundFile&>(file_).openStream(name).readAll();
    } catch (const StorageError&) {
        raiseFrom(kMsgFileCorrupted);
    }
}

void SystemFile::saveDevice(int slot, const DeviceData& device, Progress& progress) {
    // Checked before the transaction, so nothing is copied or committed for a bad slot.
    usedRecord(slot);
    transaction(kMsgErrorWriting, progress, [&] {
        auto stream = file_.createStream(deviceStreamName(slot), CompoundFile::IfExists::Replace);
        CompoundByteStream s(stream);
        writeDeviceStream(device, s);
        records_[std::size_t(slot)].lastSaved = now();
    });
}

void SystemFile::saveDevices(const std::vector<SlotDevice>& devices, Progress& progress) {
    // Every slot is checked before anything is written, so one bad slot saves none of them.
    for (const auto& d : devices) usedRecord(d.slot);
    if (devices.empty()) return;
    transaction(kMsgErrorWriting, progress, [&] {
        // All devices saved together share one timestamp.
        const std::int64_t time = now();
        for (const auto& d : devices) {
            CompoundByteStream s(file_.createStream(deviceStreamName(d.slot), CompoundFile::IfExists::Replace));
            writeDeviceStream(*d.device, s);
            records_[std::size_t(d.slot)].lastSaved = time;
        }
    });
}

void SystemFile::deleteDevice(int slot, Progress& progress) {
    usedRecord(slot);
    transaction(kMsgErrorWriting, progress, [&] {
        std::string name = deviceStreamName(slot);
        // The record stays with inUse cleared, and its other fields are left as they were, so the
        // slot can be reused by addDevice.
        if (file_.hasStream(name)) file_.removeStream(name);
        records_[std::size_t(slot)].inUse = false;
    });
}

void SystemFile::renameDevice(int slot, const std::string& name, Progress& progress) {
    usedRecord(slot);
    transaction(kMsgErrorWriting, progress,
                [&] { records_[std::size_t(slot)].deviceName = fieldText(name, kRecordDeviceNameMax); });
}

void SystemFile::recordDownload(int slot, const std::array<std::uint8_t, 20>& digest, std::int64_t when,
                                Progress& progress) {
    usedRecord(slot);
    transaction(kMsgErrorWriting, progress, [&] {
        records_[std::size_t(slot)].digest = digest;
        records_[std::size_t(slot)].lastDownloaded = when;
    });
}

void SystemFile::saveJobInfo(const JobInfo& info, Progress& progress) {
    transaction(kMsgErrorWriting, progress, [&] {
        // Memory and stream are both updated inside the transaction, so a failed commit restores
        // the previous details.
        jobInfo_ = info;
        file_.createStream(kJobInfoStream, CompoundFile::IfExists::Replace).replace(writeJobInfoStream(info));
    });
}

// ---- template and helpers --------------------------------------------------------------

std::string programFolder() {
    std::error_code ec;
    // Read through the Linux /proc link. On failure the folder is empty, and templateDevice then
    // finds no template.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path().string();
}

std::optional<TemplateDevice> templateDevice(int deviceType, const std::string& folder) {
    if (folder.empty()) return std::nullopt;
    std::string path = (std::filesystem::path(folder) / kTemplateFileName).string();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    // The template holds the MZA1 device in slot 0 and the device for every other type in slot 1.
    int slot = deviceType == kDeviceTypeMZA1 ? 0 : 1;
    try {
        SystemFile t = SystemFile::open(path, {}, SystemFile::Access::ReadOnly);
        if (!t.inUse(slot)) return std::nullopt;
        return TemplateDevice{t.openDevice(slot), t.record(slot).deviceName};
    } catch (const MessageError&) {
        return std::nullopt;
    }
}

int addNewDevice(SystemFile& system, int deviceType, const std::string& name, const std::string& folder) {
    if (auto t = templateDevice(deviceType, folder)) {
        // An empty name takes the template device's stored name.
        auto slot = system.addDevice(t->device, name.empty() ? t->name : name);
        if (!slot) raiseCannotAdd(system, t->device.deviceType);
        return *slot;
    }
    // Without a template there is no name to fall back on, so one is required.
    if (name.empty()) throw modelError(kMsgNewDeviceNeedsName);
    auto slot = system.addDevice(newDevice(deviceType), name);
    if (!slot) raiseCannotAdd(system, deviceType);
    return *slot;
}

DeviceData readSystemDevice(const std::string& path, int slot, Progress& progress) {
    // The file is opened read-only and closed again when the call returns.
    return SystemFile::open(path, {}, SystemFile::Access::ReadOnly, progress).openDevice(slot);
}

void editSystemDevice(const std::string& path, int slot, const ConfirmConversion& confirm,
                      const std::function<bool(DeviceData&)>& edit, Progress& progress) {
    SystemFile system = [&] {
        Progress::Phase opening(progress, 0, 50);
        return SystemFile::open(path, confirm, SystemFile::Access::ReadWrite, progress);
    }();
    DeviceData device = system.openDevice(slot);
    // An edit that returns false writes nothing; progress then stops at the opening phase.
    if (!edit(device)) return;
    Progress::Phase saving(progress, 50, 100);
    // Saving takes the second half of progress and commits only this slot.
    system.saveDevice(slot, device, progress);
}

}  // namespace kv::model
