/*
 * Tests for turning a device design into a transfer set (a 287-byte general data block plus six
 * banks) and for reading a design back from one. PrepareTransfer puts the built image at the start
 * of each bank. It appends a receive archive of the design after the image, and records per-bank
 * used lengths, archive offsets and checksums in the tail of the general data. readTransferSet
 * collects the archive parts and rebuilds the device. Hand-built sets and archives break one check
 * at a time, and further tests pin image digests, bank file output, and that a cancelled build or
 * save leaves the files on disk untouched.
 */
#include "MacroBuilder.h"
#include "base/Crc32.h"
#include "compiler/DeviceImage.h"
#include "compiler/Messages.h"
#include "compiler/ReceiveArchive.h"
#include "compiler/Transfer.h"
#include "model/DeviceStream.h"
#include "model/SystemFile.h"
#include "testsupport/Cancel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <random>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace kv::compiler::test {
namespace {

using model::DeviceData;

// Replaces the macro of an item that must already exist in the group; the result of find is
// dereferenced unchecked.
void setMacro(DeviceData& d, std::size_t group, std::uint32_t key, std::uint32_t number, const Steps& steps) {
    d.groups[group].find(key, number)->macro = std::make_unique<model::Macro>(macroOf(steps));
}

// Three macros: items 1 and 2 under key 254 in group 0, and item 0 under key 0 in group 3. The
// pinned digests below depend on this exact content, so editing it changes them.
DeviceData sampleDevice() {
    DeviceData d = model::newDevice(model::kDeviceTypeMZA1);
    setMacro(d, 0, 254, 1, join({one(ir(1)), one(step(model::kStepDelay, {0, 5})), one(ir(2))}));
    setMacro(d, 0, 254, 2, repeat(3, 4, one(ir(3))));
    setMacro(d, 3, 0, 0, one(step(model::kStepInternal, {7, 255, 253, 2})));
    return d;
}

// The spans point into t's banks and are valid only while t lives.
std::array<ByteSpan, 6> spans(const TransferSet& t) {
    std::array<ByteSpan, 6> out;
    for (int b = 0; b < 6; ++b) out[std::size_t(b)] = t.banks[std::size_t(b)];
    return out;
}

// The nine digits are the usual check input for CRC catalogues; the expected value is the check
// value of the Modbus variant.
TEST(Crc16Modbus, CheckValue) {
    const std::string s = "123456789";
    EXPECT_EQ(crc16Modbus(ByteSpan(reinterpret_cast<const std::uint8_t*>(s.data()), s.size())), 0x4B37);
}

// Each field set here is found at a fixed offset of the 287-byte block. Signed values are stored
// as their low byte (bass -2 at 16 is 0xFE), preset frequencies are big-endian (0x8000 | 10110 =
// 0xA77E), preset names are 9 bytes (a length byte and 8 characters), and source names are 15
// bytes. For example, preset 11 starts at 51 + 2 * 11 = 73.
TEST(MakeGeneralData, FieldsAtTheirOffsets) {
    DeviceData d = model::newDevice(model::kDeviceTypeMZA1);
    d.flagA = true;
    d.paging = false;
    d.autoMute = true;
    d.tunerEurope = true;
    d.settingA = 10;
    d.frontPanelIrZone = -1;
    d.unitId = 3;
    d.zones[0].defaultVolume = 21;
    d.zones[5].maximumVolume = 300;  // cut to its low byte
    d.zones[1].bass = -2;
    d.zones[2].partyMode = 0;
    d.zones[4].paging = 0;
    d.sourceVolumeOffsets = {1, -1, 0, 5};
    d.presetFrequencies[0] = 0x8000 | 10110;
    d.presetFrequencies[11] = 1010;
    d.presetNames[0] = "Classical Radio";
    d.presetNames[1] = "Jazz";
    d.sourceNames[0] = "TUNER";
    d.sourceNames[3] = "A very long source name";
    const Bytes g = MakeGeneralData(d);
    ASSERT_EQ(g.size(), 287u);
    // Byte 7 is settingA (10) and byte 8 is frontPanelIrZone -1 stored as 0xFF.
    EXPECT_EQ(Bytes(g.begin(), g.begin() + 9), (Bytes{1, 2, 3, 4, 9, 0x45, 0, 10, 0xFF}));
    EXPECT_EQ(g[9], 21);
    EXPECT_EQ(g[16], 0xFE);
    EXPECT_EQ(g[33], 20);
    EXPECT_EQ(g[44], 300 & 0xFF);
    EXPECT_EQ(Bytes(g.begin() + 45, g.begin() + 51), (Bytes{1, 0xFF, 0, 5, 0x3B, 0x2F}));
    EXPECT_EQ(Bytes(g.begin() + 51, g.begin() + 53), (Bytes{0xA7, 0x7E}));
    EXPECT_EQ(Bytes(g.begin() + 73, g.begin() + 75), (Bytes{0x03, 0xF2}));
    // The name is cut to 8 characters, and its length byte says 8, not 15.
    EXPECT_EQ(std::string(g.begin() + 75, g.begin() + 84), std::string("\x08" "Classica"));
    EXPECT_EQ(std::string(g.begin() + 84, g.begin() + 93), std::string("\x04" "Jazz\0\0\0\0", 9));
    EXPECT_EQ(std::string(g.begin() + 183, g.begin() + 198), std::string("TUNER\0\0\0\0\0\0\0\0\0\0", 15));
    // A long source name keeps 14 characters plus a zero, so it always ends in a terminator.
    EXPECT_EQ(std::string(g.begin() + 228, g.begin() + 243), std::string("A very long so\0", 15));
    EXPECT_EQ(g[244], 3);
    // Bytes 245 onward stay zero in the plain block; PrepareTransfer fills them with the bank
    // table.
    EXPECT_TRUE(std::all_of(g.begin() + 245, g.end(), [](std::uint8_t b) { return b == 0; }));

    // Bit 2 goes off when any macro sends an RS-232 string; bit 7 is North America.
    d.tunerEurope = false;
    // An IR step turned into a code of two bytes with no categories, which the test uses as an
    // RS-232 string; starting from 0x45, bit 2 is cleared and bit 7 set, giving 0xC1.
    model::MacroStep rs = ir(0);
    rs.code->categoryCount = 0;
    rs.code->repeatStart = 0;
    rs.code->repeatLength = 2;
    rs.code->code = {'O', 'K'};
    setMacro(d, 3, 5, 199, one(rs));
    EXPECT_EQ(MakeGeneralData(d)[5], 0x81 | 0x40);
}

// The bank table from 245 has three arrays of six 16-bit entries: used length (big-endian) at 245
// + 2b, archive offset (big-endian) at 259 + 2b and CRC16 (little-endian) at 273 + 2b, ending at
// 245 + 36 = 281 inside the 287 bytes.
TEST(PrepareTransfer, ArchiveInTheBankTailsAndFigures) {
    const DeviceData d = sampleDevice();
    const DeviceImage img = BuildImage(d);
    const TransferSet t = PrepareTransfer(d, "Living Room");
    EXPECT_TRUE(t.archiveStored);
    EXPECT_FALSE(t.notice.has_value());
    const Bytes archive = buildReceiveArchive(d, "Living Room");
    ASSERT_EQ(t.banks[0].size(), img.used[0] + archive.size());
    EXPECT_TRUE(std::equal(img.banks[0].begin(), img.banks[0].begin() + img.used[0], t.banks[0].begin()));
    EXPECT_TRUE(std::equal(archive.begin(), archive.end(), t.banks[0].begin() + img.used[0]));
    for (int b = 1; b < 6; ++b) EXPECT_TRUE(t.banks[std::size_t(b)].empty());

    const Bytes& g = t.generalData;
    ASSERT_EQ(g.size(), 287u);
    const Bytes plain = MakeGeneralData(d);
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 245, g.begin()));
    // The used length counts the archive, while the offset at 259 is where the archive starts,
    // that is, the image's own used length.
    EXPECT_EQ(getBE16(&g[245]), t.banks[0].size());
    EXPECT_EQ(getBE16(&g[259]), img.used[0]);
    EXPECT_EQ(getLE16(&g[273]), crc16Modbus(t.banks[0]));
    for (int b = 1; b < 6; ++b) {
        EXPECT_EQ(getBE16(&g[245 + 2 * b]), 0);
        EXPECT_EQ(getBE16(&g[259 + 2 * b]), 0);
        EXPECT_EQ(getBE16(&g[273 + 2 * b]), 0);
    }

    // Devices are compared through their stored bytes, so any field that the stream does not keep
    // is not compared.
    const ReceivedDesign back = readTransferSet(t.generalData, spans(t), model::kDeviceTypeMZA1);
    EXPECT_EQ(back.designName, "Living Room");
    EXPECT_EQ(model::writeDeviceStream(back.device), model::writeDeviceStream(d));
}

