#include "compiler/BankDecompiler.h"

#include "BankMacros.h"
#include "compiler/DeviceImage.h"
#include "compiler/DeviceIrCode.h"
#include "compiler/Messages.h"
#include "compiler/Transfer.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace kv::compiler {
namespace {

using detail::CodeRef;
using detail::DecodedMacro;

constexpr std::uint8_t kGeneralHead[] = {1, 2, 3, 4, 9};
constexpr std::size_t kPresetNameField = 8;
constexpr std::size_t kSourceNameField = 14;
constexpr std::uint32_t kSlowCarrier = 0x0257;
constexpr std::uint32_t kSlowCarrierPeriod = 65500;

[[noreturn]] void generalDataError(std::string what) { throw messageError(kMsgRebuildGeneralData, {std::move(what)}); }
[[noreturn]] void bankError(int bank, std::string what) { throw messageError(kMsgRebuildBank, {bank, std::move(what)}); }

// ---- IR codes in device form ------------------------------------------------

// The carrier period that the device form's carrier value came from (the
// smallest one, when several give it).
std::optional<std::uint32_t> carrierPeriod(std::uint16_t value) {
    if (value == kSlowCarrier) return kSlowCarrierPeriod;
    const double guess = (double(value) - 0.5) / 0.009;
    const std::int64_t from = std::max<std::int64_t>(0, std::int64_t(guess) - 2);
    for (std::int64_t p = from; p < from + 6 && p < kSlowCarrierPeriod; ++p)
        if (std::uint16_t(double(p) * 0.009 + 0.5) == value) return std::uint32_t(p);
    return std::nullopt;
}

struct IrItem {
    model::CodeObject code;
    std::size_t length = 0;
};

// The code object whose device form is the item at `offset` of `bank`, or
// nothing when the bytes there are not a device code this program makes.
// The code object is converted back and must give the same bytes.
std::optional<IrItem> readIrCode(ByteSpan bank, std::size_t offset) {
    if (offset >= bank.size() || bank.size() - offset < kDeviceIrHeaderSize) return std::nullopt;
    const std::uint8_t* h = bank.data() + offset;
    model::CodeObject c;
    c.categoryCount = h[2];
    c.repeatStart = getBE16(h + 3);
    c.repeatLength = getBE16(h + 5);
    const bool table = c.categoryCount != 0;
    const std::size_t sequence = std::size_t(c.repeatStart) + c.repeatLength;
    if (table ? (c.categoryCount > 32 || sequence > 500) : sequence > 60) return std::nullopt;
    const std::size_t body = table ? 3u * c.categoryCount + 2 * ((sequence + 2) / 3) : sequence;
    const std::size_t length = kDeviceIrHeaderSize + body;
    if (bank.size() - offset < length) return std::nullopt;
    if (h[9] > 3) return std::nullopt;

    if (table) {
        const auto period = carrierPeriod(getBE16(h));
        if (!period) return std::nullopt;
        c.period = *period;
    } else {
        c.period = getBE16(h);
    }
    c.minRepeats = h[7];
    c.flags = table ? std::uint8_t(h[8] & ~2u) : h[8];
    // The class byte keeps only the lowest of the first three framing bits;
    // an RS-232 string is given eight data bits besides.
    static constexpr std::uint8_t kIrFraming[] = {1, 2, 4, 8};
    static constexpr std::uint8_t kSerialFraming[] = {0x11, 0x12, 0x14, 0x10};
    c.framing = table ? kIrFraming[h[9]] : kSerialFraming[h[9]];
    if (table) c.reserved2 = std::uint8_t(((h[10] >> 2) & 3) << 6);
    c.reserved1 = h[12];
    c.codeKind = 1;
    c.portMask = table ? 0x01 : 0x10;
    c.manufacturer = c.type = c.model = c.function = kUnknownTitle;

    const std::uint8_t* b = h + kDeviceIrHeaderSize;
    if (!table) {
        c.code.assign(b, b + sequence);
    } else {
        c.code.reserve(3u * c.categoryCount + sequence);
        for (std::size_t k = 0; k < c.categoryCount; ++k) {
            const std::uint8_t* e = b + 3 * k;
            const std::uint32_t t = std::uint32_t(e[2]) * 65536u + ((65536u - getLE16(e)) % 65536u);
            if (t % 3 != 0) return std::nullopt;
            const std::uint32_t ticks = 2 * (t / 3);
            if (ticks / 65536u > 255) return std::nullopt;
            const std::uint16_t low = std::uint16_t((65536u - ticks % 65536u) % 65536u);
            c.code.push_back(std::uint8_t(low));
            c.code.push_back(std::uint8_t(low >> 8));
            c.code.push_back(std::uint8_t(ticks / 65536u));
        }
        const std::uint8_t* packed = b + 3u * c.categoryCount;
        for (std::size_t k = 0; k < sequence; k += 3) {
            const std::uint8_t x0 = packed[2 * (k / 3)], x1 = packed[2 * (k / 3) + 1];
            const std::uint8_t idx[3] = {std::uint8_t(x0 & 0x1F), std::uint8_t(((x0 >> 5) << 2) | (x1 & 3)),
                                         std::uint8_t((x1 >> 2) & 0x1F)};
            for (std::size_t j = 0; j < 3 && k + j < sequence; ++j) c.code.push_back(idx[j]);
        }
    }
    try {
        const Bytes again = toDeviceIrCode(c);
        if (again.size() != length || !std::equal(again.begin(), again.end(), h)) return std::nullopt;
    } catch (const MessageError&) {
        return std::nullopt;
    }
    return IrItem{std::move(c), length};
}

// ---- the banks ----------------------------------------------------------------

std::string hex4(unsigned v) {
    char s[8];
    std::snprintf(s, sizeof s, "%04X", v & 0xFFFF);
    return s;
}

class Image {
public:
    Image(ByteSpan general, const std::array<ByteSpan, kBankCount>& banks) {
        if (getBE16(&general[kUsedLengthOffset]) == 0) throw messageError(kMsgAllPagesEmpty);
        for (int b = 0; b < kBankCount; ++b) {
            const std::size_t used = getBE16(&general[kUsedLengthOffset + 2 * b]);
            if (used > kBankSize) bankError(b, "is given a used length of " + std::to_string(used) + " bytes");
            if (banks[std::size_t(b)].size() < used)
                bankError(b, "holds " + std::to_string(banks[std::size_t(b)].size()) + " bytes of its " +
                                 std::to_string(used));
            bytes_[std::size_t(b)] = banks[std::size_t(b)].first(used);
            const std::uint16_t crc = getLE16(&general[kBankCrcOffset + 2 * b]);
            if (crc != (used ? crc16Modbus(bytes_[std::size_t(b)]) : 0)) bankError(b, "does not match its checksum");
        }
        if (bytes_[0].size() < kBank0FixedSize) bankError(0, "is shorter than its button tables");
        for (int f = 0; f < kFrameCount; ++f) {
            const std::uint8_t* e = &bytes_[0][std::size_t(4 * f)];
            if (e[0] != f + 1 || e[1] != 0 || getBE16(e + 2) != kBankAddressBase + kButtonTableOffset + kFrameTableStride * f)
                bankError(0, "has a damaged frame table at frame " + std::to_string(f));
        }
    }

