/*
 * Tests the device stream: writeDeviceStream lays a DeviceData out as tagged items,
 * readDeviceStream reads it back, deviceStreamSize predicts its length and storeSlot writes a
 * single slot. Expected bytes are built with ChunkBuilder and compared exactly. Every read goes
 * through load, which reads the same bytes both from memory and through PlainStream, and requires
 * both paths to give the same device, the same context or the same error code. Cases cover round
 * trips, skipping of unknown items, clamping of oversized fields, bounds on damaged input and the
 * error for every truncation.
 */
#include "ChunkBuilder.h"
#include "model/ByteStream.h"
#include "model/DeviceStream.h"
#include "model/SampleDevices.h"

#include <gtest/gtest.h>

#include <optional>

namespace kv::model {
namespace {

using test::ChunkBuilder;
using Bytes = std::vector<std::uint8_t>;

// The payload is one index byte followed by the name bytes with no terminator, the form the 0x8005
// and 0x8008 name blocks take.
Bytes indexed(std::uint8_t index, const std::string& name) {
    Bytes b{index};
    b.insert(b.end(), name.begin(), name.end());
    return b;
}

// The device-level items of DeviceData::create(type), as stored.
ChunkBuilder deviceHeader(int type, const std::array<const char*, 4>& sources) {
    ChunkBuilder b;
    // The items must come in exactly the writer's order, since the expected bytes are compared
    // whole; 0x2001 carries the device type.
    b.value(0x2001, std::uint32_t(type))
        .value(0x2002, 4)
        .str(0x8001, "", true)
        .str(0x8002, type == 19 ? "MZA1" : "K2210", true)
        .value(0x2003, 10)
        .value(0x2004, 0)
        .value(0x2011, 0)
        .value(0x2015, 0)
        .value(0x2016, 0)
        .value(0x2017, 0)
        .value(0x2018, 1);
    Bytes zones;
    for (int z = 0; z < 6; ++z)
        for (std::uint8_t v : {20, 20, 60, 0, 0, 0, 1, 1}) zones.insert(zones.end(), {v, 0, 0, 0});
    // Sixteen zero bytes hold the four 32-bit source volume offsets.
    b.block(0xA001, zones).block(0x8009, Bytes(16, 0));
    for (int z = 0; z < 6; ++z) b.str(std::uint16_t(0xA002 + z), "Zone " + std::to_string(z + 1), false);
    // Six source name entries are written though create names only four; entries 4 and 5 are
    // empty.
    for (int i = 0; i < 6; ++i) b.block(0x8005, indexed(std::uint8_t(i), i < 4 ? sources[i] : ""));
    for (int i = 0; i < 12; ++i) b.block(0x8008, indexed(std::uint8_t(i), ""));
    // Twelve presets of two bytes each make the 24 zero bytes of 0x8007; the empty 0x8006 block is
    // the empty flag set.
    b.block(0x8007, Bytes(24, 0)).block(0x8006, {});
    return b;
}

// A stream that is not one of the memory streams: the archive reads and
// writes it item by item.
class PlainStream : public ByteStream {
public:
    // Each override only forwards to inner, so the sole difference from a MemoryStream is the
    // dynamic type the archive sees.
    MemoryStream inner;
    PlainStream() = default;
    explicit PlainStream(const Bytes& b) : inner(b) {}
    std::size_t read(void* b, std::size_t n) override { return inner.read(b, n); }
    bool write(const void* b, std::size_t n) override { return inner.write(b, n); }
    bool seek(std::uint64_t p) override { return inner.seek(p); }
    std::uint64_t tell() const override { return inner.tell(); }
    std::uint64_t size() const override { return inner.size(); }
};

// Reads from memory, where macros and code objects are parsed in place, and
// checks that reading the same bytes item by item from another stream gives
// the same device and context, or fails with the same code.
DeviceData load(const Bytes& bytes, ReadContext* ctx = nullptr) {
    // The item-by-item read gets its own copy of the context, so both reads start from the same
    // state and their results can be compared afterwards.
    ReadContext otherContext = ctx ? *ctx : ReadContext{};
    std::optional<DeviceData> other;
    // -1 marks a plain read that succeeded.
    int otherError = -1;
    try {
        PlainStream plain(bytes);
        other = readDeviceStream(plain, &otherContext);
    } catch (const PersistError& e) {
        otherError = e.code();
    }
    try {
        DeviceData d = readDeviceStream(bytes, ctx);
        EXPECT_EQ(otherError, -1);
        if (other) {
            // The identity is copied over first so that only fields the stream carries are
            // compared.
            other->identity = d.identity;
            EXPECT_EQ(*other, d);
        }
        if (ctx) {
            EXPECT_EQ(otherContext.deviceType, ctx->deviceType);
            EXPECT_EQ(otherContext.legacyNumbering, ctx->legacyNumbering);
            EXPECT_EQ(otherContext.macrosRead, ctx->macrosRead);
        }
        return d;
    } catch (const PersistError& e) {
        // A memory read that fails must fail with the plain read's code; the exception is then
        // rethrown for loadError.
        EXPECT_EQ(otherError, e.code());
        throw;
    }
}

// Returns the PersistError code of a failed load, or -1 when it loads.
int loadError(const Bytes& bytes) {
    try {
        load(bytes);
    } catch (const PersistError& e) {
        return e.code();
    }
    return -1;
}

// One step of every stored kind, and a library step without code object.
Macro everyKindMacro() {
    Macro m;
    MacroStep ir(kStepLibrary, {0, 0, 0, 0, 1, 2, 5});
    ir.code = std::make_unique<CodeObject>(necCodeObject(0x04, 0x12, "Norrland", "Television", "NL-4200", "Vol Up", 0x05));
    // The reserved fields, flags and repeats are set away from zero, so a round trip proves each
    // of them is stored.
    ir.code->reserved1 = 0xA5;
    ir.code->reserved2 = 0x5A;
    ir.code->flags = 1;
    ir.code->minRepeats = 2;
    MacroStep serial(kStepLibrary, {0, 0, 0, 0, 0, 3, 1});
    serial.code = std::make_unique<CodeObject>(rs232CodeObject("PWR ON\r\n", 10, 0x20));
    serial.code->framing = 0x1A;
    m.append(MacroStep(kStepEmpty, {}));
    m.append(std::move(ir));
    // A library step whose code object is absent must stay without one after reading.
    m.append(MacroStep(kStepLibrary, {0, 0, 0, 0, 0, 1, 2}));
    m.append(MacroStep(kStepWaitRelease, {9}));
    m.append(MacroStep(kStepDelay, {2, 5}));
    m.append(MacroStep(kStepButtonTest, {1, 2, 3, 4, 5}));
    m.append(MacroStep(kStepDirect, {0xC1, 2, 3, 4, 5, 6, 0x77}));
    m.append(MacroStep(kStepToggle, {2, 0, 0}));
    m.append(std::move(serial));
    m.append(MacroStep(kStepStop, {0}));
    m.append(MacroStep(kStepRepeat, {3, 5, 1}));
    m.append(MacroStep(kStepStatusTest, {10, 253, 0, 3, 2}));
    m.append(MacroStep(kStepInternal, {7, 255, 254, 2, 0, 0}));
    return m;
}

// A device with every field away from its default.
DeviceData everyFieldDevice() {
    DeviceData d = newDevice(kDeviceTypeK2210);
    d.formatLevel = 5;
    d.directoryText = "Rack 2, shelf 3";
    d.modelName = "K2210 custom";
    d.settingA = 200;
    d.unitId = 3;
    d.flagA = true;
    d.tunerEurope = true;
    d.autoMute = true;
    // -1 is the value a stored 0xFF reads back as in the legacy numbering test.
    d.frontPanelIrZone = -1;
    d.paging = false;
    for (int z = 0; z < 6; ++z)
        d.zones[z] = ZoneSettings{z + 1, z + 2, 50 - z, -z, z * 2, -7, 0, 0};
    // The last offset is the lowest 32-bit value, spelled as -2147483647 - 1 because 2147483648
    // does not fit in an int literal.
    d.sourceVolumeOffsets = {-3, 0, 4, -2147483647 - 1};
    for (int z = 0; z < 6; ++z) d.zoneNames[z] = "Room " + std::string(1, char('A' + z));
    for (int s = 0; s < 6; ++s) d.sourceNames[s] = "Src" + std::to_string(s);
    for (int p = 0; p < 12; ++p) {
        // Even presets carry a name and a small word; odd presets have no name and a word with the
        // top bit set.
        d.presetNames[p] = p % 2 ? "" : "P" + std::to_string(p);
        d.presetFrequencies[p] = std::uint16_t(p % 2 ? 0x8000 | (8750 + 5 * p) : 522 + 9 * p);
    }
    // Eleven flags do not fill whole bytes, so the last stored byte is only partly used.
    d.flagSet = {true, false, false, true, true, false, false, false, false, true, true};
    d.groups[0].name = "Press (renamed)";
    CommandSlot& button = d.groups[0].slots[75];
    button.settings = {1, 2, 3, 255};
    button.text = "Power";
    button.macro = std::make_unique<Macro>(everyKindMacro());
    CommandSlot& extra = *d.groups[3].find(5, 199);
    extra.text = "Movie night";
    extra.macro = std::make_unique<Macro>();  // an empty macro is kept
    // A fifth group, its slots in reverse order: the order is kept.
    CommandGroup& fifth = d.groups.emplace_back("Fifth group");
    // The loop ends when the unsigned k reaches 0 and fails k >= 1; the fifth group therefore
    // holds 532 slots from 532 down to 1.
    for (std::uint32_t k = 532; k >= 1; --k) fifth.slots.emplace_back(254, k, "r" + std::to_string(k));
    return d;
}

TEST(DeviceStream, NewDeviceStreamIsLaidOutItemByItem) {
    for (int type : {19, 20}) {
        auto sources = type == 19 ? std::array<const char*, 4>{"TUNER", "<blank>", "<blank>", "<blank>"}
                                  : std::array<const char*, 4>{"TUNER", "DVD/CD", "SAT", "TV/VCR"};
        // create adds no groups, so the stream is only the device header closed with endLevel.
        EXPECT_EQ(writeDeviceStream(DeviceData::create(type)), deviceHeader(type, sources).endLevel().bytes());
    }
}

TEST(DeviceStream, SlotMacroAndCodeObjectAreLaidOutItemByItem) {
    CommandSlot s(254, 77, "Go");
    s.settings = {1, 2, 3, 4};
    s.macro = std::make_unique<Macro>();
    MacroStep ir(kStepLibrary, {0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3});  // bytes 0-3 never reach the stream
    ir.code = std::make_unique<CodeObject>();
    CodeObject& c = *ir.code;
    // The values follow CodeObject's member order, which matches the item order of the code object
    // chunk in the expected bytes.
    c = {38000, 1, 1, 1, 3, 1, 50, 0x21, 7, 8, 9, 1, "Mfr", "Type", "Model", "Func", {1, 2, 3, 1, 1}};
    s.macro->append(std::move(ir));
    s.macro->append(MacroStep(kStepInternal, {9, 255, 253, 0x80, 0, 0}));

    MemoryStream m;
    StreamArchive ar(m, StreamArchive::Direction::Store);
    storeSlot(ar, s);

    // Slot items come first, then the macro chunk with its step count of 2, the library step, its
    // code object chunk and the internal step. Tag 0x6001 appears at both the slot and the code
    // object level, so each level reads tags on its own.
    Bytes expected = ChunkBuilder()
                         .value(0x6001, 254)
                         .value(0x6002, 77)
                         .value(0x2003, 1)
                         .value(0x2004, 2)
                         .value(0x2005, 3)
                         .value(0x2006, 4)
                         .str(0xA002, "Go", false)
                         .begin(0xC001)
                         .value(0x4001, 2)
                         .block(0x8001, {0, 0, 0, 0, 1, 2, 3})
                         .begin(0xA001)
                         .value(0x6001, 38000)
                         .value(0x2001, 1)
                         .value(0x4001, 1)
                         .value(0x4002, 1)
                         .value(0x2002, 3)
                         .value(0x2003, 1)
                         .value(0x2004, 50)
                         .value(0x2005, 0x21)
                         .value(0x2006, 7)
                         .value(0x2007, 8)
                         .value(0x2008, 9)
                         .value(0x2009, 1)
                         .str(0x8001, "Mfr", true)
                         .str(0x8002, "Type", true)
                         .str(0x8003, "Model", true)
                         .str(0x8004, "Func", true)
                         .block(0xA001, {1, 2, 3, 1, 1})
                         .end()
                         .block(0x8010, {9, 255, 253, 0x80, 0, 0})
                         .end()
                         .endLevel()
                         .bytes();
    EXPECT_EQ(m.bytes(), expected);
}

// Stores, loads and stores again; the second store must equal the first byte for byte, so every
// field the reader fills is also written.
TEST(DeviceStream, EveryFieldSurvivesStoreLoadStoreByteForByte) {
    DeviceData d = everyFieldDevice();
    Bytes first = writeDeviceStream(d);
    DeviceData back = load(first);
    back.identity = d.identity;  // the identity is not part of the stream
    // The memory link bytes of library steps are written as 0.
    std::fill_n(d.groups[0].slots[75].macro->steps[2].data.begin(), 4, 0);
    EXPECT_EQ(back, d);
    EXPECT_EQ(writeDeviceStream(back), first);
}

// Codes longer than a code object holds in itself (a long learned code, a
// full RS-232 string) round-trip like the short ones.
TEST(DeviceStream, CodesOfEveryLengthRoundTrip) {
    // Lengths cover no code, exactly the inline limit, one byte over it and far beyond it.
    for (std::size_t length : {std::size_t(0), CodeBytes::kInline, CodeBytes::kInline + 1, std::size_t(1000)}) {
        SCOPED_TRACE(length);
        DeviceData d = newDevice(kDeviceTypeMZA1);
        auto& slot = d.groups[0].slots[0];
        slot.macro = std::make_unique<Macro>();
        MacroStep step(kStepLibrary, {0, 0, 0, 0, 0, 1, 2});
        step.code = std::make_unique<CodeObject>();
        step.code->manufacturer = "Maker";
        for (std::size_t i = 0; i < length; ++i) step.code->code.push_back(std::uint8_t(i * 31));
        step.code->categoryCount = 1;
        // The repeat length is kept inside the code's length, going to 0 for codes shorter than
        // three bytes.
        step.code->repeatLength = std::uint16_t(length >= 3 ? length - 3 : 0);
        ASSERT_TRUE(slot.macro->append(std::move(step)));
        DeviceData back = load(writeDeviceStream(d));
        back.identity = d.identity;
        EXPECT_EQ(back, d);
    }
}

TEST(DeviceStream, FullyProgrammedDeviceRoundTrips) {
    DeviceData d = fullyProgrammedMza1();
    int full = 0;
    for (const auto& g : d.groups)
        for (const auto& s : g.slots)
            if (s.macro) {
                // The sample must respect every slot's limit, and full counts the macros that
                // reach it exactly.
                ASSERT_LE(s.macro->count, s.macroLimit());
                full += s.macro->count == s.macroLimit();
            }
    EXPECT_GT(full, 1200);  // every extra command and some buttons are full
    Bytes bytes = writeDeviceStream(d);
    DeviceData back = load(bytes);
    back.identity = d.identity;
    EXPECT_EQ(back, d);
}

// A memory stream is written through a faster path than other streams; the
// bytes must be the same, code objects with names that must be cut included.
TEST(DeviceStream, MemoryStreamsGetTheBytesOtherStreamsGet) {
    DeviceData odd = everyFieldDevice();
    Macro& m = *odd.groups[0].slots[75].macro;
    // The names cover one longer than twenty characters, one with an embedded NUL, one of exactly
    // twenty and an empty one; the serial step gets a 3000-byte code.
    m.steps[1].code->manufacturer = "A name much longer than twenty characters";
    m.steps[1].code->type = std::string("Cut\0here", 8);
    m.steps[1].code->model = std::string(20, 'x');
    m.steps[1].code->function.clear();
    m.steps[8].code->code.assign(3000, 0x42);
    const DeviceData full = fullyProgrammedMza1();
    // The cast makes the braced list's element type const DeviceData*, so both devices run through
    // one loop.
    for (const DeviceData* d : {static_cast<const DeviceData*>(&odd), &full}) {
        PlainStream plain;
        writeDeviceStream(*d, plain);
        EXPECT_EQ(writeDeviceStream(*d), plain.inner.bytes());
    }
}

TEST(DeviceStream, StreamSizeIsWorkedOutWithoutWriting) {
    struct Case {
        const char* what;
        DeviceData device;
    } cases[] = {
        {"new controller", DeviceData::create(kDeviceTypeMZA1)},
        {"new keypad", DeviceData::create(kDeviceTypeK2210)},
        {"every field set", everyFieldDevice()},
        {"fully programmed", fullyProgrammedMza1()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The prediction must equal the written length for each of the four devices.
        EXPECT_EQ(deviceStreamSize(c.device), writeDeviceStream(c.device).size());
    }
    // Texts are written up to a NUL; the size may then count a little more.
    DeviceData d = everyFieldDevice();
    // The written texts stop at the NUL, dropping 5 bytes from the zone name and 2 from the slot
    // text, 7 in all, within the 10 allowed.
    d.zoneNames[0] = std::string("Kit\0chen", 8);
    d.groups[0].slots[0].text = std::string("a\0b", 3);
    EXPECT_GE(deviceStreamSize(d), writeDeviceStream(d).size());
    EXPECT_LE(deviceStreamSize(d), writeDeviceStream(d).size() + 10);

    // Into a stream that already holds bytes, the device follows them.
    MemoryStream m(Bytes{9, 9, 9});
    ASSERT_TRUE(m.seek(3));
    writeDeviceStream(d, m);
    Bytes expected = {9, 9, 9};
    Bytes stream = writeDeviceStream(d);
    expected.insert(expected.end(), stream.begin(), stream.end());
    EXPECT_EQ(m.bytes(), expected);
}

// Unknown items of every tag class are placed before the items and after the ends of every level,
// and reading must go on as if they were absent.
TEST(DeviceStream, ChunksOfEveryClassThatNoLevelHandlesAreSkipped) {
    // Unknown items at every level: device, group, slot, macro, code object.
    struct Unknown {
        std::uint16_t tag;
        Bytes payload;
    } unknowns[] = {
        {0x0033, {}},          {0x2033, {0xFF}},           {0x4033, {1, 2}},   {0x6033, {1, 2, 3, 4}},
        {0x8033, Bytes(255)},  {0xA033, Bytes(300, 0xFF)}, {0xC033, {0xFF, 0xFF}}, {0xE033, {}},
        // Known tags of one level are unknown at another.
        {0x2019, {1}},         {0x8011, {1, 2}},
    };
    for (const auto& u : unknowns) {
        SCOPED_TRACE(u.tag);
        auto junk = [&](ChunkBuilder& b) -> ChunkBuilder& {
            b.tag(u.tag);
            // When width(tag) is not zero, a length field of that many bytes, low byte first,
            // comes before the payload; otherwise the payload follows the tag directly.
            if (int w = ChunkBuilder::width(u.tag))
                for (int i = 0; i < w; ++i) b.raw({std::uint8_t(u.payload.size() >> (8 * i))});
            return b.raw(u.payload);
        };
        ChunkBuilder b;
        b.value(0x2001, 19);
        // The junk sits at device level ahead of 0x2004, which must still read as unit id 9.
        junk(b).value(0x2004, 9);
        b.begin(0xC001);
        junk(b).str(0x8001, "G", true);
        b.begin(0xC001).value(0x6001, 254);
        junk(b).value(0x6002, 5).str(0xA002, "T", false);
        b.begin(0xC001);
        junk(b).value(0x4001, 1).block(0x8001, {0, 0, 0, 0, 0, 1, 2});
        b.begin(0xA001);
        junk(b).str(0x8004, "F", true);
        // One junk item follows each closed code object, macro, slot and group, and one precedes
        // endLevel.
        junk(b).end();
        junk(b).end();
        junk(b).end();
        junk(b).end();
        junk(b).endLevel();

        DeviceData d = load(b.bytes());
        EXPECT_EQ(d.unitId, 9);
        ASSERT_EQ(d.groups.size(), 1u);
        EXPECT_EQ(d.groups[0].name, "G");
        // The stream holds one slot, button 5, and the 531 missing buttons are added after it,
        // giving 532; slots[0] is the one read.
        ASSERT_EQ(d.groups[0].slots.size(), 532u);
        const CommandSlot& s = d.groups[0].slots[0];
        EXPECT_EQ(s.slotNumber, 5u);
        EXPECT_EQ(s.text, "T");
        ASSERT_TRUE(s.macro);
        ASSERT_EQ(s.macro->count, 1);
        EXPECT_EQ(s.macro->steps[0].kind, kStepLibrary);
        EXPECT_EQ(s.macro->steps[0].data[6], 2);
        ASSERT_TRUE(s.macro->steps[0].code);
        EXPECT_EQ(s.macro->steps[0].code->function, "F");
    }
}

// Source names take indices 0 to 5 and preset names 0 to 11; any other index leaves the device
// equal to create(19) apart from the identity.
TEST(DeviceStream, IndexedNamesOutsideTheirTablesAreIgnored) {
    struct Case {
        std::uint16_t tag;
        std::uint8_t index;
        bool taken;
    } cases[] = {
        {0x8005, 0, true}, {0x8005, 5, true}, {0x8005, 6, false}, {0x8005, 255, false},
        {0x8008, 0, true}, {0x8008, 11, true}, {0x8008, 12, false}, {0x8008, 200, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.tag) + "/" + std::to_string(c.index));
        DeviceData d = load(ChunkBuilder().block(c.tag, indexed(c.index, "New name")).endLevel().bytes());
        DeviceData fresh = DeviceData::create(19);
        fresh.identity = d.identity;
        if (c.taken) {
            auto& field = c.tag == 0x8005 ? d.sourceNames[c.index] : d.presetNames[c.index];
            EXPECT_EQ(field, "New name");
        } else {
            EXPECT_EQ(d, fresh);
        }
    }
    // The name stops at a NUL and at 63 characters; an empty payload is ignored.
    Bytes withNul = indexed(1, "ab");
    withNul.push_back(0);
    withNul.push_back('c');
    DeviceData d = load(ChunkBuilder()
                            .block(0x8005, withNul)
                            .block(0x8008, indexed(2, std::string(100, 'x')))
                            .block(0x8005, {})
                            .endLevel()
                            .bytes());
    EXPECT_EQ(d.sourceNames[1], "ab");
    // The 100-character name is cut to 63.
    EXPECT_EQ(d.presetNames[2], std::string(63, 'x'));
    // An empty payload has no index byte, so source 0 keeps its default name.
    EXPECT_EQ(d.sourceNames[0], "TUNER");
}

TEST(DeviceStream, FlagSetsArePackedLeastSignificantBitFirst) {
    DeviceData d = DeviceData::create(19);
    Bytes empty = writeDeviceStream(d);
    ASSERT_GE(empty.size(), 5u);
    // A fresh device ends with the 0x8006 tag written low byte first, a length of 0 and the
    // closing bytes.
    EXPECT_EQ(Bytes(empty.end() - 5, empty.end()), (Bytes{0x06, 0x80, 0x00, 0xFF, 0xFF}));
    d.flagSet = {true, true};
    // empty was written before flagSet was changed, so loading it must give no flags.
    EXPECT_TRUE(load(empty).flagSet.empty());

    d.flagSet = {true, false, false, false, false, false, false, false, false, true};
    Bytes ten = writeDeviceStream(d);
    // Ten flags give a length of 4: a 16-bit bit count of 10, then 0x01 for flag 0 and 0x02 for
    // flag 9, bit 1 of the second byte.
    EXPECT_EQ(Bytes(ten.end() - 9, ten.end()), (Bytes{0x06, 0x80, 0x04, 0x0A, 0x00, 0x01, 0x02, 0xFF, 0xFF}));
    EXPECT_EQ(load(ten).flagSet, d.flagSet);

    // A bit count larger than the bytes present is cut to what is there.
    DeviceData cut = load(ChunkBuilder().block(0x8006, {0xFF, 0x00, 0x81}).endLevel().bytes());
    EXPECT_EQ(cut.flagSet, (std::vector<bool>{true, false, false, false, false, false, false, true}));
}

TEST(DeviceStream, BlocksLongerOrShorterThanTheirFieldStayInsideIt) {
    // Only the first 192 bytes are six zone records; zone 6's eighth value, paging, starts at 5 *
    // 32 + 7 * 4 = 188.
    Bytes zones(200, 0);
    zones[0] = 33;        // zone 1 default volume
    zones[188] = 7;       // zone 6 paging flag
    zones[192] = 0xEE;    // beyond the six records
    DeviceData d = load(ChunkBuilder()
                            .block(0xA001, zones)
                            .block(0x8009, {5, 0})             // only part of the first offset
                            .block(0x8007, Bytes(30, 0x01))    // 15 words for 12 presets
                            .str(0x8001, std::string(40, 'd'), true)
                            .str(0x8002, std::string(40, 'm'), true)
                            .value(0x2004, 4)                  // read after the long blocks
                            .endLevel()
                            .bytes());
    EXPECT_EQ(d.zones[0].defaultVolume, 33);
    EXPECT_EQ(d.zones[0].maximumVolume, 0);
    EXPECT_EQ(d.zones[5].paging, 7);
    // Only two bytes of the first offset are present, giving 5; the other offsets stay 0.
    EXPECT_EQ(d.sourceVolumeOffsets, (std::array<std::int32_t, 4>{5, 0, 0, 0}));
    for (auto w : d.presetFrequencies) EXPECT_EQ(w, 0x0101);
    // Both 40-character texts are cut to 31.
    EXPECT_EQ(d.directoryText, std::string(31, 'd'));
    EXPECT_EQ(d.modelName, std::string(31, 'm'));
    EXPECT_EQ(d.unitId, 4);

    // A step payload longer than its kind stores fills those bytes and no more.
    Bytes slot = ChunkBuilder()
                     .begin(0xC001)
                     .begin(0xC001)
                     .value(0x4001, 2)
                     .block(0x8005, Bytes(40, 0x5A))
                     .block(0x8003, {1})
                     .end()
                     .end()
                     .bytes();
    // The slot bytes go straight into a group that has no name item.
    Bytes stream = ChunkBuilder().begin(0xC001).raw(slot).end().endLevel().bytes();
    DeviceData g = load(stream);
    ASSERT_EQ(g.groups.size(), 1u);
    const Macro& m = *g.groups[0].slots[0].macro;
    EXPECT_EQ(m.steps[0].data, (std::array<std::uint8_t, 10>{0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A}));
    EXPECT_EQ(m.steps[1].data, (std::array<std::uint8_t, 10>{1}));
}

// A macro chunk inside one slot inside one group.
Bytes deviceWithMacro(const std::function<void(ChunkBuilder&)>& macroItems, const Bytes& before = {}) {
    ChunkBuilder b;
    // The group is named Press and holds one button slot, number 1; before goes ahead of the
    // group, at device level.
    b.raw(before).begin(0xC001).str(0x8001, "Press", true).begin(0xC001).value(0x6001, 254).value(0x6002, 1);
    b.begin(0xC001);
    macroItems(b);
    b.end().end().end().endLevel();
    return b.bytes();
}

TEST(DeviceStream, MacroReaderRules) {
    // 800F is the older internal-command form: kind 15 with the unit set to This Unit.
    DeviceData d = load(deviceWithMacro([](ChunkBuilder& b) {
        // The count is 4 but only three steps are given, so the fourth stays empty.
        b.value(0x4001, 4)
            .block(0x800F, {9, 3, 2, 0x24, 0, 0})
            // Bytes 0-3 of a library step are a stale memory link: cleared.
            .block(0x8001, {0x11, 0x22, 0x33, 0x44, 1, 0, 4})
            .value(0x2001, 0)  // something between the step and its code object
            .begin(0xA001).str(0x8004, "Play", true).end()
            .begin(0xA001).str(0x8004, "Ignored", true).end()  // no step waiting for it
            .tag(0x0001);
    }));
    const Macro& m = *d.groups[0].slots[0].macro;
    ASSERT_EQ(m.count, 4);
    EXPECT_EQ(m.steps[0].kind, kStepInternal);
    EXPECT_EQ(m.steps[0].data, (std::array<std::uint8_t, 10>{9, 255, 2, 0x24}));
    EXPECT_EQ(m.steps[1].kind, kStepLibrary);
    EXPECT_EQ(m.steps[1].data, (std::array<std::uint8_t, 10>{0, 0, 0, 0, 1, 0, 4}));
    ASSERT_TRUE(m.steps[1].code);
    EXPECT_EQ(m.steps[1].code->function, "Play");
    EXPECT_EQ(m.steps[2].kind, kStepEmpty);
    EXPECT_EQ(m.steps[3], MacroStep());  // counted but not stored: an empty step

    // More than 64 step items, and a count above 64: the macro holds 64.
    DeviceData big = load(deviceWithMacro([](ChunkBuilder& b) {
        b.value(0x4001, 300);
        for (int i = 0; i < 70; ++i) b.block(0x8003, {std::uint8_t(i), 0});
        b.block(0x8001, Bytes(7)).begin(0xA001).end();
    }));
    const Macro& bm = *big.groups[0].slots[0].macro;
    EXPECT_EQ(bm.count, 64);
    // The 64th item kept is the one written with i = 63.
    EXPECT_EQ(bm.steps[63].data[0], 63);
    for (const auto& s : bm.steps) EXPECT_FALSE(s.code);

    // Steps beyond the stored count are dropped.
    DeviceData fewer = load(deviceWithMacro([](ChunkBuilder& b) {
        b.value(0x4001, 1).block(0x8003, {1, 0}).block(0x8003, {2, 0});
    }));
    EXPECT_EQ(*fewer.groups[0].slots[0].macro, [] {
        Macro m;
        m.append(MacroStep(kStepDelay, {1, 0}));
        return m;
    }());
}

// Code objects with every item where the writer puts it, but with contents
// the writer never makes: each is read as the item-by-item reader reads it
// (load() compares the two), and one whose items run out of their chunk is a
// damaged stream.
TEST(DeviceStream, CodeObjectsInTheWritersLayoutKeepTheReadersRules) {
    // The items are written in the writer's order, and each of 0x2002 to 0x2009 carries its own
    // low byte, which is how reserved1 reads 0x06 and codeKind reads 0x09. afterEnd is placed
    // after the 0xFFFF tag and before the chunk's end.
    auto codeObject = [](ChunkBuilder& b, const std::array<std::string, 4>& names, const Bytes& code,
                         const Bytes& afterEnd) -> ChunkBuilder& {
        b.begin(0xA001).value(0x6001, 0x12345678).value(0x2001, 7).value(0x4001, 0x1234).value(0x4002, 4);
        for (std::uint16_t t = 0x2002; t <= 0x2009; ++t) b.value(t, std::uint8_t(t));
        for (std::uint16_t i = 0; i < 4; ++i)
            b.block(std::uint16_t(0x8001 + i), Bytes(names[i].begin(), names[i].end()));
        return b.block(0xA001, code).tag(0xFFFF).raw(afterEnd).end();
    };
    struct Case {
        std::array<std::string, 4> names;
        Bytes code;
        Bytes afterEnd;
        std::array<std::string, 4> expected;
    } cases[] = {
        {{std::string("Maker\0", 6), std::string("TV\0junk", 7), std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 26), ""},
         {1, 2, 3},
         {},
         {"Maker", "TV", "ABCDEFGHIJKLMNOPQRST", ""}},
        // No NUL at all, no code, and bytes after the end tag that are skipped.
        {{"a", "b", "c", "d"}, {}, {0x01, 0x80, 0xFF}, {"a", "b", "c", "d"}},
    };
    for (const auto& c : cases) {
        DeviceData d = load(deviceWithMacro([&](ChunkBuilder& b) {
            b.value(0x4001, 1).block(0x8001, Bytes(7));
            codeObject(b, c.names, c.code, c.afterEnd);
        }));
        const CodeObject* o = d.groups[0].slots[0].macro->steps[0].code.get();
        ASSERT_TRUE(o);
        // The period keeps all 32 bits and repeatStart keeps all 16.
        EXPECT_EQ(o->period, 0x12345678u);
        EXPECT_EQ(o->repeatStart, 0x1234);
        EXPECT_EQ(o->reserved1, 0x06);
        EXPECT_EQ(o->codeKind, 0x09);
        EXPECT_EQ((std::array<std::string, 4>{o->manufacturer, o->type, o->model, o->function}), c.expected);
        EXPECT_EQ(o->code, c.code);
    }

