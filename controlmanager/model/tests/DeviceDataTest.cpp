/*
 * Checks the in-memory device model: the defaults DeviceData::create and newDevice give each
 * device type, how command groups are filled with button and extra-command slots, deep copying of
 * macros and their code objects, macro step limits, CodeBytes storage measured against
 * std::vector, and the formatting and parsing of tuner preset words. Each test builds its values
 * directly and compares fields one by one, so a changed default or layout fails on the field that
 * moved.
 */
#include "model/DeviceData.h"
#include "model/Tuner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace kv::model {
namespace {

// create fills only device-level fields and leaves groups empty, unlike newDevice in the next
// tests; the two types share every default except the model name and the first four source names.
TEST(DeviceData, NewDevicesCarryTheirTypeDefaults) {
    struct Case {
        int type;
        const char* model;
        std::array<const char*, 4> sources;
    } cases[] = {
        {kDeviceTypeMZA1, "MZA1", {"TUNER", "<blank>", "<blank>", "<blank>"}},
        {kDeviceTypeK2210, "K2210", {"TUNER", "DVD/CD", "SAT", "TV/VCR"}},
    };
    for (const auto& c : cases) {
        // Failures inside the loop are labelled with the device type number, since both cases run
        // the same checks.
        SCOPED_TRACE(c.type);
        DeviceData d = DeviceData::create(c.type);
        EXPECT_EQ(d.deviceType, c.type);
        EXPECT_EQ(d.modelName, c.model);
        EXPECT_EQ(d.formatLevel, 4);
        EXPECT_EQ(d.settingA, 10);
        EXPECT_EQ(d.unitId, 0);
        EXPECT_FALSE(d.flagA);
        EXPECT_FALSE(d.tunerEurope);
        EXPECT_FALSE(d.autoMute);
        EXPECT_EQ(d.frontPanelIrZone, 0);
        EXPECT_TRUE(d.paging);
        EXPECT_TRUE(d.directoryText.empty());
        EXPECT_TRUE(d.flagSet.empty());
        EXPECT_TRUE(d.groups.empty());
        for (int z = 0; z < kZoneCount; ++z) {
            EXPECT_EQ(d.zoneNames[z], "Zone " + std::to_string(z + 1));
            // Every one of the kZoneCount zones must equal this same record; ZoneSettings is
            // compared whole, so any new field needs a default here too.
            EXPECT_EQ(d.zones[z], (ZoneSettings{20, 20, 60, 0, 0, 0, 1, 1}));
        }
        // Only the first four source names come from the type; index 4 is empty, and setSourceName
        // below shows the table holds six entries.
        for (int s = 0; s < 4; ++s) EXPECT_EQ(d.sourceNames[s], c.sources[s]);
        EXPECT_EQ(d.sourceNames[4], "");
        EXPECT_EQ(d.sourceVolumeOffsets, (std::array<std::int32_t, 4>{}));
        for (int p = 0; p < kPresetCount; ++p) {
            EXPECT_EQ(d.presetFrequencies[p], 0);
            EXPECT_EQ(d.presetNames[p], "");
        }
        // A GUID of version 4 is made for each device.
        EXPECT_EQ(d.identity[7] & 0xF0, 0x40);
        // A second create for the same type must give another identity, so the identity is made on
        // each call, not fixed per type.
        EXPECT_NE(d.identity, DeviceData::create(c.type).identity);
    }
}

TEST(DeviceData, ModelNamesOfDeviceTypes) {
    EXPECT_EQ(modelName(19), "MZA1");
    EXPECT_EQ(modelName(20), "K2210");
    // Only 19 and 20 have names; zero and values on either side of them map to "(unknown)".
    for (int t : {0, 11, 15, 21, 22}) EXPECT_EQ(modelName(t), "(unknown)");
}

// newDevice adds four named groups. In each, the first 532 slots are button slots with groupKey
// 254 numbered 1 to 532 in order; Extra Commands then adds 1200 more, six keys of 200 numbers
// each.
TEST(DeviceData, NewDeviceDocumentHasFourGroupsWithTheirSlots) {
    for (int type : {kDeviceTypeMZA1, kDeviceTypeK2210}) {
        DeviceData d = newDevice(type);
        ASSERT_EQ(d.groups.size(), 4u);
        const char* names[] = {"Press", "Press and Hold", "Double Press", "Extra Commands"};
        for (int i = 0; i < 4; ++i) {
            const CommandGroup& g = d.groups[i];
            EXPECT_EQ(g.name, names[i]);
            ASSERT_EQ(g.slots.size(), i == 3 ? 532u + 1200u : 532u);
            for (std::uint32_t k = 1; k <= 532; ++k) {
                const CommandSlot& s = g.slots[k - 1];
                ASSERT_EQ(s.groupKey, 254u);
                ASSERT_EQ(s.slotNumber, k);
                ASSERT_TRUE(s.text.empty());
                ASSERT_FALSE(s.macro);
            }
        }
        const CommandGroup& extra = d.groups[3];
        for (std::size_t i = 0; i < 1200; ++i) {
            const CommandSlot& s = extra.slots[532 + i];
            // Index i gives key i / 200 and number i % 200; for example i = 1199 gives key 5,
            // number 199, the group's last slot, which find(5, 199) returns below.
            ASSERT_EQ(s.groupKey, i / 200);
            ASSERT_EQ(s.slotNumber, i % 200);
            ASSERT_EQ(s.text, "untitled");
            ASSERT_FALSE(s.macro);
        }
        EXPECT_EQ(extra.find(5, 199), &extra.slots.back());
        // Key 6 lies past the six extra-command keys, so find gives nullptr rather than a slot.
        EXPECT_EQ(extra.find(6, 0), nullptr);
    }
}

// addMissingButtonSlots keeps existing slots where they are and appends only the absent button
// numbers in ascending order. The slot (3, 7) has another key, so it does not count as button 7;
// only 1 and 300 are present, leaving 532 - 2 = 530 to add.
TEST(DeviceData, MissingButtonSlotsAreAppendedInOrder) {
    CommandGroup g("Press");
    g.slots.emplace_back(254, 300, "kept");
    g.slots.emplace_back(3, 7);
    g.slots.emplace_back(254, 1);
    g.addMissingButtonSlots();
    ASSERT_EQ(g.slots.size(), 3u + 530u);
    EXPECT_EQ(g.slots[0].text, "kept");
    EXPECT_EQ(g.slots[1].groupKey, 3u);
    // Appended: 2..299 then 301..532.
    EXPECT_EQ(g.slots[3].slotNumber, 2u);
    EXPECT_EQ(g.slots[3 + 297].slotNumber, 299u);
    EXPECT_EQ(g.slots[3 + 298].slotNumber, 301u);
    EXPECT_EQ(g.slots.back().slotNumber, 532u);
}

// Copying a DeviceData must clone each macro and each step's code object. Changing a's code after
// the copy must leave b untouched and make the two unequal, which also shows operator== compares
// through the pointers.
TEST(DeviceData, CopiesAreDeep) {
    DeviceData a = newDevice(kDeviceTypeMZA1);
    CommandSlot& s = a.groups[0].slots[0];
    s.macro = std::make_unique<Macro>();
    MacroStep step(kStepLibrary, {0, 0, 0, 0, 1, 2, 3});
    step.code = std::make_unique<CodeObject>();
    step.code->function = "Power";
    ASSERT_TRUE(s.macro->append(std::move(step)));

    DeviceData b = a;
    EXPECT_EQ(a, b);
    const CommandSlot& t = b.groups[0].slots[0];
    ASSERT_TRUE(t.macro);
    EXPECT_NE(t.macro.get(), s.macro.get());
    EXPECT_NE(t.macro->steps[0].code.get(), s.macro->steps[0].code.get());
    s.macro->steps[0].code->function = "Mute";
    EXPECT_EQ(t.macro->steps[0].code->function, "Power");
    EXPECT_NE(a, b);
}

// A button slot (key 254) allows 64 steps and an extra command (keys 0 to 5) allows 20. Once count
// reaches the limit, both append and insert refuse and leave count as it was.
TEST(DeviceData, MacroLimitsDependOnTheSlot) {
    EXPECT_EQ(CommandSlot(254, 1).macroLimit(), 64);
    EXPECT_EQ(CommandSlot(0, 0).macroLimit(), 20);
    EXPECT_EQ(CommandSlot(5, 199).macroLimit(), 20);

    for (int limit : {20, 64}) {
        Macro m;
        for (int i = 0; i < limit; ++i) ASSERT_TRUE(m.append(MacroStep(kStepDelay, {0, std::uint8_t(i)}), limit));
        EXPECT_FALSE(m.append(MacroStep(kStepStop, {}), limit));
        EXPECT_FALSE(m.insert(0, MacroStep(kStepStop, {}), limit));
        EXPECT_EQ(m.count, limit);
    }
    // A limit above the capacity is held to the 64 entries of a macro.
    Macro m;
    for (int i = 0; i < kMacroCapacity; ++i) ASSERT_TRUE(m.append(MacroStep(), 200));
    // The append past kMacroCapacity fails even though the limit of 200 would allow it.
    EXPECT_FALSE(m.append(MacroStep(), 200));
}

// Appending 1, 2, 3 and inserting Stop at 1 gives [1, Stop, 2, 3]; removing index 0 leaves [Stop,
// 2, 3].
TEST(DeviceData, MacroInsertAndRemoveKeepOrder) {
    Macro m;
    for (std::uint8_t i : {1, 2, 3}) m.append(MacroStep(kStepDelay, {i}));
    ASSERT_TRUE(m.insert(1, MacroStep(kStepStop, {})));
    ASSERT_TRUE(m.remove(0));
    ASSERT_EQ(m.count, 3);
    EXPECT_EQ(m.steps[0].kind, kStepStop);
    EXPECT_EQ(m.steps[1].data[0], 2);
    EXPECT_EQ(m.steps[2].data[0], 3);
    EXPECT_EQ(m.steps[3], MacroStep());  // the freed entry is reset
    // Index 3 equals count here, so there is nothing to remove; insert at 5 lies past the end and
    // is refused.
    EXPECT_FALSE(m.remove(3));
    EXPECT_FALSE(m.insert(5, MacroStep()));
}

// The table has six entries, 0 to 5; indices 6 and -1 are dropped without throwing.
TEST(DeviceData, SetSourceNameIgnoresIndicesOutsideItsSlots) {
    DeviceData d = DeviceData::create(kDeviceTypeMZA1);
    d.setSourceName(1, "DVD");
    d.setSourceName(5, "spare");
    d.setSourceName(6, "x");
    d.setSourceName(-1, "x");
    EXPECT_EQ(d.sourceNames[1], "DVD");
    EXPECT_EQ(d.sourceNames[5], "spare");
}

// Code bytes live inside their code object up to kInline bytes and on the
// heap beyond; every edit must give what a vector gives, across that line.
TEST(CodeBytes, EditsAcrossTheInlineLimitMatchAVector) {
    constexpr std::size_t kAt = CodeBytes::kInline;
    // run gives a byte pattern of i * 7 + 1, so inserted bytes can be told apart from fill bytes
    // and from earlier contents.
    auto run = [](std::size_t length) {
        std::vector<std::uint8_t> v;
        for (std::size_t i = 0; i < length; ++i) v.push_back(std::uint8_t(i * 7 + 1));
        return v;
    };
    const struct {
        const char* what;
        std::function<void(CodeBytes&, std::vector<std::uint8_t>&)> edit;
    } cases[] = {
        {"push_back past the limit",
         [](auto& c, auto& v) {
             // Each push crosses the inline limit by ten bytes, whatever length the case starts
             // from.
             for (std::size_t i = 0; i < kAt + 10; ++i) {
                 c.push_back(std::uint8_t(i));
                 v.push_back(std::uint8_t(i));
             }
         }},
        {"insert in the middle past the limit",
         [&](auto& c, auto& v) {
             const auto more = run(kAt);
             // The position is clamped to the current size, so an empty start inserts at begin.
             const auto at = std::ptrdiff_t(std::min<std::size_t>(3, v.size()));
             c.insert(c.begin() + at, more.begin(), more.end());
             v.insert(v.begin() + at, more.begin(), more.end());
         }},
        {"assign long, then short",
         [&](auto& c, auto& v) {
             const auto longer = run(3 * kAt), shorter = run(5);
             c.assign(longer.data(), longer.data() + longer.size());
             v.assign(longer.begin(), longer.end());
             // Checking after the long assign shows the heap form is right before the short assign
             // brings the bytes back under the limit.
             EXPECT_EQ(c, v);
             c.assign(shorter.data(), shorter.data() + shorter.size());
             v.assign(shorter.begin(), shorter.end());
         }},
        {"resize up and erase",
         [](auto& c, auto& v) {
             // With a start of 2 * kAt this resize shrinks, and with shorter starts it grows, so
             // both directions cross the limit.
             c.resize(kAt + 1, 0xEE);
             v.resize(kAt + 1, 0xEE);
             c.erase(c.begin() + 1, c.begin() + 4);
             v.erase(v.begin() + 1, v.begin() + 4);
         }},
        {"insert counts and single bytes",
         [](auto& c, auto& v) {
             // Inserts a run of kAt copies at the front, then a single byte at end through the
             // one-value overload.
             c.insert(c.begin(), kAt, std::uint8_t(9));
             v.insert(v.begin(), kAt, std::uint8_t(9));
             c.insert(c.end(), std::uint8_t(1));
             v.insert(v.end(), std::uint8_t(1));
         }},
    };
    // Starting lengths are empty, small, one under, exactly at and well over the inline limit, so
    // each edit runs from both storage forms and across the line between them.
    for (std::size_t start : {std::size_t(0), std::size_t(8), kAt - 1, kAt, 2 * kAt}) {
        for (const auto& k : cases) {
            SCOPED_TRACE(std::string(k.what) + ", from " + std::to_string(start));
            const auto initial = run(start);
            CodeBytes c(initial);
            std::vector<std::uint8_t> v = initial;
            k.edit(c, v);
            EXPECT_EQ(c, v);
            // toVector must give the same bytes that operator== against a vector accepts.
            EXPECT_EQ(c.toVector(), v);
            // Copies and moves hold the same bytes, apart from their source.
            CodeBytes copy = c;
            CodeBytes moved = std::move(copy);
            EXPECT_EQ(moved, v);
            CodeBytes assigned;
            assigned = moved;
            // Clearing moved afterwards must leave assigned unchanged, so assignment holds its own
            // bytes rather than sharing storage.
            moved.clear();
            EXPECT_EQ(assigned, v);
            EXPECT_TRUE(moved.empty());
        }
    }
}

// A word of 0 reads "Not Set" even when a name is given. An FM value is in hundredths of a
// megahertz, as 10110 gives "101.10 MHz FM", an AM value is in kHz, and a name is put in front
// with " / ". presetValue and presetIsFm read the two parts back out of a word.
TEST(Tuner, PresetWordsFormatAsTheReportShowsThem) {
    EXPECT_EQ(formatPreset(0), "Not Set");
    EXPECT_EQ(formatPreset(0, "Name"), "Not Set");
    EXPECT_EQ(formatPreset(fmPresetWord(10110)), "101.10 MHz FM");
    EXPECT_EQ(formatPreset(fmPresetWord(8810), "Jazz"), "Jazz / 88.10 MHz FM");
    EXPECT_EQ(formatPreset(amPresetWord(1010)), "1010 KHz AM");
    EXPECT_EQ(formatPreset(amPresetWord(530), "News"), "News / 530 KHz AM");
    EXPECT_EQ(presetValue(fmPresetWord(10110)), 10110);
    EXPECT_TRUE(presetIsFm(fmPresetWord(10110)));
    EXPECT_FALSE(presetIsFm(amPresetWord(1010)));
}

// parsePresetEntry(text, preset number, europe) returns a word, or 0 with a message id. Empty or
// blank text gives 0 with no message, which clears a preset. 535 is refused between accepted North
// American values, and 530 is refused for Europe though 522 and 531 pass, so AM values are checked
// against a step as well as the band ends.
TEST(Tuner, PresetEntriesAreCheckedAgainstTheRegionBand) {
    struct Case {
        const char* text;
        bool europe;
        std::uint16_t word;  // 0 with messageId for rejects
        int messageId;
    } cases[] = {
        {"", false, 0, 0},
        {"  ", true, 0, 0},
        {"101.1", false, fmPresetWord(10110), 0},  // 101.1 * 100 must not truncate to 10109
        {"88.1", false, fmPresetWord(8810), 0},
        {"107.9", false, fmPresetWord(10790), 0},
        {"108.1", false, 0, 21401},                // above the band
        {"88.2", false, 0, 21401},                 // off the 200 kHz raster
        {"88.2", true, fmPresetWord(8820), 0},     // on the 50 kHz raster of Europe
        {"88.12", true, 0, 21401},
        {"87.5", true, fmPresetWord(8750), 0},
        {"108.0", true, fmPresetWord(10800), 0},
        {"530", false, amPresetWord(530), 0},
        {"1700", false, amPresetWord(1700), 0},
        {"535", false, 0, 21402},
        {"0", false, 0, 21402},
        {"522", true, amPresetWord(522), 0},
        {"531", true, amPresetWord(531), 0},
        {"530", true, 0, 21402},
        {"1611", true, amPresetWord(1611), 0},
        {" 101.1 \t", false, fmPresetWord(10110), 0},  // blanks around the number
        {"530 ", false, amPresetWord(530), 0},
        // Text after or around the number, or a number in another form.
        {"101.1MHz", false, 0, 21401},
        {"101.1 7", false, 0, 21401},
        {"101.1.", false, 0, 21401},
        {"+101.1", false, 0, 21401},
        {"1.011e2", false, 0, 21401},
        {"530kHz", false, 0, 21402},
        {"530 540", false, 0, 21402},
        {"+530", false, 0, 21402},
        {"530e0", false, 0, 21402},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.europe ? " EU" : " NA"));
        // The preset number only appears in the message text.
        PresetEntry e = parsePresetEntry(c.text, 3, c.europe);
        EXPECT_EQ(e.messageId, c.messageId);
        EXPECT_EQ(e.word, c.word);
        // Every accepted word must also pass presetInBand for the same region, so the parser and
        // the band check cannot disagree.
        if (c.word) {
            EXPECT_TRUE(presetInBand(c.word, c.europe));
        }
    }
    // The FM reject repeats the value with two decimals; for "530kHz" the message quotes only the
    // number in front of the trailing text.
    EXPECT_EQ(parsePresetEntry("108.1", 3, false).message,
              "108.10 in preset 3 is not a valid FM frequency for North America.");
    EXPECT_EQ(parsePresetEntry("530", 12, true).message, "530 in preset 12 is not a valid AM frequency for Europe.");
    EXPECT_EQ(parsePresetEntry("530kHz", 1, false).message,
              "530 in preset 1 is not a valid AM frequency for North America.");
}

}  // namespace
}  // namespace kv::model