    ByteSpan bank(int b) const { return bytes_[std::size_t(b)]; }
    std::size_t itemStart(int b) const { return b == 0 ? kBank0FixedSize : 0; }
    bool inItems(int b, std::size_t offset) const { return offset >= itemStart(b) && offset < bank(b).size(); }

    // Banks an address with this code may point into.
    static std::vector<int> banksOf(std::uint8_t code) {
        if (code == 1) return {1};
        if (code == 2) return {2};
        if (code == 0) return {0, 3, 4, 5};
        return {};
    }

    const std::optional<IrItem>& irAt(int b, std::size_t offset) {
        auto key = std::make_pair(b, offset);
        auto it = ir_.find(key);
        if (it == ir_.end()) it = ir_.emplace(key, readIrCode(bank(b), offset)).first;
        return it->second;
    }

    // Banks that hold a valid IR code at the reference; throws when the
    // reference points into the items but no bank holds a code there.
    std::vector<int> irBanks(const CodeRef& ref) {
        std::vector<int> out;
        bool inside = false;
        const std::size_t offset = ref.address - kBankAddressBase;
        for (int b : banksOf(ref.bankCode)) {
            if (!inItems(b, offset)) continue;
            inside = true;
            if (irAt(b, offset)) out.push_back(b);
        }
        if (inside && out.empty())
            throw messageError(kMsgRebuildIrCode, {ref.bankCode, ref.address},
                               "is not an IR code or RS-232 string in the device's form");
        return out;
    }

