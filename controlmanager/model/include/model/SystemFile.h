// The system file (extension .mza): every device of one installation, its
// directory and the job details, in one compound file (platform/CompoundFile.h).
//
// Streams of the root storage:
//   "KVO Data Directory V2"    the directory: header, then one record per slot
//   "Device Data Stream %04d"  the device stream (model/DeviceStream.h) of
//                              slot n, n the 0-based slot index
//   "Job Info"                 the job details (model/JobInfo.h)
// Files of older versions hold "KVO Data Directory V1" instead (same layout);
// opening one read-write converts it by renaming the stream, after asking.
//
// Directory header, 38 bytes: u32 LE magic 0xBEEFF00D, 32 reserved bytes
// (written as zero), u16 LE slot count. Then `count` records of 430 bytes:
//   0   u8       in use (1) or free (0)
//   1   u32      device type (19 MZA1, 20 K2210; 11, 15, 21, 22 are other
//                programs' system controllers)
//   5   u32      run-time link to an open document: written as 0
//   9   char[64] directory text (<= 63 characters, NUL-terminated)
//   73  char[64] model name ("Device:")
//   137 char[128] device name (<= 127 characters)
//   265 20 bytes digest of the device image last sent (zero when created)
//   285 i64      last saved, seconds since 1970, 0 = never
//   293 i64      last downloaded (last successful send), 0 = never
//   301 u8       run-time "open" mark: written as 0
//   302 128 bytes reserved (zero when created, kept as read)
//
// Invariants
// - The directory always holds exactly `count` records, free ones included.
//   A freed slot keeps its index and is the first reused; the stream name
//   follows the slot index, so the slots of other devices never move.
// - At most 25 slots are in use. A device of type 11, 15 or 21 is refused
//   while the system holds a system-controller device: the first in-use slot
//   of type 11, failing that of type 21, failing that of type 15.
// - Every operation that changes the file ends in exactly one commit of the
//   compound file, which replaces the file atomically: after a crash the file
//   holds either everything an operation wrote (device stream, directory
//   record, times) or none of it.
// - A failed write leaves the file on disk and the directory in memory as
//   they were (the record's last-saved time included) and reports 21050.
//
// Reading. Opening reads the directory and the job info only; a device
// stream is read from the file when its device is opened (openDevice,
// deviceStreamBytes) and is not kept. A damaged device stream therefore
// shows when that device is opened (21002), while the directory lists and
// every other device opens. The file stays open, and locked, for as long as
// the SystemFile lives: device streams are read from the very file that was
// opened (or last committed), never by name again. The suite's programs never
// change a locked file; should a program outside it write into the file
// anyway, reading a device fails (21002) and a change fails (21050), with
// the storage's reason attached, rather than mixing the old and new bytes. A
// file that was replaced under the name meanwhile is not read; a commit
// replaces it, as it replaces any file under the name.
//
// A commit writes the whole new file: the streams nobody changed are copied
// from the open file piece by piece, so memory holds the changed streams and
// one piece, never the whole file.
//
// Progress and cancel: opening and every operation that commits take a
// `kv::Progress` (none by default). A cancel is honoured until the compound
// file renames its new file into place; the operation then throws
// kv::Cancelled and the file on disk, the directory and the job info in
// memory are as they were before it.
//
// Threads: a SystemFile belongs to one thread at a time; the Progress it is
// given may be cancelled from any thread.
//
// Errors reach the caller as kv::MessageError with the numbers of
// model/SystemMessages.h. Where a lower layer gave the reason, it is attached
// as the nested exception (std::throw_with_nested), for tools that show it.
// Failures that have no message in the string table (a slot that holds no
// device, for instance) carry message number 0.
//
// Names and texts are 8-bit Windows-1252, as the files hold them.
#pragma once

#include "base/Bytes.h"
#include "base/Progress.h"
#include "model/DeviceData.h"
#include "model/JobInfo.h"
#include "platform/CompoundFile.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kv::model {

// ---- layout ---------------------------------------------------------------------

inline constexpr const char* kDirectoryStreamV2 = "KVO Data Directory V2";
inline constexpr const char* kDirectoryStreamV1 = "KVO Data Directory V1";
inline constexpr const char* kJobInfoStream = "Job Info";
inline constexpr std::uint32_t kDirectoryMagic = 0xBEEFF00D;
inline constexpr std::size_t kDirectoryHeaderSize = 38;
inline constexpr std::size_t kDirectoryRecordSize = 430;
inline constexpr int kMaxDevicesInUse = 25;
inline constexpr std::size_t kRecordTextMax = 63;        // directory text, model name
inline constexpr std::size_t kRecordDeviceNameMax = 127;
inline constexpr std::size_t kDeviceNameInputMax = 128;  // what the name dialog accepts