// A seeded generator makes the incompressible data the same on each run.
TEST(PrepareTransfer, ArchiveSpillsIntoTheNextBanks) {
    // Macros of random direct entries fill bank 0 and leave an archive that
    // does not compress well, so it runs over several banks.
    DeviceData d = model::newDevice(model::kDeviceTypeMZA1);
    std::mt19937 rng(7);
    for (std::uint32_t n = 1; n <= 60; ++n) {
        Steps s;
        for (int k = 0; k < 64; ++k) {
            model::MacroStep st = step(model::kStepDirect);
            for (int j = 0; j < 7; ++j) st.data[std::size_t(j)] = std::uint8_t(rng());
            s.push_back(std::move(st));
        }
        setMacro(d, 0, 254, n, s);
    }
    const DeviceImage img = BuildImage(d);
    const TransferSet t = PrepareTransfer(d, "Spill");
    ASSERT_TRUE(t.archiveStored);
    const Bytes& g = t.generalData;
    int parts = 0;
    for (int b = 0; b < 6; ++b) {
        const std::size_t used = getBE16(&g[245 + 2 * b]);
        EXPECT_EQ(t.banks[std::size_t(b)].size(), used);
        // A bank holds a part of the archive exactly when its used length exceeds what the image
        // alone uses there.
        if (used > img.used[std::size_t(b)]) {
            ++parts;
            EXPECT_EQ(getBE16(&g[259 + 2 * b]), img.used[std::size_t(b)]);
        }
        // A bank that passes the archive on to the next is filled to the end.
        if (used && b + 1 < 6 && getBE16(&g[245 + 2 * b + 2]) > img.used[std::size_t(b) + 1]) {
            EXPECT_EQ(used, 32768u);
        }
    }
    EXPECT_GE(parts, 2);
    const ReceivedDesign back = readTransferSet(t.generalData, spans(t), model::kDeviceTypeMZA1);
    EXPECT_EQ(model::writeDeviceStream(back.device), model::writeDeviceStream(d));
}