    const std::optional<DecodedMacro>& macroAt(int b, std::size_t offset) {
        auto key = std::make_pair(b, offset);
        auto it = macros_.find(key);
        if (it != macros_.end()) return it->second;
        std::optional<DecodedMacro> out;
        const ByteSpan bytes = bank(b);
        const std::size_t length = blockLength(bytes[offset]);
        if (length <= bytes.size() - offset) {
            const detail::IsCode isCode = [this](const CodeRef& ref) { return !irBanks(ref).empty(); };
            // A block tried in the wrong one of the banks that share a bank
            // code may name damaged codes; that rules the bank out, and the
            // error is kept in case no bank holds the macro.
            try {
                out = detail::decompileBlock(bytes.subspan(offset, length), isCode);
            } catch (const MessageError& e) {
                if (!lastCodeError_) lastCodeError_ = e;
            }
        }
        return macros_.emplace(key, std::move(out)).first->second;
    }

    // The first damaged code met while reading a macro, taken once.
    std::optional<MessageError> takeCodeError() { return std::exchange(lastCodeError_, std::nullopt); }

private:
    std::array<ByteSpan, kBankCount> bytes_;
    std::map<std::pair<int, std::size_t>, std::optional<IrItem>> ir_;
    std::map<std::pair<int, std::size_t>, std::optional<DecodedMacro>> macros_;
    std::optional<MessageError> lastCodeError_;
};

// ---- placement replay -----------------------------------------------------------

// Replays first-fit placement over the items in table order. A reference
// (bank code and address) is met again and again; with bank code 0 it may
// name items of different banks at the same offset, which the references
// cannot tell apart. Each time, it is a new item when the placement puts
// one there at this turn, else an item already placed with it.
class Replay {
public:
    explicit Replay(const std::array<std::uint32_t, kBankCount>& used) : used_(used) {}

    // The item the reference names: an index into `items()`. `candidates`
    // are the banks holding a valid item at the offset, `lengthOf` gives the
    // item's length in a bank.
    template <typename LengthOf>
    std::size_t take(const CodeRef& ref, const std::vector<int>& candidates, LengthOf lengthOf) {
        const std::size_t offset = ref.address - kBankAddressBase;
        auto placed = [&](int b) {
            return std::find(items_.begin(), items_.end(), std::make_pair(b, offset)) != items_.end();
        };
        if (ok_) {
            for (int b : candidates) {
                if (used_[std::size_t(b)] != offset || placed(b)) continue;
                const std::size_t length = lengthOf(b);
                if (firstFit(length) != b) continue;
                used_[std::size_t(b)] += std::uint32_t(length);
                return add(b, offset);
            }
        }
        for (int b : candidates)
            for (std::size_t i = 0; i < items_.size(); ++i)
                if (items_[i] == std::make_pair(b, offset)) return i;
        // Not where the placement puts anything: the image was laid out in
        // another order. The lowest bank holding an item there is taken.
        ok_ = false;
        return add(candidates.front(), offset);
    }

