// Designs rebuilt from the banks must compile back to the image they came
// from; damaged banks must give a clear error and nothing else.
#include "MacroGenerator.h"
#include "compiler/BankDecompiler.h"
#include "compiler/DeviceImage.h"
#include "compiler/Messages.h"
#include "compiler/Transfer.h"
#include "model/SampleDevices.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace kv::compiler::test {
namespace {

using model::DeviceData;

// Copies the six bank buffers of the transfer set into a fixed array of spans, the form
// rebuildFromBanks takes next to the general data.
std::array<ByteSpan, 6> spans(const TransferSet& t) {
    std::array<ByteSpan, 6> out;
    for (int b = 0; b < 6; ++b) out[std::size_t(b)] = t.banks[std::size_t(b)];
    return out;
}

// The used bytes of every bank without the archive, and general data
// bytes 0-244: what a rebuilt design must give again.
struct Runnable {
    // One vector per bank, holding only the bytes DeviceImage::usedBytes reports for that bank.
    std::array<Bytes, 6> banks;
    Bytes general;
    // Defaulted equality compares all six banks and the general bytes, member by member.
    bool operator==(const Runnable&) const = default;
};

// Builds the image of the design and copies each bank's used bytes, then the first 245 bytes of
// the general data; bytes from 245 on hold the bank lengths and checksums that refigure writes,
// and they are left out of the comparison.
Runnable runnable(const DeviceData& d) {
    const DeviceImage img = BuildImage(d);
    Runnable r;
    for (int b = 0; b < 6; ++b) {
        const ByteSpan used = img.usedBytes(b);
        r.banks[std::size_t(b)].assign(used.begin(), used.end());
    }
    const Bytes g = MakeGeneralData(d);
    // Takes begin() + 245, so MakeGeneralData must return at least 245 bytes.
    r.general.assign(g.begin(), g.begin() + 245);
    return r;
}

// Compiles the original and the rebuilt device afresh and compares them bank by bank, naming any
// bank that differs, then the general bytes; the rebuilt result must also report
// placementReplayed.
void expectSameImage(const DeviceData& original, const RebuiltDesign& back) {
    const Runnable a = runnable(original), b = runnable(back.device);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(a.banks[std::size_t(k)], b.banks[std::size_t(k)]) << "bank " << k;
    EXPECT_EQ(a.general, b.general);
    EXPECT_TRUE(back.placementReplayed);
}

// Expands the generator's macro tree for this seed into a flat list of steps; randomDesign calls
// it with a repeated seed to give two slots the same macro.
Steps randomMacro(std::uint32_t seed) {
    Generator gen(seed);
    Steps steps;
    flatten(gen.macro(), steps);
    return steps;
}

// Each of the 64 steps is a direct entry whose seven bytes, opcode byte included, are random, so
// the compiled block is 64 arbitrary instructions.
Steps randomCommandBytes(std::mt19937& rng) {
    Steps s;
    for (int k = 0; k < 64; ++k) {
        model::MacroStep st = step(model::kStepDirect);
        for (int j = 0; j < 7; ++j) st.data[std::size_t(j)] = std::uint8_t(rng());
        s.push_back(std::move(st));
    }
    return s;
}

// A design whose slots, settings and global keys are drawn from `seed`,
// filled with random macros until the compiled macros take about
// `macroBytes` (so that larger figures spill items into banks 1-5), and
// `noise` macros of random command bytes (which keep the archive from
// fitting).
DeviceData randomDesign(std::uint32_t seed, std::size_t macroBytes, int noise = 0) {
    // One generator drives every random choice below, so a seed always gives the same design; pick
    // includes both ends of its range.
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    DeviceData d = model::newDevice(model::kDeviceTypeMZA1);
    d.flagA = pick(0, 1);
    d.paging = pick(0, 1);
    d.autoMute = pick(0, 1);
    d.tunerEurope = pick(0, 1);
    d.settingA = pick(0, 255);
    d.unitId = pick(0, 255);
    d.frontPanelIrZone = pick(-1, 5);
    for (auto& z : d.zones) {
        z = {pick(0, 80), pick(0, 80), pick(0, 80), pick(-12, 12), pick(-12, 12), pick(-10, 10), pick(0, 1), pick(0, 1)};
    }
    for (auto& o : d.sourceVolumeOffsets) o = pick(-10, 10);
    for (int p = 0; p < model::kPresetCount; ++p) {
        // Half the presets get bit 15 set over a value in 8750-10800, the other half a value in
        // 522-1700 with bit 15 clear.
        d.presetFrequencies[std::size_t(p)] = std::uint16_t(pick(0, 1) ? 0x8000 | pick(8750, 10800) : pick(522, 1700));
        // A preset name is 0 to 8 copies of one letter, 'A' for preset 0, 'B' for preset 1 and so
        // on.
        d.presetNames[std::size_t(p)] = std::string(std::size_t(pick(0, 8)), char('A' + p));
    }
    for (int s = 0; s < model::kSourceCount; ++s) d.sourceNames[std::size_t(s)] = std::string(std::size_t(pick(0, 14)), char('a' + s));

    // A few keys global; their first-page macro is shared by every page.
    for (int k = 0; k < 3; ++k) {
        // flagSet is sized to 76 entries only on the first pass; picks can repeat, so one to three
        // keys end up global.
        if (d.flagSet.empty()) d.flagSet.assign(76, false);
        d.flagSet[std::size_t(pick(0, 75))] = true;
    }

    std::size_t bytes = 0;
    std::uint32_t macroSeed = seed * 7919;
    // Candidates are every slot of groups 0-2 and the non-button slots of group 3, kept as
    // pointers into d together with their group index.
    std::vector<std::pair<std::size_t, model::CommandSlot*>> slots;
    for (std::size_t g = 0; g < 4; ++g)
        for (auto& s : d.groups[g].slots)
            if (g < 3 || !s.isButton()) slots.push_back({g, &s});
    // Shuffling with rng spreads the macros over random slots while the design stays reproducible
    // for a seed.
    std::shuffle(slots.begin(), slots.end(), rng);
    std::size_t next = 0;
    // The macro that crosses macroBytes is still kept, so the total can overshoot by one block;
    // macroBytes 0 assigns no macro at all.
    while (bytes < macroBytes && next < slots.size()) {
        model::CommandSlot& slot = *slots[next++].second;
        Steps steps = randomMacro(++macroSeed);
        // A shared macro now and then, and an empty one.
        if (pick(0, 9) == 0) steps = randomMacro(macroSeed / 2);
        // About one slot in 50 gets a macro with no steps.
        if (pick(0, 49) == 0) steps.clear();
        const model::Macro m = macroOf(steps);
        // A fresh resolver per macro, used only to measure the compiled size.
        NumberingResolver r;
        bytes += CompileMacro(m, r).size();
        slot.macro = std::make_unique<model::Macro>(m);
    }
    // Noise macros take the slots after those filled above, as long as any remain.
    for (int n = 0; n < noise && next < slots.size(); ++n)
        slots[next++].second->macro = std::make_unique<model::Macro>(macroOf(randomCommandBytes(rng)));
    return d;
}

// Expects the rebuild to throw a MessageError and returns it; when the rebuild succeeds it records
// a failure and returns an error of message 0.
MessageError rebuildError(const TransferSet& t) {
    try {
        rebuildFromBanks(t.generalData, spans(t), model::kDeviceTypeMZA1);
    } catch (const MessageError& e) {
        return e;
    }
    ADD_FAILURE() << "rebuilt a damaged transfer set";
    return MessageError(compilerMessages(), Message(0));
}

TEST(BankDecompiler, RandomDesignsCompileBackToTheirImage) {
    // Small designs, designs filling bank 0 and spilling into banks 1 and 2,
    // and designs whose items reach banks 3 and 4, where bank code 0 is
    // shared with bank 0.
    const std::size_t sizes[] = {0, 3000, 60000, 140000};
    // Set once any seed and size puts bytes into bank 3, proving the sizes reach the upper banks.
    bool spilledPastBank2 = false;
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        for (std::size_t size : sizes) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(size) + " bytes");
            const DeviceData d = randomDesign(seed, size);
            TransferSet t;
            // A design too large for the six banks is skipped, since the random sizes can
            // overshoot what fits.
            try {
                t = PrepareTransfer(d, "Random");
            } catch (const BanksFullError&) {
                continue;
            }
            const RebuiltDesign back = rebuildFromBanks(t.generalData, spans(t), model::kDeviceTypeMZA1);
            expectSameImage(d, back);
            // Every macro must come back as editor steps; none may fall back to raw command bytes.
            EXPECT_EQ(back.macrosAsCommandBytes, 0u);
            spilledPastBank2 = spilledPastBank2 || !t.banks[3].empty();
            // Stops at the first failing seed and size so that the output shows one case.
            if (HasFailure()) return;
        }
    }
    EXPECT_TRUE(spilledPastBank2) << "no design reached bank 3";
}