// Items 0 to 199 go to group 0, key 254, numbers 1 to 200, and the rest to group 3, key 0. For
// example n = 250 gives 250 / 200 = 1, so group 3, number 250 % 200 = 50.
TEST(PrepareTransfer, ArchiveThatDoesNotFitIsDropped) {
    DeviceData d = model::newDevice(model::kDeviceTypeMZA1);
    std::mt19937 rng(3);
    for (std::uint32_t n = 0; n < 330; ++n) {
        Steps s;
        for (int k = 0; k < 64; ++k) {
            model::MacroStep st = step(model::kStepDirect);
            for (int j = 0; j < 7; ++j) st.data[std::size_t(j)] = std::uint8_t(rng());
            s.push_back(std::move(st));
        }
        setMacro(d, n / 200 ? 3 : 0, n / 200 ? 0 : 254, n / 200 ? n % 200 : n + 1, s);
    }
    const DeviceImage img = BuildImage(d);
    const TransferSet t = PrepareTransfer(d, "Too big");
    EXPECT_FALSE(t.archiveStored);
    ASSERT_TRUE(t.notice.has_value());
    EXPECT_EQ(t.notice->id(), 21123);
    // With the archive dropped, each bank carries only its image, and 0xFFFF in the offset array
    // marks that no bank holds an archive part.
    for (int b = 0; b < 6; ++b) {
        EXPECT_EQ(t.banks[std::size_t(b)].size(), img.used[std::size_t(b)]);
        EXPECT_EQ(getBE16(&t.generalData[245 + 2 * b]), img.used[std::size_t(b)]);
        EXPECT_EQ(getBE16(&t.generalData[259 + 2 * b]), 0xFFFF);
    }
    try {
        readTransferSet(t.generalData, spans(t), model::kDeviceTypeMZA1);
        ADD_FAILURE() << "read a dropped archive";
    } catch (const MessageError& e) {
        EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
    }
}