    bool ok() const { return ok_; }
    const std::array<std::uint32_t, kBankCount>& used() const { return used_; }
    // (bank, offset) of every item, in table order.
    const std::vector<std::pair<int, std::size_t>>& items() const { return items_; }

private:
    std::size_t add(int b, std::size_t offset) {
        items_.emplace_back(b, offset);
        return items_.size() - 1;
    }
    int firstFit(std::size_t length) const {
        for (int b = 0; b < kBankCount; ++b)
            if (used_[std::size_t(b)] + length < kBankSize) return b;
        return -1;
    }

    std::array<std::uint32_t, kBankCount> used_;
    std::vector<std::pair<int, std::size_t>> items_;
    bool ok_ = true;
};

// ---- the general data block --------------------------------------------------------

void readGeneralData(ByteSpan g, model::DeviceData& d) {
    if (!std::equal(std::begin(kGeneralHead), std::end(kGeneralHead), g.begin()))
        generalDataError("does not start with its fixed bytes");
    const std::uint8_t flags = g[5];
    d.flagA = flags & 0x01;
    d.paging = flags & 0x02;
    d.autoMute = flags & 0x40;
    d.tunerEurope = !(flags & 0x80);
    d.settingA = g[7];
    d.frontPanelIrZone = std::int8_t(g[8]);
    for (int z = 0; z < model::kZoneCount; ++z) {
        model::ZoneSettings& zs = d.zones[std::size_t(z)];
        zs.defaultVolume = g[9 + z];
        zs.bass = std::int8_t(g[15 + z]);
        zs.treble = std::int8_t(g[21 + z]);
        zs.balance = std::int8_t(g[27 + z]);
        zs.pagingVolume = g[33 + z];
        zs.maximumVolume = g[39 + z];
        zs.partyMode = (g[49] >> z) & 1;
        zs.paging = (g[50] >> z) & 1;
    }
    for (int s = 0; s < model::kSourceCount; ++s) d.sourceVolumeOffsets[std::size_t(s)] = std::int8_t(g[45 + s]);
    for (int p = 0; p < model::kPresetCount; ++p) {
        d.presetFrequencies[std::size_t(p)] = getBE16(&g[51 + 2 * p]);
        const std::size_t n = g[75 + 9 * p];
        if (n > kPresetNameField)
            generalDataError("gives tuner preset " + std::to_string(p + 1) + " a name of " + std::to_string(n) +
                             " characters");
        d.presetNames[std::size_t(p)].assign(reinterpret_cast<const char*>(&g[76 + 9 * p]), n);
    }
    for (int s = 0; s < model::kSourceCount; ++s) {
        ByteReader r(g.subspan(183 + 15 * std::size_t(s), kSourceNameField));
        d.sourceNames[std::size_t(s)] = r.fixedString(kSourceNameField);
    }
    d.unitId = g[244];
}

// ---- records -------------------------------------------------------------------------

struct Record {
    std::uint8_t code = 0;
    std::uint16_t address = 0;
    bool any() const { return address != 0; }
    bool operator==(const Record&) const = default;
};

Record readRecord(ByteSpan bank0, int frame, int record) {
    const std::uint8_t* r = &bank0[kButtonTableOffset + (std::size_t(kRecordsPerFrame) * frame + record) * 5];
    if (std::all_of(r, r + 5, [](std::uint8_t b) { return b == 0; })) return {};
    auto fail = [&](const std::string& what) {
        throw messageError(kMsgRebuildButton, {record, frame}, what);
    };
    if ((r[0] & 0x0F) || r[1] || r[2]) fail("holds bytes no button record has");
    const Record rec{std::uint8_t(r[0] >> 4), getBE16(r + 3)};
    if (rec.code > 2) fail("names bank code " + std::to_string(rec.code));
    if (rec.address < kBankAddressBase) fail("names address " + hex4(rec.address) + ", below the banks");
    return rec;
}

}  // namespace