TEST(BankDecompiler, SampleDesignsAndADroppedArchive) {
    // The sample designs fill more than six banks; the first two pages of
    // their "Press" group and the extra commands of zone 1 (NEC-like codes,
    // RS-232 strings, every editor step) fit.
    for (std::uint32_t seed : {1u, 2u}) {
        DeviceData d = model::fullyProgrammedMza1(seed);
        // In group 0 the macros of slots above 152 go; in groups 1 and 2 every macro goes; in
        // group 3 only non-button slots with groupKey 0 keep theirs.
        for (std::size_t g = 0; g < 4; ++g)
            for (auto& slot : d.groups[g].slots)
                if (g == 0 ? slot.slotNumber > 152 : g < 3 || slot.isButton() || slot.groupKey > 0) slot.macro.reset();
        const TransferSet t = PrepareTransfer(d, "Sample");
        expectSameImage(d, rebuildFromBanks(t.generalData, spans(t), model::kDeviceTypeMZA1));
    }
    // About 40000 bytes of macros plus 250 noise macros of random command bytes.
    const DeviceData big = randomDesign(5, 40000, 250);
    const TransferSet t = PrepareTransfer(big, "Too big");
    // With the archive dropped, the rebuild has only the banks and the general data to work from.
    ASSERT_FALSE(t.archiveStored);
    expectSameImage(big, rebuildFromBanks(t.generalData, spans(t), model::kDeviceTypeMZA1));
}

