/*
 * Builds a device image from a design in two stages. buildImageTables walks the slots that
 * imageSlots picks out and checks that every macro fits. It then compiles each macro into a
 * deduplicated macro table, while the compiler adds every IR code it meets to one shared,
 * deduplicated code table; buttons refer to macros by table index. The second BuildImage places IR
 * codes and then macros into banks first fit, and rewrites each macro's EXC code indices to the
 * placed bank and address. It then writes the frame and button tables into bank 0 and copies every
 * item into its bank; a listing file is written only in engineering mode.
 */
#include "compiler/DeviceImage.h"

#include "base/Crc32.h"
#include "compiler/DeviceIrCode.h"
#include "compiler/Instruction.h"
#include "compiler/Listing.h"
#include "compiler/Messages.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace kv::compiler {

// Banks 0 to 2 give codes 0 to 2; banks 3 to 5, and any bank number outside the table, give 0.
std::uint8_t bankCode(int bank) {
    static constexpr std::uint8_t kCodes[kBankCount] = {0, 1, 2, 0, 0, 0};
    return bank >= 0 && bank < kBankCount ? kCodes[bank] : 0;
}

BanksFullError::BanksFullError() : MessageError(compilerMessages(), Message(kMsgBanksFull)) {}

// Returns the index of an equal item when one is already held, so identical data is stored once;
// the CRC and size only spare most byte compares. New items take the table's kind and are
// appended, so indices already handed out stay valid.
std::size_t ItemTable::add(Bytes data) {
    const std::uint32_t crc = kv::crc32(data.data(), data.size());
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const ImageItem& it = items_[i];
        if (it.crc == crc && it.data.size() == data.size() && it.data == data) return i;
    }
    ImageItem item;
    item.length = static_cast<std::uint16_t>(data.size());
    item.crc = crc;
    item.kind = kind_;
    item.data = std::move(data);
    items_.push_back(std::move(item));
    return items_.size() - 1;
}

std::size_t ItemTable::totalBytes() const {
    std::size_t n = 0;
    for (const auto& it : items_) n += it.length;
    return n;
}

// The value is the code's index in the table, not an address; link replaces it in each EXC once
// the codes are placed.
std::uint16_t IrCodeTable::resolve(const model::CodeObject& code) {
    return static_cast<std::uint16_t>(table_.add(toDeviceIrCode(code)));
}

// Each result pairs a frame and record with the slot and with the macro to compile, which may
// differ from the slot's own macro or be null.
std::vector<ImageSlot> imageSlots(const model::DeviceData& device) {
    std::vector<ImageSlot> out;
    const std::size_t groups = device.groups.size();
    // Frames 0-2: the button groups. A key marked global in the flag set runs
    // the macro of the same key on the first page.
    for (std::size_t g = 0; g < std::min<std::size_t>(3, groups); ++g) {
        const model::CommandGroup& group = device.groups[g];
        for (const model::CommandSlot& slot : group.slots) {
            // Button numbers run from 1; a number outside 1 to kRecordsPerFrame has no record and
            // is dropped.
            if (slot.slotNumber < 1 || slot.slotNumber > kRecordsPerFrame) continue;
            const model::Macro* macro = slot.macro.get();
            if (slot.groupKey == model::kButtonGroupKey) {
                // key is the 0-based position on a page, so button numbers one page apart share a
                // key and a flag.
                const std::uint32_t key = (slot.slotNumber - 1) % model::kKeysPerPage;
                if (key < device.flagSet.size() && device.flagSet[key]) {
                    const model::CommandSlot* first = group.find(model::kButtonGroupKey, key + 1);
                    // When the group holds no slot numbered key + 1, the button gets no macro at
                    // all.
                    macro = first ? first->macro.get() : nullptr;
                }
            }
            out.push_back({std::uint32_t(g), slot.slotNumber - 1, &slot, macro});
        }
    }
    // Frames 3-8: the extra commands of zones 1-6 in the fourth group.
    if (groups >= 4) {
        for (const model::CommandSlot& slot : device.groups[3].slots) {
            if (slot.groupKey == model::kButtonGroupKey) continue;
            // Only group keys up to 5 are kept, giving frames 3 to 8; command numbers are used as
            // records unchanged, so they must stay below kRecordsPerFrame.
            if (slot.groupKey > 5 || slot.slotNumber >= kRecordsPerFrame) continue;
            out.push_back({slot.groupKey + 3, slot.slotNumber, &slot, slot.macro.get()});
        }
    }
    return out;
}

