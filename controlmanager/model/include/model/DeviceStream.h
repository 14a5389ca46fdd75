// The device data stream: a `DeviceData` in the tagged-chunk format.
//
// Device level, in the order written (tags hexadecimal; "string+NUL" counts
// its NUL in the length):
//   2001 u8 device type          2002 u8 format level
//   8001 string+NUL directory    8002 string+NUL model name
//   2003 u8 setting A            2004 u8 unit id
//   2011 bool flag A             2015 bool tuner region (1 = Europe)
//   2016 bool auto-mute          2017 i8 front panel IR zone (0xFF = none)
//   2018 bool paging
//   A001 192 bytes: six zone records of eight i32 LE
//   8009 16 bytes: source volume offsets 1-4, i32 LE
//   A002+z zone name z (0-5), no NUL
//   8005 x6  u8 index, then source name (<= 63 chars, no NUL)
//   8008 x12 u8 index, then preset name (<= 63 chars, no NUL)
//   8007 24 bytes: preset words 1-12, u16 LE
//   8006 flag set: u16 LE bit count n, ceil(n/8) bytes, LSB first;
//        an empty set is the item with length 0
//   C001 per group (nested), FFFF
// Group:  8001 name+NUL (<= 35 chars), C001 per slot (nested), FFFF.
// Slot:   6001 u32 group key, 6002 u32 slot number, 2003-2006 u8 settings
//         1-4, A002 text (no NUL), C001 macro (nested, only when present), FFFF.
// Macro:  4001 u16 step count, one item per step, FFFF. Step items by kind:
//         0 -> 0001 (no payload); 1 -> 8001 (7 bytes) followed, when the step
//         has a code object, by A001 (nested code object); 2 -> 8002 (1);
//         3 -> 8003 (2); 4 -> 8004 (5); 5 -> 8005 (7); 6 -> 8006 (3);
//         7 -> 8007 (1); 9 -> 8009 (3); 10 -> 800A (5); 15 -> 8010 (6). The
//         payload is the first bytes of the step's data. Other kinds are not
//         written. The reader also takes 800F, an older form of kind 15,
//         setting the unit byte to 255.
// Code object: 6001 u32 period/baud index, 2001 u8 categories, 4001 u16
//         repeat start, 4002 u16 repeat length, 2002 min repeats, 2003 flags,
//         2004 duty cycle, 2005 port mask, 2006 reserved 1, 2007 framing,
//         2008 reserved 2, 2009 code kind, 8001-8004 manufacturer, type,
//         model, function (string+NUL, <= 20 chars), A001 code bytes, FFFF.
//
// Reading rules beyond the table:
// - Unknown tags are skipped at every level.
// - 2006 at device level (written by older programs only) sets the read
//   context's legacy-numbering flag. Slot numbers read afterwards are kept
//   as stored: the renumbering table of those programs is not known.
// - Source-name items with index >= 6 and preset-name items with index >= 12
//   are ignored.
// - A block longer than its field fills the field with its first bytes; the
//   rest is skipped. A shorter one fills only what it holds. The field of a
//   step is the part of its data bytes that its kind stores.
// - A macro keeps at most 64 steps; step items beyond them are skipped, and
//   a stored step count above 64 is taken as 64. Bytes 0-3 of a library step
//   (a memory link in older programs) are cleared when read and written as 0.
// - An A001 in a macro attaches a code object to the library step just read
//   and is skipped anywhere else.
// - A value outside what its field holds makes the stream damaged
//   (PersistError 3): a device type other than 19 or 20, a front panel IR
//   zone other than -1 to 5. Values are never cut or wrapped into a field.
// - Read mode 1 (groups only) skips every device-level item except groups,
//   and every slot's macro.
// - After each group is read, its missing (254, 1..532) slots are appended.
//   Because of that a device keeps at most 64 groups when read (a device
//   has four); further group items are skipped.
// - A slot's macro costs some 1.5 kB of memory for 16 bytes of stream, so
//   one load creates at most 8192 macros (a device of four groups has at
//   most 3328 slots); further macro items are skipped.
//
// Each store function writes its level's items and the closing FFFF; the
// caller wraps nested levels in beginChunk/endChunk. Each load function reads
// items of the current level up to and including its FFFF.
//
// Threads: the functions keep no state of their own; they may be called from
// any thread at once, each call on its own data.
#pragma once