// The hex form has 40 characters, 20 bytes. Names and item text do not enter the digest; a macro
// byte or a zone setting does.
TEST(ImageDigest, FollowsTheRunnableContentOnly) {
    const DeviceData d = sampleDevice();
    const ImageDigest base = ComputeImageDigest(d);
    EXPECT_EQ(digestHex(base).size(), 40u);

    DeviceData renamed = d;
    renamed.directoryText = "Another name";
    renamed.zoneNames[0] = "Kitchen";
    renamed.groups[0].find(254, 1)->text = "TV";
    EXPECT_EQ(ComputeImageDigest(renamed), base);

    DeviceData oneByte = d;
    oneByte.groups[0].find(254, 1)->macro->steps[1].data[1] = 6;
    EXPECT_NE(ComputeImageDigest(oneByte), base);

    DeviceData setting = d;
    setting.zones[3].treble = 2;
    EXPECT_NE(ComputeImageDigest(setting), base);
}

// Digests of fixed designs, computed once and pinned: any change in what
// enters the digest, or in its order (banks first, general data last), shows
// here.
TEST(ImageDigest, FixedDesignsKeepTheirDigests) {
    DeviceData tuned = sampleDevice();
    tuned.zones[3].treble = 2;
    tuned.unitId = 3;
    const struct {
        const char* name;
        DeviceData device;
        const char* digest;
    } cases[] = {
        {"new MZA1", model::newDevice(model::kDeviceTypeMZA1), "5ee18897ae57c448d02015823ea8396cc6cc51d3"},
        {"three macros", sampleDevice(), "db46891a6b4b37402d1db7439f7a4b5a977bb402"},
        {"three macros, settings changed", tuned, "a4819935f6f7017668d2e4159bd37eba1589f5b1"},
    };
    for (const auto& c : cases) EXPECT_EQ(digestHex(ComputeImageDigest(c.device)), c.digest) << c.name;
}

// A transfer set laid out by hand: general data, bank 0 holding `junk`
// bytes and then the archive, bank 1 holding items only (offset 0).
struct HandSet {
    // Zero-filled, so each archive offset is 0 unless a test sets it.
    Bytes general = Bytes(287, 0);
    std::array<Bytes, 6> banks;
    std::array<ByteSpan, 6> spans() const {
        std::array<ByteSpan, 6> s;
        for (int b = 0; b < 6; ++b) s[std::size_t(b)] = banks[std::size_t(b)];
        return s;
    }
    // Rewrites the used lengths from the actual bank sizes; tests call it after changing banks and
    // then overwrite a single entry to break one check.
    void fix() {
        for (int b = 0; b < 6; ++b) putBE16(&general[245 + 2 * b], std::uint16_t(banks[std::size_t(b)].size()));
    }
};