RebuiltDesign rebuildFromBanks(ByteSpan generalData, const std::array<ByteSpan, 6>& banks, int deviceType) {
    if (generalData.size() < kGeneralDataSize)
        generalDataError("holds " + std::to_string(generalData.size()) + " of its " +
                         std::to_string(kGeneralDataSize) + " bytes");
    Image image(generalData, banks);
    RebuiltDesign out;
    out.device = model::newDevice(deviceType);
    model::DeviceData& device = out.device;
    readGeneralData(generalData, device);

    // The records in the order the image builder visits its slots: the
    // three button frames, then the extra commands of each zone.
    std::array<std::array<Record, kRecordsPerFrame>, kFrameCount> records{};
    for (int f = 0; f < kFrameCount; ++f)
        for (int r = 0; r < kRecordsPerFrame; ++r) records[std::size_t(f)][std::size_t(r)] = readRecord(image.bank(0), f, r);

    // The banks that may hold the macro of each reference.
    std::map<std::pair<int, int>, std::vector<int>> macroBanks;
    for (int f = 0; f < kFrameCount; ++f) {
        for (int r = 0; r < kRecordsPerFrame; ++r) {
            const Record& rec = records[std::size_t(f)][std::size_t(r)];
            if (!rec.any() || macroBanks.count({rec.code, rec.address})) continue;
            std::vector<int> candidates;
            const std::size_t offset = rec.address - kBankAddressBase;
            bool inside = false;
            for (int b : Image::banksOf(rec.code)) {
                if (!image.inItems(b, offset)) continue;
                inside = true;
                if (image.macroAt(b, offset)) candidates.push_back(b);
            }
            if (auto codeError = image.takeCodeError(); candidates.empty() && codeError) throw *codeError;
            if (candidates.empty())
                throw messageError(kMsgRebuildMacro, {rec.code, rec.address},
                                   inside ? "cannot be read back into macro steps"
                                          : "lies outside the items of its banks");
            macroBanks[{rec.code, rec.address}] = std::move(candidates);
        }
    }

    // Replay the placement. Every IR code of the image is used by some
    // macro, and the codes of a bank come before its macros, so the codes'
    // part of each bank is the run of codes from its start that the macros,
    // read in every bank they may sit in, refer to. The macros are replayed
    // from there in the order the records name them; then the codes, in the
    // order the macros so found use them, must fill exactly that run.
    std::set<std::pair<int, int>> usedCodes;
    for (const auto& [ref, candidates] : macroBanks)
        for (int b : candidates)
            for (const CodeRef& code : image.macroAt(b, std::size_t(ref.second) - kBankAddressBase)->codes)
                usedCodes.insert({code.bankCode, code.address});
    std::array<std::uint32_t, kBankCount> codesEnd{};
    for (int b = 0; b < kBankCount; ++b) {
        std::size_t p = image.itemStart(b);
        while (p < image.bank(b).size() && usedCodes.count({bankCode(b), int(kBankAddressBase + p)}) && image.irAt(b, p))
            p += image.irAt(b, p)->length;
        codesEnd[std::size_t(b)] = std::uint32_t(p);
    }

    Replay macroReplay(codesEnd);
    std::array<std::array<int, kRecordsPerFrame>, kFrameCount> recordItem{};
    for (int f = 0; f < kFrameCount; ++f) {
        for (int r = 0; r < kRecordsPerFrame; ++r) {
            const Record& rec = records[std::size_t(f)][std::size_t(r)];
            recordItem[std::size_t(f)][std::size_t(r)] = -1;
            if (!rec.any()) continue;
            const std::size_t offset = rec.address - kBankAddressBase;
            recordItem[std::size_t(f)][std::size_t(r)] =
                int(macroReplay.take(CodeRef{rec.code, rec.address}, macroBanks.at({rec.code, rec.address}),
                                     [&](int bank) { return blockLength(image.bank(bank)[offset]); }));
        }
    }

    Replay codeReplay({kBank0FixedSize, 0, 0, 0, 0, 0});
    std::vector<model::Macro> macros;
    macros.reserve(macroReplay.items().size());
    for (const auto& [bank, offset] : macroReplay.items()) {
        const DecodedMacro& m = *image.macroAt(bank, offset);
        if (m.asCommandBytes) ++out.macrosAsCommandBytes;
        model::Macro macro = m.macro;
        std::size_t next = 0;
        for (int i = 0; i < macro.count; ++i) {
            model::MacroStep& s = macro.steps[std::size_t(i)];
            if (s.kind != model::kStepLibrary) continue;
            const CodeRef& ref = m.codes[next++];
            const std::size_t at = ref.address - kBankAddressBase;
            const std::size_t item =
                codeReplay.take(ref, image.irBanks(ref), [&](int b) { return image.irAt(b, at)->length; });
            const auto& [codeBank, codeOffset] = codeReplay.items()[item];
            *s.code = image.irAt(codeBank, codeOffset)->code;
        }
        macros.push_back(std::move(macro));
    }
    out.placementReplayed = macroReplay.ok() && codeReplay.ok() && codeReplay.used() == codesEnd;
    out.macros = macros.size();
    out.irCodes = codeReplay.items().size();

    auto macroAt = [&](int frame, int record) -> std::unique_ptr<model::Macro> {
        const int item = recordItem[std::size_t(frame)][std::size_t(record)];
        if (item < 0) return nullptr;
        return std::make_unique<model::Macro>(macros[std::size_t(item)]);
    };

    // Global keys: the same macro on all seven pages in every button frame.
    std::vector<bool> global(std::size_t(model::kKeysPerPage), false);
    for (int k = 0; k < model::kKeysPerPage; ++k) {
        bool same = true, any = false;
        for (int f = 0; f < 3 && same; ++f) {
            const Record& first = records[std::size_t(f)][std::size_t(k)];
            any = any || first.any();
            for (int page = 1; page < model::kPageCount && same; ++page)
                same = records[std::size_t(f)][std::size_t(page * model::kKeysPerPage + k)] == first;
        }
        global[std::size_t(k)] = same && any;
    }
    if (std::find(global.begin(), global.end(), true) != global.end()) device.flagSet = global;

    for (int f = 0; f < 3; ++f) {
        model::CommandGroup& group = device.groups[std::size_t(f)];
        for (int r = 0; r < kRecordsPerFrame; ++r) {
            if (r >= model::kKeysPerPage && global[std::size_t(r % model::kKeysPerPage)]) continue;
            if (auto m = macroAt(f, r))
                group.find(model::kButtonGroupKey, std::uint32_t(r + 1))->macro = std::move(m);
        }
    }
    // Extra commands; records past the 200 commands of a zone get slots of
    // their own after the zone's last one, so they are visited in the same
    // order again.
    model::CommandGroup& extras = device.groups[3];
    std::deque<model::CommandSlot> slots;
    for (model::CommandSlot& slot : extras.slots) {
        const bool last = slot.groupKey < model::kZoneCount && slot.slotNumber == model::kExtraCommandsPerZone - 1;
        const std::uint32_t zone = slot.groupKey;
        if (!slot.isButton() && zone < model::kZoneCount)
            slot.macro = macroAt(int(zone) + 3, int(slot.slotNumber));
        slots.push_back(std::move(slot));
        if (!last) continue;
        for (int r = model::kExtraCommandsPerZone; r < kRecordsPerFrame; ++r) {
            auto m = macroAt(int(zone) + 3, r);
            if (!m) continue;
            model::CommandSlot extra(zone, std::uint32_t(r), model::kExtraCommandText);
            extra.macro = std::move(m);
            slots.push_back(std::move(extra));
        }
    }
    extras.slots = std::move(slots);
    return out;
}

}  // namespace kv::compiler
