// The device image of an MZA1 design.
//
// The controller's program memory is six banks of 32 768 bytes and a
// 287-byte general data block (compiler/Transfer.h). A byte at offset o of
// a bank is addressed as 0x8000 + o, big-endian; the bank of an item is named
// by a bank code (banks 0, 1, 2 have codes 0, 1, 2; banks 3 to 5 have code 0
// as the controller's table gives them).
//
// Bank 0 starts with a fixed part of 23 976 bytes:
//   0    9 x 4     frame table: for frame f = 0..8 the bytes f + 1, 0 and the
//                  big-endian address 0x8024 + 2660 f of the frame's buttons
//   36   9 x 2660  button records, 532 per frame, record s of frame f at
//                  36 + (532 f + s) * 5: bank code << 4, 0, 0, big-endian
//                  address of the macro; five zeros for a button without one
// Frames 0-2 are the "Press", "Press and Hold" and "Double Press" groups
// (record s = slot number - 1), frames 3-8 the extra commands of zones 1-6
// (record s = command number).
//
// After the fixed part come the image items: every distinct device IR code
// (compiler/DeviceIrCode.h), then every distinct compiled macro, each placed
// first-fit into the first bank whose used length stays below 32 768. Items
// are distinct by CRC-32, length and bytes; identical ones are stored once.
// Compiled macros refer to IR codes by their index in the IR code table
// until linking puts the code's address and bank code in their EXC
// instructions.
//
// Progress and cancel: a build reports to the `kv::Progress` it is given
// (compiling is most of the work) and checks for a cancel between macros
// and before the engineering listing is written; a cancelled build throws
// kv::Cancelled and has written nothing.
//
// Threads: the functions here share no state; separate builds may run on
// separate threads.
#pragma once

#include "base/Bytes.h"
#include "base/Progress.h"
#include "compiler/MacroCompiler.h"
#include "model/DeviceData.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kv::compiler {

inline constexpr int kBankCount = 6;
inline constexpr std::uint32_t kBankSize = 32768;
inline constexpr std::uint32_t kBank0FixedSize = 23976;
inline constexpr int kFrameCount = 9;
inline constexpr int kRecordsPerFrame = 532;
inline constexpr std::uint32_t kButtonTableOffset = 36;
inline constexpr std::uint32_t kFrameTableStride = 2660;
inline constexpr std::uint16_t kBankAddressBase = 0x8000;

// Bank code of bank 0-5.
std::uint8_t bankCode(int bank);

// The image builder's failure when the items do not fit in six banks.
class BanksFullError : public MessageError {
public:
    BanksFullError();
};

struct ImageItem {
    enum Kind : std::uint32_t { kIrCode = 1, kMacro = 2 };

    Bytes data;
    std::uint32_t crc = 0;
    std::uint16_t length = 0;
    std::uint8_t bank = 0;
    std::uint16_t offset = 0;
    std::uint32_t kind = kIrCode;

    std::uint16_t address() const { return std::uint16_t(kBankAddressBase + offset); }
};

struct ButtonEntry {
    std::uint32_t frame = 0;  // 0-8
    std::uint32_t slot = 0;   // record index in the frame
    std::int32_t macro = -1;  // index in the macro table, -1 for none
};

// An ordered table of distinct items: an item equal to one already there
// (same CRC, length and bytes) is not added again.
class ItemTable {
public:
    explicit ItemTable(ImageItem::Kind kind) : kind_(kind) {}
    // Index of the item with these bytes, added at the end when new.
    std::size_t add(Bytes data);
    const std::vector<ImageItem>& items() const { return items_; }
    std::vector<ImageItem>& items() { return items_; }
    std::size_t totalBytes() const;

private:
    ImageItem::Kind kind_;
    std::vector<ImageItem> items_;
};

// The IR code resolver of an image build: converts the code object to device
// form and numbers it in the table.
class IrCodeTable : public IrCodeResolver {
public:
    IrCodeTable() : table_(ImageItem::kIrCode) {}
    std::uint16_t resolve(const model::CodeObject& code) override;
    ItemTable& table() { return table_; }
    const ItemTable& table() const { return table_; }

private:
    ItemTable table_;
};

// Gives `item` the first bank b (0 to 5) for which used[b] + length stays
// below 32 768 and its offset there, and counts its bytes. Throws
// BanksFullError when no bank has room.
void placeFirstFit(ImageItem& item, std::array<std::uint32_t, kBankCount>& used);

// One macro the image carries: the frame and record it is reached from and
// the macro that runs there (for a global key, the macro of the same key on
// the first page).
struct ImageSlot {
    std::uint32_t frame = 0;
    std::uint32_t record = 0;
    const model::CommandSlot* slot = nullptr;  // the slot as stored
    const model::Macro* macro = nullptr;       // null when the button has no macro
};

// Every frame and record the image fills, in build order: the slots of the
// first three groups, then the extra commands of the fourth. Slots whose
// frame or record falls outside the tables are left out.
std::vector<ImageSlot> imageSlots(const model::DeviceData& device);

// Where a macro sits, for messages: "Press / button 5" or
// "Extra Commands / zone 2 command 017".
std::string describeSlot(const model::DeviceData& device, const ImageSlot& slot);

struct BuildOptions {
    // Engineering mode: also write the macro listing page "~ldmacro.htm"
    // into `listingFolder` (the temporary directory when empty).
    bool engineeringMode = false;
    std::filesystem::path listingFolder;
};

struct DeviceImage {
    std::vector<ImageItem> irCodes;
    std::vector<ImageItem> macros;
    std::vector<ButtonEntry> buttons;
    std::array<Bytes, kBankCount> banks;   // kBankSize bytes each
    std::array<std::uint32_t, kBankCount> used{};
    // Engineering mode: the listing written, or the failure text
    // ("unable to open file").
    std::optional<std::filesystem::path> listingPath;
    std::string listingError;

    ByteSpan usedBytes(int bank) const { return ByteSpan(banks[std::size_t(bank)].data(), used[std::size_t(bank)]); }
};

// Compiles and dedupes every macro and IR code of the device without placing
// them. Throws the compiler's MessageError, prefixed with where the macro
// sits, when a macro does not fit; every macro is checked before any is
// compiled.
struct ImageTables {
    std::vector<ImageItem> irCodes;
    std::vector<ImageItem> macros;
    std::vector<ButtonEntry> buttons;
};
ImageTables buildImageTables(const model::DeviceData& device, Progress& progress = Progress::none());

// Compiles, places, links and fills. Throws BanksFullError ("All banks
// full") when the items do not fit.
DeviceImage BuildImage(const model::DeviceData& device, const BuildOptions& options = {},
                       Progress& progress = Progress::none());
// The placing, linking and filling part alone, for callers that already hold
// the tables.
DeviceImage BuildImage(ImageTables tables, const BuildOptions& options = {}, Progress& progress = Progress::none());

}  // namespace kv::compiler