// Bank 0 holds 100 filler bytes and then the archive, so its offset is 100; bank 1 has 40 bytes of
// items and offset 0, which the reader must treat as holding no archive part.
HandSet handSet(const Bytes& archive) {
    HandSet h;
    h.banks[0] = Bytes(100, 0xAA);
    h.banks[0].insert(h.banks[0].end(), archive.begin(), archive.end());
    putBE16(&h.general[259], 100);
    h.banks[1] = Bytes(40, 0x55);  // items, no archive part: offset stays 0
    h.fix();
    return h;
}

// An archive around `container`, stored or zlib-packed.
Bytes wrap(const Bytes& container, std::uint8_t format, std::uint16_t magic = 0xDEAF) {
    // Header of 17 bytes: magic (LE16 at 0), unpacked size (LE32 at 2), packed size (LE32 at 6),
    // CRC32 of the packed bytes (LE32 at 10), format at 14, then two more bytes. Format 2 is
    // packed with zlib's compress, and any other format stores the container as is.
    Bytes packed = container;
    if (format == 2) {
        uLongf n = compressBound(uLong(container.size()));
        packed.resize(n);
        compress(packed.data(), &n, container.data(), uLong(container.size()));
        packed.resize(n);
    }
    ByteWriter w;
    w.le16(magic);
    w.le32(std::uint32_t(container.size()));
    w.le32(std::uint32_t(packed.size()));
    w.le32(kv::crc32(packed.data(), packed.size()));
    w.u8(format);
    w.u8(5);
    w.u8(0);
    w.append(packed);
    return w.take();
}

// The header is 13 bytes, the name fills 128 bytes from offset 13, and the device stream starts at
// 141. The 32-bit values at offsets 4 and 9 hold those two starts, which is why writing at offset
// 9 moves a section outside the data.
Bytes container(const DeviceData& d, const std::string& name, std::uint16_t magic = 0xBEEF) {
    const Bytes stream = model::writeDeviceStream(d);
    ByteWriter c;
    c.le16(magic);
    c.u8(2);
    c.u8(11);
    c.le32(13);
    c.u8(10);
    c.le32(13 + 128);
    c.fixedString(name, 128);
    c.append(stream);
    return c.take();
}

// Both formats must read alike. Bank 1 is skipped because its offset is 0, even though it has a
// used length.
TEST(ReceiveArchive, BanksWithItemsButNoPartAreLeftOut) {
    // Small enough to sit in one bank even when stored uncompressed.
    DeviceData d = DeviceData::create(model::kDeviceTypeMZA1);
    d.zoneNames[2] = "Den";
    for (std::uint8_t format : {1, 2}) {
        const HandSet h = handSet(wrap(container(d, "Den"), format));
        const ReceivedDesign r = readTransferSet(h.general, h.spans(), model::kDeviceTypeMZA1);
        EXPECT_EQ(r.designName, "Den");
        EXPECT_EQ(model::writeDeviceStream(r.device), model::writeDeviceStream(d));
    }
}