// "Device Data Stream %04d".
std::string deviceStreamName(int slot);

struct DirectoryRecord {
    bool inUse = false;
    std::uint32_t deviceType = 0;
    std::string directoryText;
    std::string modelName;
    std::string deviceName;
    std::array<std::uint8_t, 20> digest{};
    std::int64_t lastSaved = 0;
    std::int64_t lastDownloaded = 0;
    std::array<std::uint8_t, 128> reserved{};

    bool operator==(const DirectoryRecord&) const = default;
};

// The directory stream's bytes for these records, and back. Decoding throws
// MessageError 21001 for a short stream or a wrong magic.
Bytes encodeDirectory(const std::vector<DirectoryRecord>& records);
std::vector<DirectoryRecord> decodeDirectory(ByteSpan stream);

// ---- texts ------------------------------------------------------------------------

// A stored time as the device list shows it: "%d-%b-%Y %#I:%M %p" in local
// time ("05-Mar-2024 9:07 AM"), the hour without a leading zero.
std::string formatDeviceTime(std::int64_t secondsSince1970);
// "Name: %s\nDevice: %s\nLast Saved: %s\nLast Downloaded: %s"; a zero
// last-saved time reads "Unknown", a zero last-downloaded time "Never".
std::string deviceTooltip(const DirectoryRecord& record);

// ---- the system ---------------------------------------------------------------------

// Asked before an older file is converted; receives the text of 21020 and
// answers Yes (true) or No (false).
using ConfirmConversion = std::function<bool(const std::string& question)>;

// Device types that count as system controllers for the compatibility rule.
bool refusedBesideSystemController(int deviceType);  // 11, 15, 21

// Brings a device read from a stream of an older version (legacy-numbering
// mark) up to date: appends an "Extra Commands" group when it has none, gives
// every group its missing button slots (254, 1..532) and the "Extra Commands"
// group its missing extra-command slots (zones 0-5, 0..199, "untitled").
void upgradeLegacyDevice(DeviceData& device);

class SystemFile {
public:
    enum class Access { ReadWrite, ReadOnly };

    // Makes a new system file at `path` (an existing file there is replaced)
    // holding an empty directory and empty job info, and returns it open.
    // Failure: 21051.
    static SystemFile create(const std::string& path, Progress& progress = Progress::none());

    // Opens a system file. Read-write (the default) holds the file
    // exclusively; read-only shares it with other readers. Failures: 21000
    // (the file cannot be opened, is held by another open, or is not a
    // compound file), 21001 (no directory, bad magic, short directory, job
    // info missing or unreadable), 21020 (an older file whose conversion
    // `confirm` refused, or an older file opened read-write without
    // `confirm`; the file is then unchanged). A read-only open reads an
    // older file as it stands, without asking. A read-write open of a file
    // that may be read but not written fails with MessageError 0 saying so.
    // Refusals of Add Device (21019) carry the rule that refused as cause.
    // A cancel stops the open before an older file is converted.
    static SystemFile open(const std::string& path, const ConfirmConversion& confirm = {},
                           Access access = Access::ReadWrite, Progress& progress = Progress::none());

    SystemFile(SystemFile&&) noexcept;
    SystemFile& operator=(SystemFile&&) noexcept;
    ~SystemFile();

    const std::string& path() const;

    // ---- directory ----
    int slotCount() const { return int(records_.size()); }
    int devicesInUse() const;
    const std::vector<DirectoryRecord>& records() const { return records_; }
    // Throws MessageError (0) for a slot index outside the directory.
    const DirectoryRecord& record(int slot) const;
    bool inUse(int slot) const { return slot >= 0 && slot < slotCount() && records_[std::size_t(slot)].inUse; }
    std::string tooltip(int slot) const { return deviceTooltip(record(slot)); }

    // The system-controller slot, or -1 when the system has none.
    int systemControllerSlot() const;
    // Whether a device of this type may be added now (the compatibility rule).
    bool isCompatible(int deviceType) const;

    // ---- devices ----

    // Adds `device` under `name` (its first 127 characters): fills a fresh
    // record, takes the first free slot or appends one, writes the device
    // stream and sets the last-saved time. Returns the slot, or nullopt when
    // the compatibility rule refuses the device (nothing changes). Failure:
    // 21050.
    std::optional<int> addDevice(const DeviceData& device, const std::string& name,
                                 Progress& progress = Progress::none());
    // Add Device from the source device of slot `sourceSlot` of `source`
    // (another system, or this one for Duplicate): the copy is named `name`,
    // or the source's device name when `name` is empty. Refusal: 21019.
    int addCopyOf(const SystemFile& source, int sourceSlot, const std::string& name = {},
                  Progress& progress = Progress::none());
    // Import Device: as addCopyOf with the system file at `sourcePath`, opened
    // read-only; a path that leads to this file takes the device from here.
    int importDevice(const std::string& sourcePath, int sourceSlot, const std::string& name = {},
                     Progress& progress = Progress::none());