TEST(BankDecompiler, EditorMacrosComeBackAsTheirStepsWithUnknownTitles) {
    DeviceData d = model::newDevice(model::kDeviceTypeMZA1);
    // A status test on 10 whose then part holds an IR code and a delay and whose else part is a
    // counted repeat of 4 around a toggle and an internal command, then a repeat until released,
    // another IR code and a stop.
    const Steps steps = join({statusTest(10, join({one(ir(1, 1, 3)), one(step(model::kStepDelay, {2, 5}))}),
                                         repeat(3, 4, join({toggle(2, 3), one(step(model::kStepInternal, {7, 255, 254, 2}))}))),
                              repeat(1, 0, one(ir(4, 2, 15, true))), one(ir(5)), one(step(model::kStepStop))});
    d.groups[1].find(254, 80)->macro = std::make_unique<model::Macro>(macroOf(steps));
    d.groups[3].find(2, 17)->macro = std::make_unique<model::Macro>(macroOf(one(ir(6))));
    const TransferSet t = PrepareTransfer(d, "Editor");
    const RebuiltDesign back = rebuildFromBanks(t.generalData, spans(t), model::kDeviceTypeMZA1);
    expectSameImage(d, back);
    // Two macros: the long one in group 1 and the one-step macro in group 3.
    EXPECT_EQ(back.macros, 2u);
    // Six distinct IR codes: five in the long macro and the one in group 3.
    EXPECT_EQ(back.irCodes, 6u);

    const model::CommandSlot* slot = back.device.groups[1].find(254, 80);
    ASSERT_TRUE(slot && slot->macro);
    const model::Macro& m = *slot->macro;
    // Same step count and same order, so nested blocks come back with the same extents.
    ASSERT_EQ(m.count, int(steps.size()));
    for (int i = 0; i < m.count; ++i) {
        const model::MacroStep& want = steps[std::size_t(i)];
        const model::MacroStep& got = m.steps[std::size_t(i)];
        EXPECT_EQ(got.kind, want.kind) << "step " << i;
        EXPECT_EQ(got.data, want.data) << "step " << i;
        // IR steps keep their code bytes but come back with kUnknownTitle as function and
        // manufacturer.
        if (want.code) {
            ASSERT_TRUE(got.code);
            EXPECT_EQ(got.code->function, kUnknownTitle);
            EXPECT_EQ(got.code->manufacturer, kUnknownTitle);
            EXPECT_EQ(got.code->code, want.code->code);
        }
    }
    ASSERT_TRUE(back.device.groups[3].find(2, 17)->macro);
    // The same slot in group 0 must stay empty: the macro comes back only in the group it was
    // placed in.
    EXPECT_FALSE(back.device.groups[0].find(254, 80)->macro);
}

// Puts the bank figures of the general data block right after a change, so
// that a damage reaches the reader behind the checksums.
void refigure(TransferSet& t) {
    // Bank b's length goes big-endian to general bytes 245 + 2b and its CRC-16/Modbus
    // little-endian to 273 + 2b, 0 for an empty bank; bank 2, for example, uses bytes 249-250 and
    // 277-278.
    for (int b = 0; b < 6; ++b) {
        const Bytes& bank = t.banks[std::size_t(b)];
        putBE16(&t.generalData[245 + 2 * b], std::uint16_t(bank.size()));
        putLE16(&t.generalData[273 + 2 * b], bank.empty() ? 0 : crc16Modbus(bank));
    }
}