// Example: frame 4, record 7 gives the fourth group's name and " / zone 2 command 007"; frames 0
// to 2 print the 1-based button number instead.
std::string describeSlot(const model::DeviceData& device, const ImageSlot& s) {
    std::string group = s.frame < 3 ? (s.frame < device.groups.size() ? device.groups[s.frame].name : "")
                                    : (device.groups.size() >= 4 ? device.groups[3].name : "");
    char where[64];
    if (s.frame < 3)
        std::snprintf(where, sizeof where, "button %u", unsigned(s.record + 1));
    else
        std::snprintf(where, sizeof where, "zone %u command %03u", unsigned(s.frame - 2), unsigned(s.record));
    return group + " / " + where;
}

namespace {

// `err` placed at the slot whose macro failed.
MessageError located(const MessageError& err, const std::string& where) {
    Message m = err.message();
    // A location already in the message is kept after the slot's, joined by ": ".
    m.where = m.where.empty() ? where : where + ": " + m.where;
    return MessageError(compilerMessages(), std::move(m));
}

}  // namespace

ImageTables buildImageTables(const model::DeviceData& device, Progress& progress) {
    const std::vector<ImageSlot> slots = imageSlots(device);
    // Every macro is checked before anything is compiled, so a refused
    // design leaves no half-built tables behind.
    for (const ImageSlot& s : slots) {
        if (!s.macro) continue;
        if (auto err = checkMacroFits(*s.macro))
            throw located(*err, describeSlot(device, s));
    }
    IrCodeTable codes;
    ItemTable macros(ImageItem::kMacro);
    ImageTables out;
    out.buttons.reserve(slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const ImageSlot& s = slots[i];
        progress.step(i, slots.size());
        // A macro index of -1 marks a button without a macro; BuildImage skips such entries.
        ButtonEntry e{s.frame, s.record, -1};
        if (s.macro) {
            progress.throwIfCancelled();
            try {
                // Two slots whose macros compile to the same bytes share one macro item.
                e.macro = static_cast<std::int32_t>(macros.add(CompileMacro(*s.macro, codes)));
            } catch (const MessageError& err) {
                throw located(err, describeSlot(device, s));
            }
        }
        out.buttons.push_back(e);
    }
    // Moved out only after every slot is compiled, since every macro's code indices point into
    // this one table.
    out.irCodes = std::move(codes.table().items());
    out.macros = std::move(macros.items());
    return out;
}

// Banks are tried from 0 upward, and the test is strict, so a bank is never filled to exactly
// kBankSize. Example: with 100 bytes used and a 40-byte item, the item gets offset 100 and the
// count becomes 140. With no room anywhere, BanksFullError is thrown and earlier placements stay
// as they are.
void placeFirstFit(ImageItem& item, std::array<std::uint32_t, kBankCount>& used) {
    for (int b = 0; b < kBankCount; ++b) {
        if (used[std::size_t(b)] + item.length < kBankSize) {
            item.bank = std::uint8_t(b);
            item.offset = std::uint16_t(used[std::size_t(b)]);
            used[std::size_t(b)] += item.length;
            return;
        }
    }
    throw BanksFullError();
}

namespace {

// Puts the address and bank code of the IR code into every EXC of an IR
// sub-kind. An index that names no code (a direct-entry instruction, say)
// is left as it stands.
void link(ImageItem& macro, const std::vector<ImageItem>& codes) {
    Bytes& d = macro.data;
    // The count byte is cut to the whole instructions the block holds, so a short block is never
    // read past its end; an empty block has none.
    const std::size_t n = d.empty() ? 0 : std::min<std::size_t>(d[0], (d.size() - 1) / kInstructionSize);
    for (std::size_t k = 0; k < n; ++k) {
        std::uint8_t* ins = &d[1 + k * kInstructionSize];
        if (ins[0] != kOpExc) continue;
        const std::uint8_t sub = ins[3] & 0x7F;
        if (sub != kExcIrAddress && sub != kExcIrRepeatAddress) continue;
        // Bytes 4-5 hold the code's table index, big-endian, as the compiler wrote it; an index
        // past the table is left unchanged.
        const std::size_t index = getBE16(&ins[4]);
        if (index >= codes.size()) continue;
        putBE16(&ins[4], codes[index].address());
        ins[6] = bankCode(codes[index].bank);
    }
}

void writeListing(DeviceImage& image, const BuildOptions& options) {
    std::error_code ec;
    std::filesystem::path folder = options.listingFolder;
    // With no folder given, the system temp folder is used; if that lookup fails, its error is
    // ignored and the path is the bare file name.
    if (folder.empty()) folder = std::filesystem::temp_directory_path(ec);
    const std::filesystem::path path = folder / kListingFileName;
    std::vector<ByteSpan> blocks;
    for (const auto& m : image.macros) blocks.emplace_back(m.data);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out << listingDocument(blocks, ListingFormat::Html);
    // The stream is checked after writing, so a failed open and a failed write both set the error
    // and leave listingPath unset.
    if (!out) {
        image.listingError = "unable to open file";
        return;
    }
    image.listingPath = path;
}

}  // namespace