    // Reads the device of an in-use slot (with the record's device type in the
    // read context), upgraded when the stream carried the legacy-numbering
    // mark. Failures: 21002 (missing or unreadable stream); 0 for a free slot
    // or a device type this program does not open (other than 19 and 20).
    DeviceData openDevice(int slot) const;
    // Rewrites the device stream of an in-use slot and sets its last-saved
    // time to now. Failure: 21050.
    void saveDevice(int slot, const DeviceData& device, Progress& progress = Progress::none());
    // Saves several devices (each slot given once, all in use) as saveDevice
    // does, in one commit: all of them are written with one last-saved time,
    // or none is. Nothing happens for an empty list. Failure: 21050.
    struct SlotDevice {
        int slot;
        const DeviceData* device;
    };
    void saveDevices(const std::vector<SlotDevice>& devices, Progress& progress = Progress::none());
    // Removes the device stream and marks the slot free (its index stays).
    void deleteDevice(int slot, Progress& progress = Progress::none());
    // Sets the device name (first 127 characters) of an in-use slot.
    void renameDevice(int slot, const std::string& name, Progress& progress = Progress::none());
    // Records a successful send: the image digest and the time.
    void recordDownload(int slot, const std::array<std::uint8_t, 20>& digest, std::int64_t when,
                        Progress& progress = Progress::none());
    // The raw device stream of an in-use slot (21002 when it is missing).
    Bytes deviceStreamBytes(int slot) const;

    // ---- job info ----
    const JobInfo& jobInfo() const { return jobInfo_; }
    // Stores `info` and rewrites "Job Info" (created when missing). 21050.
    void saveJobInfo(const JobInfo& info, Progress& progress = Progress::none());

    // Called after every change of the directory or the job info (for views
    // that show the device list).
    void setChangeListener(std::function<void()> listener) { listener_ = std::move(listener); }

private:
    SystemFile(platform::CompoundFile file, std::vector<DirectoryRecord> records, JobInfo info);
    const DirectoryRecord& usedRecord(int slot) const;
    void writeDirectory();
    template <class Change>
    void transaction(int failureMessage, Progress& progress, Change&& change);

    platform::CompoundFile file_;
    std::vector<DirectoryRecord> records_;
    JobInfo jobInfo_;
    std::function<void()> listener_;
};

// ---- the program's device template ----------------------------------------------------

inline constexpr const char* kTemplateFileName = "default.db1";

// The folder of the running program (from /proc/self/exe); empty when it
// cannot be told.
std::string programFolder();

struct TemplateDevice {
    DeviceData device;
    std::string name;  // the template device's name in its system file
};

// The Add Device template: when `folder`/default.db1 opens as a system file,
// its device in slot 0 (for an MZA1) or slot 1 (for any other type), with
// that slot's name. nullopt when there is no such file, it does not open as
// a system file, or the slot holds no readable device: the device then gets
// the defaults of a new device.
std::optional<TemplateDevice> templateDevice(int deviceType, const std::string& folder);

// The Add Device command: the template's device of `folder` (see above) or a
// new device of `deviceType`, added under `name` (the template's own name
// when `name` is empty and a template is used). Refusal: 21019 (the program
// refuses a default device silently: a window checks isCompatible first). A
// name is needed when no template applies: MessageError 0 without one.
int addNewDevice(SystemFile& system, int deviceType, const std::string& name, const std::string& folder);

// ---- helpers for commands that work on one device ------------------------------------
//
// Commands on "SYS.mza SLOT" (macro, compile, build, send ...) follow one
// pattern: open the system file, read the device of the slot, look at it or
// change it, save it back. These do exactly that, with every failure as a
// MessageError:
//
//   // read only (shares the file with other readers, never converts):
//   DeviceData dev = readSystemDevice(path, slot);
//   // read, change, save (holds the file exclusively while it runs):
//   editSystemDevice(path, slot, confirm, [&](DeviceData& d) { ...; return true; });
//
// `edit` returns false to leave the device unsaved. The progress covers the
// open (and, for an edit, the save); a cancel leaves the file as it was. To also touch the
// directory (e.g. recordDownload), use SystemFile directly:
//   auto sys = SystemFile::open(path, confirm);
//   DeviceData dev = sys.openDevice(slot); ... sys.saveDevice(slot, dev);

DeviceData readSystemDevice(const std::string& path, int slot, Progress& progress = Progress::none());
void editSystemDevice(const std::string& path, int slot, const ConfirmConversion& confirm,
                      const std::function<bool(DeviceData&)>& edit, Progress& progress = Progress::none());

}  // namespace kv::model