TEST(BankDecompiler, DamagedBanksGiveAClearError) {
    DeviceData d = model::newDevice(model::kDeviceTypeMZA1);
    // One macro of two IR codes in group 0 gives a small bank 0 with a known layout.
    d.groups[0].find(254, 1)->macro = std::make_unique<model::Macro>(macroOf(join({one(ir(1)), one(ir(2))})));
    const TransferSet good = PrepareTransfer(d, "Small");
    const std::size_t record0 = 36;
    // Bytes 3-4 of the record hold a big-endian address with 0x8000 added; subtracting it gives
    // the macro's offset in bank 0, whose first byte the macro count case overwrites.
    const std::size_t macroAt = getBE16(&good.banks[0][record0 + 3]) - 0x8000;
    const std::size_t codeAt = 23976;  // the first IR code

    // Each case damages a copy of the good set and names the message id the rebuild must throw.
    struct Case {
        const char* what;
        std::function<void(TransferSet&)> damage;
        int message;
    };
    // Cases that call refigure get past the length and checksum checks and reach the record, macro
    // and IR code readers; the others must be stopped by the general data reader or by those
    // checks.
    const Case cases[] = {
        {"short general data", [](TransferSet& t) { t.generalData.resize(200); }, kMsgRebuildGeneralData},
        {"general data head", [](TransferSet& t) { t.generalData[4] = 8; }, kMsgRebuildGeneralData},
        {"preset name length", [](TransferSet& t) { t.generalData[75] = 9; }, kMsgRebuildGeneralData},
        {"empty bank 0", [](TransferSet& t) { t.banks[0].clear(); refigure(t); }, kMsgAllPagesEmpty},
        {"bank shorter than said", [](TransferSet& t) { t.banks[0].resize(30000); }, kMsgRebuildBank},
        {"used length past the bank", [](TransferSet& t) { putBE16(&t.generalData[247], 40000); }, kMsgRebuildBank},
        {"checksum", [](TransferSet& t) { t.banks[0][100] ^= 1; }, kMsgRebuildBank},
        {"bank 0 shorter than its tables", [](TransferSet& t) { t.banks[0].resize(20000); refigure(t); }, kMsgRebuildBank},
        {"frame table", [](TransferSet& t) { t.banks[0][6] = 9; refigure(t); }, kMsgRebuildBank},
        {"record bank code", [=](TransferSet& t) { t.banks[0][record0] = 0x30; refigure(t); }, kMsgRebuildButton},
        {"record stray bytes", [=](TransferSet& t) { t.banks[0][record0 + 1] = 1; refigure(t); }, kMsgRebuildButton},
        {"record below the banks", [=](TransferSet& t) { putBE16(&t.banks[0][record0 + 3], 0x1000); refigure(t); }, kMsgRebuildButton},
        {"record past the items", [=](TransferSet& t) { putBE16(&t.banks[0][record0 + 3], 0xFFF0); refigure(t); }, kMsgRebuildMacro},
        {"record into bank 1, empty", [=](TransferSet& t) { t.banks[0][record0] = 0x10; refigure(t); }, kMsgRebuildMacro},
        {"macro count past the bank", [=](TransferSet& t) { t.banks[0][macroAt] = 255; refigure(t); }, kMsgRebuildMacro},
        {"IR code header", [=](TransferSet& t) { t.banks[0][codeAt + 2] = 200; refigure(t); }, kMsgRebuildIrCode},
        {"IR code class byte", [=](TransferSet& t) { t.banks[0][codeAt + 9] = 7; refigure(t); }, kMsgRebuildIrCode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from an unchanged copy of good.
        TransferSet t = good;
        c.damage(t);
        EXPECT_EQ(rebuildError(t).id(), c.message) << rebuildError(t).what();
    }

    // Random damage behind the checksums: a design or a MessageError, never
    // a crash or another exception.
    std::mt19937 rng(11);
    // 400 rounds of one to eight byte overwrites: one in three lands in the first ten bytes of the
    // record, the rest anywhere from the first IR code to the bank's end.
    for (int n = 0; n < 400; ++n) {
        TransferSet t = good;
        const int flips = 1 + int(rng() % 8);
        for (int k = 0; k < flips; ++k) {
            Bytes& bank = t.banks[0];
            const std::size_t at = rng() % 3 == 0 ? record0 + rng() % 10 : 23976 + rng() % (bank.size() - 23976);
            bank[at] = std::uint8_t(rng());
        }
        // Refiguring keeps lengths and checksums matching, so the damage reaches the readers.
        refigure(t);
        // A successful rebuild is allowed too; any other exception leaves the test and fails it.
        try {
            rebuildFromBanks(t.generalData, spans(t), model::kDeviceTypeMZA1);
        } catch (const MessageError&) {
        }
    }
}


}  // namespace
}  // namespace kv::compiler::test