DeviceImage BuildImage(const model::DeviceData& device, const BuildOptions& options, Progress& progress) {
    ImageTables tables = [&] {
        // Compiling reports within 0-90 percent and placing within 90-100; the lambda's scope ends
        // the compiling phase before the placing phase is made.
        Progress::Phase compiling(progress, 0, 90);
        return buildImageTables(device, progress);
    }();
    Progress::Phase placing(progress, 90, 100);
    return BuildImage(std::move(tables), options, progress);
}

DeviceImage BuildImage(ImageTables tables, const BuildOptions& options, Progress& progress) {
    progress.throwIfCancelled();
    DeviceImage image;
    image.irCodes = std::move(tables.irCodes);
    image.macros = std::move(tables.macros);
    image.buttons = std::move(tables.buttons);

    // Bank 0 starts with kBank0FixedSize bytes taken for the tables written below, so placed items
    // start after that area.
    image.used = {kBank0FixedSize, 0, 0, 0, 0, 0};
    // All IR codes are placed before any macro, so codes take the lowest free space.
    for (auto& item : image.irCodes) placeFirstFit(item, image.used);
    for (auto& item : image.macros) placeFirstFit(item, image.used);
    // Linking runs only after placement, because it reads each code's bank and placed address.
    for (auto& item : image.macros) link(item, image.irCodes);

    // Every bank is zero-filled to full size before tables and items are written into it.
    for (auto& bank : image.banks) bank.assign(kBankSize, 0);
    std::uint8_t* bank0 = image.banks[0].data();
    for (int f = 0; f < kFrameCount; ++f) {
        // Each frame has a 4-byte entry: its number counted from 1, a zero byte and the big-endian
        // address of its button table. Example: frame 2 holds 3, 0 and kBankAddressBase +
        // kButtonTableOffset + 2 * kFrameTableStride.
        bank0[4 * f] = std::uint8_t(f + 1);
        bank0[4 * f + 1] = 0;
        putBE16(&bank0[4 * f + 2], std::uint16_t(kBankAddressBase + kButtonTableOffset + kFrameTableStride * f));
    }
    for (const ButtonEntry& e : image.buttons) {
        // Buttons with no macro, or outside the frame and record ranges, keep zeroed records.
        if (e.macro < 0 || e.frame >= std::uint32_t(kFrameCount) || e.slot >= std::uint32_t(kRecordsPerFrame)) continue;
        const ImageItem& m = image.macros[std::size_t(e.macro)];
        // Records are 5 bytes each, laid out frame after frame: frame 1, record 2 sits at
        // kButtonTableOffset + (kRecordsPerFrame + 2) * 5. Byte 0 carries the macro's bank code in
        // its high nibble, and bytes 3-4 carry its big-endian address.
        std::uint8_t* rec = &bank0[kButtonTableOffset + (kRecordsPerFrame * e.frame + e.slot) * 5];
        rec[0] = std::uint8_t(bankCode(m.bank) << 4);
        rec[1] = rec[2] = 0;
        putBE16(&rec[3], m.address());
    }
    // Copied after linking, so the macro bytes carry the placed code addresses.
    for (const auto* table : {&image.irCodes, &image.macros})
        for (const ImageItem& it : *table)
            std::memcpy(image.banks[it.bank].data() + it.offset, it.data.data(), it.length);

    if (options.engineeringMode) {
        progress.throwIfCancelled();
        writeListing(image, options);
    }
    progress.setPercent(100);
    return image;
}

}  // namespace kv::compiler