// Each case breaks exactly one check and expects a message naming it. badFormat changes the format
// byte at 14, badLength raises the packed size at 6 by one, and the unpacked-size edits at 2 give
// a mismatch with what zlib produces, a stored size that differs from the data, or a size too
// large to accept.
TEST(ReceiveArchive, EveryFailedCheckIsAClearError) {
    const DeviceData d = sampleDevice();
    const Bytes good = wrap(container(d, "Den"), 2);
    struct Case {
        const char* name;
        Bytes archive;
        const char* says;
    };
    Bytes badCrc = good;
    badCrc.back() ^= 1;
    Bytes badFormat = good;
    badFormat[14] = 3;
    Bytes badLength = good;
    putLE32(&badLength[6], getLE32(&badLength[6]) + 1);
    Bytes hugeLength = good;
    putLE32(&hugeLength[2], 0xFFFFFFF0u);
    Bytes wrongUnpacked = wrap(container(d, "Den"), 2);
    putLE32(&wrongUnpacked[2], getLE32(&wrongUnpacked[2]) - 1);
    Bytes storedMismatch = wrap(container(d, "Den"), 1);
    putLE32(&storedMismatch[2], 5);
    Bytes sectionOutside = container(d, "Den");
    putLE32(&sectionOutside[9], 1u << 30);
    Bytes damagedStream = container(d, "Den");
    // Keeps 5 bytes of the device stream after the 141-byte header and name.
    damagedStream.resize(13 + 128 + 5);
    damagedStream[13 + 128] = 0x01;  // a device chunk cut short
    damagedStream[13 + 128 + 1] = 0x80;
    damagedStream[13 + 128 + 2] = 0xF0;
    const std::vector<Case> cases = {
        {"short", Bytes(good.begin(), good.begin() + 10), "shorter than its header"},
        {"magic", wrap(container(d, "Den"), 2, 0xDEAD), "magic"},
        {"crc", badCrc, "checksum"},
        {"format", badFormat, "unknown format"},
        {"length", badLength, "stated length"},
        {"huge unpacked length", hugeLength, "larger than"},
        {"wrong unpacked length", wrongUnpacked, "damaged"},
        {"stored length", storedMismatch, "stored length"},
        {"inner magic", wrap(container(d, "Den", 0xBEEE), 2), "magic"},
        {"section outside", wrap(sectionOutside, 1), "outside"},
        {"no device", wrap(Bytes{0xEF, 0xBE, 0}, 1), "no device"},
        {"directory cut", wrap(Bytes{0xEF, 0xBE, 3, 10}, 1), "end early"},
        {"device stream damaged", wrap(damagedStream, 1), "device data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            readReceiveArchive(c.archive, model::kDeviceTypeMZA1);
            ADD_FAILURE() << "accepted";
        } catch (const MessageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

// Four set-level failures in turn: no bank used, a used length larger than the bank given, an
// archive offset past the used length, and general data cut to 100 bytes, shorter than the bank
// table.
TEST(ReceiveArchive, TransferSetChecks) {
    const DeviceData d = sampleDevice();
    HandSet empty;
    empty.fix();
    try {
        readTransferSet(empty.general, empty.spans(), model::kDeviceTypeMZA1);
        ADD_FAILURE();
    } catch (const MessageError& e) {
        EXPECT_EQ(e.id(), 21113);
        EXPECT_STREQ(e.what(), "All pages are empty.");
    }
    HandSet h = handSet(wrap(container(d, "Den"), 2));
    putBE16(&h.general[245], std::uint16_t(h.banks[0].size() + 1));  // says more than was read
    EXPECT_THROW(readTransferSet(h.general, h.spans(), model::kDeviceTypeMZA1), MessageError);
    h.fix();
    putBE16(&h.general[259], std::uint16_t(h.banks[0].size() + 1));  // part beyond the used length
    EXPECT_THROW(readTransferSet(h.general, h.spans(), model::kDeviceTypeMZA1), MessageError);
    EXPECT_THROW(readTransferSet(ByteSpan(h.general.data(), 100), h.spans(), model::kDeviceTypeMZA1), MessageError);
}

// The report and the file names run through Bank6Size and bank6 even though the set has six banks;
// that last file is written empty.
TEST(BankFiles, WrittenWithTheirSizes) {
    const TransferSet t = PrepareTransfer(sampleDevice(), "Den");
    const auto folder = std::filesystem::temp_directory_path() / ("kv-banks-" + std::to_string(::getpid()));
    const std::string report = writeBankFiles(t, folder);
    EXPECT_EQ(report, "Files written.  Bank0Size = " + std::to_string(t.banks[0].size()) +
                          "    Bank1Size = 0    Bank2Size = 0    Bank3Size = 0    Bank4Size = 0    Bank5Size = 0    "
                          "Bank6Size = 0    GenSize = 287");
    EXPECT_EQ(std::filesystem::file_size(folder / "mza1_bank0.bin"), t.banks[0].size());
    EXPECT_EQ(std::filesystem::file_size(folder / "mza1_bank6.bin"), 0u);
    EXPECT_EQ(std::filesystem::file_size(folder / "mza1_gdata.bin"), 287u);
    std::filesystem::remove_all(folder);
    EXPECT_EQ(defaultBankFileFolder().parent_path(), std::filesystem::temp_directory_path());
}

// Reads one folder level: subfolders show as "(folder)" without their contents, which is why the
// image folder is compared separately.
std::map<std::string, std::string> folderContents(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        if (e.is_directory()) {
            files[e.path().filename().string()] = "(folder)";
            continue;
        }
        std::ifstream in(e.path(), std::ios::binary);
        files[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// Work is cancelled from another thread at progress report n, for n = 1, 2 and so on. Every
// cancelled run must leave both folders byte for byte as before. The first run that the helper
// does not report as cancelled ends the loop and must have changed the files.
TEST(Cancel, ABuildAndItsWritesCancelledFromAnotherThreadLeaveEveryFileAsItWas) {
    const auto folder = std::filesystem::temp_directory_path() / ("kv-cancel-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    const std::filesystem::path images = folder / "image";
    const std::string system = (folder / "s.mza").string();
    std::filesystem::create_directories(folder);
    // What is there before: the image and the system of an earlier design.
    DeviceData earlier = model::newDevice(model::kDeviceTypeMZA1);
    writeTransferSet(PrepareTransfer(earlier, "Old"), images);
    model::SystemFile::create(system).addDevice(earlier, "Old");

    struct Case {
        const char* what;
        std::function<void(Progress&)> work;
    };
    const Case cases[] = {
        {"build and write the transfer set",
         [&](Progress& p) {
             // The lambda is invoked at once, so the building phase (0 to 80) closes before the
             // writing phase (80 to 100) opens.
             const TransferSet set = [&] {
                 Progress::Phase building(p, 0, 80);
                 return PrepareTransfer(sampleDevice(), "Den", {}, p);
             }();
             Progress::Phase writing(p, 80, 100);
             writeTransferSet(set, images, p);
         }},
        {"save the device into the system file",
         [&](Progress& p) {
             model::editSystemDevice(system, 0, {},
                                     [](DeviceData& d) {
                                         d = sampleDevice();
                                         return true;
                                     },
                                     p);
         }},
    };
    for (const auto& c : cases) {
        const auto before = folderContents(folder);
        const auto imagesBefore = folderContents(images);
        int cancelled = 0;
        for (int n = 1;; ++n) {
            if (!kv::test::cancelledFromThisThreadAtReport(n, c.work)) break;
            ++cancelled;
            ASSERT_EQ(folderContents(folder), before) << c.what << ", cancelled at report " << n;
            ASSERT_EQ(folderContents(images), imagesBefore) << c.what << ", cancelled at report " << n;
        }
        // At least two cancelled runs show that the work reports progress more than once.
        EXPECT_GE(cancelled, 2) << c.what;
        EXPECT_NE(std::make_pair(folderContents(folder), folderContents(images)), std::make_pair(before, imagesBefore))
            << c.what << ": the uncancelled run writes";
    }
    // The last run of each wrote the new design whole.
    const TransferSet expected = PrepareTransfer(sampleDevice(), "Den");
    const auto written = folderContents(images);
    EXPECT_EQ(written.at("gdata.bin"), std::string(expected.generalData.begin(), expected.generalData.end()));
    EXPECT_EQ(written.at("bank0.bin"), std::string(expected.banks[0].begin(), expected.banks[0].end()));
    // The image folder must hold exactly seven entries after the complete write.
    EXPECT_EQ(written.size(), 7u);
    // Item 2 under key 254 exists only in sampleDevice, so its macro shows that the saved device
    // replaced the earlier one.
    EXPECT_TRUE(model::readSystemDevice(system, 0).groups[0].find(254, 2)->macro);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kv::compiler::test