#include "model/ByteStream.h"
#include "model/DeviceData.h"
#include "model/StreamArchive.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kv::model {

// Device-level tags that readers and tools name.
namespace devtag {
inline constexpr std::uint16_t kDeviceType = 0x2001;
inline constexpr std::uint16_t kFormatLevel = 0x2002;
inline constexpr std::uint16_t kDirectoryText = 0x8001;
inline constexpr std::uint16_t kModelName = 0x8002;
inline constexpr std::uint16_t kSettingA = 0x2003;
inline constexpr std::uint16_t kUnitId = 0x2004;
inline constexpr std::uint16_t kLegacyNumbering = 0x2006;
inline constexpr std::uint16_t kFlagA = 0x2011;
inline constexpr std::uint16_t kTunerRegion = 0x2015;
inline constexpr std::uint16_t kAutoMute = 0x2016;
inline constexpr std::uint16_t kFrontPanelIrZone = 0x2017;
inline constexpr std::uint16_t kPaging = 0x2018;
inline constexpr std::uint16_t kZoneRecords = 0xA001;
inline constexpr std::uint16_t kSourceVolumeOffsets = 0x8009;
inline constexpr std::uint16_t kZoneName0 = 0xA002;  // + zone index 0-5
inline constexpr std::uint16_t kSourceName = 0x8005;
inline constexpr std::uint16_t kPresetName = 0x8008;
inline constexpr std::uint16_t kPresetFrequencies = 0x8007;
inline constexpr std::uint16_t kFlagSet = 0x8006;
inline constexpr std::uint16_t kGroup = 0xC001;
}  // namespace devtag

void storeDevice(StreamArchive& ar, const DeviceData& device);
// Reads into `device`, whose fields keep their values where the stream has
// no item; groups read are appended.
void loadDevice(StreamArchive& ar, DeviceData& device);

void storeGroup(StreamArchive& ar, const CommandGroup& group);
void loadGroup(StreamArchive& ar, CommandGroup& group);
void storeSlot(StreamArchive& ar, const CommandSlot& slot);
void loadSlot(StreamArchive& ar, CommandSlot& slot);
void storeMacro(StreamArchive& ar, const Macro& macro);
void loadMacro(StreamArchive& ar, Macro& macro);
void storeCodeObject(StreamArchive& ar, const CodeObject& code);
void loadCodeObject(StreamArchive& ar, CodeObject& code);

// The stream tag of a stored step kind, or 0 for a kind that is not written.
std::uint16_t stepTag(std::uint32_t kind);

// The number of bytes storeDevice writes for `device`, worked out without
// writing them (for a caller that must know the size beforehand). It is
// exact unless a text of the device holds a NUL (texts are written only
// up to one); it is then a little more.
std::size_t deviceStreamSize(const DeviceData& device);

// Whole-stream helpers. Writing a device gives exactly the bytes of
// storeDevice (a MemoryStream receives them in one piece when the device is
// written, in room it gets once); reading starts from DeviceData::create(type)
// with no groups, where type is the context's device type when set, else 19,
// and then loads. Read from memory (a span or a MemoryStream), macros and
// code objects are parsed in place rather than item by item; the result and
// the failures are the same.
std::vector<std::uint8_t> writeDeviceStream(const DeviceData& device);
void writeDeviceStream(const DeviceData& device, ByteStream& out);
DeviceData readDeviceStream(ByteStream& in, ReadContext* context = nullptr);
DeviceData readDeviceStream(std::span<const std::uint8_t> bytes, ReadContext* context = nullptr);

}  // namespace kv::model