    // A code block whose length runs past the end of its chunk.
    ChunkBuilder inner;
    codeObject(inner, {"a", "b", "c", "d"}, {1, 2, 3}, {});
    Bytes bytes = inner.bytes();
    bytes[bytes.size() - 2 - 2 - 3 - 2] += 4;  // the code block's length field: 7 of 3
    Bytes damaged = deviceWithMacro([&](ChunkBuilder& b) { b.value(0x4001, 1).block(0x8001, Bytes(7)).raw(bytes); });
    // The lengthened code block reaches past the end of its chunk, so the load fails with
    // kReadFailed on both read paths.
    EXPECT_EQ(loadError(damaged), PersistError::kReadFailed);
}

TEST(DeviceStream, GroupsOnlyModeSkipsDeviceFieldsAndMacros) {
    DeviceData d = everyFieldDevice();
    Bytes bytes = writeDeviceStream(d);
    ReadContext ctx;
    // In groups-only mode with a context type of 20, the device fields come from create(20), flags
    // and macros are dropped, and group names, slot texts and settings are kept.
    ctx.mode = ReadContext::kModeGroupsOnly;
    ctx.deviceType = 20;
    DeviceData g = load(bytes, &ctx);
    DeviceData fresh = DeviceData::create(20);
    EXPECT_EQ(g.unitId, fresh.unitId);
    EXPECT_EQ(g.zoneNames, fresh.zoneNames);
    // The model name is the context type's default, not the stream's "K2210 custom".
    EXPECT_EQ(g.modelName, "K2210");
    EXPECT_TRUE(g.flagSet.empty());
    ASSERT_EQ(g.groups.size(), d.groups.size());
    for (std::size_t i = 0; i < d.groups.size(); ++i) {
        EXPECT_EQ(g.groups[i].name, d.groups[i].name);
        ASSERT_EQ(g.groups[i].slots.size(), d.groups[i].slots.size());
        for (std::size_t k = 0; k < d.groups[i].slots.size(); ++k) {
            const CommandSlot& a = d.groups[i].slots[k];
            const CommandSlot& b = g.groups[i].slots[k];
            ASSERT_EQ(b.text, a.text);
            ASSERT_EQ(b.settings, a.settings);
            ASSERT_FALSE(b.macro);
        }
    }
}

TEST(DeviceStream, GroupsGetTheirMissingButtonSlots) {
    // The first group has no slots; the second has button 532 and extra command (2, 10).
    DeviceData d = load(ChunkBuilder()
                            .begin(0xC001).str(0x8001, "Empty", true).end()
                            .begin(0xC001)
                            .begin(0xC001).value(0x6001, 254).value(0x6002, 532).str(0xA002, "last", false).end()
                            .begin(0xC001).value(0x6001, 2).value(0x6002, 10).end()
                            .end()
                            .endLevel()
                            .bytes());
    ASSERT_EQ(d.groups.size(), 2u);
    ASSERT_EQ(d.groups[0].slots.size(), 532u);
    for (std::uint32_t k = 1; k <= 532; ++k) {
        ASSERT_EQ(d.groups[0].slots[k - 1].groupKey, 254u);
        ASSERT_EQ(d.groups[0].slots[k - 1].slotNumber, k);
    }
    const auto& second = d.groups[1].slots;
    // The two slots read stay first, followed by the 531 missing buttons, 1 to 531.
    ASSERT_EQ(second.size(), 2u + 531u);
    EXPECT_EQ(second[0].text, "last");
    EXPECT_EQ(second[1].groupKey, 2u);
    EXPECT_EQ(second[2].slotNumber, 1u);
    EXPECT_EQ(second.back().slotNumber, 531u);
}

TEST(DeviceStream, DamagedStreamsOfTinyGroupsAndMacrosAreBounded) {
    // Every group read is completed to 532 slots and every macro item costs
    // a whole Macro, so a stream of nothing but such items must stop making
    // them: at most 64 groups and 8192 macros in one load.
    ChunkBuilder b;
    b.begin(0xC001);
    // One group of 8193 slots with key 0 and numbers 0 to 8192, each with an empty macro.
    for (std::uint32_t n = 0; n < 8193; ++n)
        b.begin(0xC001).value(0x6001, 0).value(0x6002, n).begin(0xC001).value(0x4001, 0).end().end();
    b.end();
    // 70 more empty groups make 71 in all, which the reader holds to 64.
    for (int g = 0; g < 70; ++g) b.begin(0xC001).end();
    DeviceData d = load(b.endLevel().bytes());
    ASSERT_EQ(d.groups.size(), 64u);
    const auto& slots = d.groups[0].slots;
    // Key 0 slots are not buttons, so all 532 button slots are added after the 8193 read.
    ASSERT_EQ(slots.size(), 8193u + 532u);
    // Slot 8191 holds the 8192nd macro, the last allowed; slot 8192 keeps its number but gets no
    // macro.
    EXPECT_TRUE(slots[8191].macro);
    EXPECT_FALSE(slots[8192].macro);
    EXPECT_EQ(slots[8192].slotNumber, 8192u);  // the slot itself is kept
}

TEST(DeviceStream, LegacyNumberingIsNotedAndSlotNumbersKept) {
    ReadContext ctx;
    // Device-level 0x2006 and 0x2017 = 0xFF are placed before the group, and no 0x2001 item is
    // given.
    DeviceData d = load(deviceWithMacro([](ChunkBuilder& b) { b.value(0x4001, 0); },
                                        ChunkBuilder().value(0x2006, 1).value(0x2017, 0xFF).bytes()),
                        &ctx);
    // The context records the legacy numbering, leaves the device type at 0 with no type item, and
    // keeps the slot number as stored.
    EXPECT_TRUE(ctx.legacyNumbering);
    EXPECT_EQ(ctx.deviceType, 0);
    EXPECT_EQ(d.frontPanelIrZone, -1);
    EXPECT_EQ(d.groups[0].slots[0].slotNumber, 1u);
    EXPECT_EQ(d.groups[0].slots[0].settings, (std::array<std::uint8_t, 4>{}));  // 2006 not read as a setting
}

// Only types 19 and 20 load; 0x2017 loads for 0 to 5 and 0xFF, and every other value fails with
// code 3.
TEST(DeviceStream, ValuesOutsideTheirFieldAreADamagedStream) {
    const struct Case {
        std::uint16_t tag;
        std::uint32_t value;
        int error;  // -1: loads
    } cases[] = {
        {0x2001, 19, -1},   {0x2001, 20, -1},  // device type
        {0x2001, 0, 3},     {0x2001, 21, 3},    {0x2001, 0xFF, 3},
        {0x2017, 0xFF, -1}, {0x2017, 0, -1},    {0x2017, 5, -1},  // front panel IR zone: none, zones 1-6
        {0x2017, 6, 3},     {0x2017, 0x7F, 3},  {0x2017, 0xFE, 3},  // 0xFE is -2
    };
    for (const auto& c : cases) {
        EXPECT_EQ(loadError(ChunkBuilder().value(c.tag, c.value).endLevel().bytes()), c.error)
            << std::hex << c.tag << " " << c.value;
    }
}

// Every prefix of the stream, from empty up to one byte short, must fail with code 3, and the
// whole stream must load.
TEST(DeviceStream, EveryTruncationIsAShortRead) {
    // Every level and every stored step kind, cut at every byte.
    DeviceData d = DeviceData::create(kDeviceTypeMZA1);
    d.flagSet = {true, false, true};
    // The added group holds one slot with every stored step kind, so cuts land inside each level
    // and each step.
    CommandSlot& s = d.groups.emplace_back("Press").slots.emplace_back(254, 3, "text");
    s.macro = std::make_unique<Macro>(everyKindMacro());
    Bytes whole = writeDeviceStream(d);
    for (std::size_t n = 0; n < whole.size(); ++n) {
        Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(n));
        ASSERT_EQ(loadError(cut), 3) << n;
    }
    EXPECT_EQ(loadError(whole), -1);
}

}  // namespace
}  // namespace kv::model
