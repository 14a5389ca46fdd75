/*
 * Tests the firmware file format. Banks packed with packFirmware read back along with a mask of
 * the banks present. Damaged headers or banks are refused with a message number. A file that
 * requires a newer program version than the caller's is refused. The helpers build repeatable byte
 * patterns, turn a thrown MessageError into its id, and recompute the header checksum after an
 * edit.
 */
#include "comms/FirmwareFile.h"

#include "base/Crc32.h"
#include "comms/Messages.h"

#include <gtest/gtest.h>

#include <functional>

namespace kv::comms {
namespace {

// Gives repeatable filler bytes, and the seed makes banks built from different seeds differ.
Bytes pattern(std::size_t n, int seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t((i * 7 + seed) ^ (i >> 5));
    return b;
}

// Returns 0 when f finishes, so 0 means accepted; any exception other than MessageError passes on
// to the test.
int messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const MessageError& e) {
        return e.message().id;
    }
    return 0;
}

// Re-seals the header after an edit, so only the edit itself is wrong.
void reseal(Bytes& file) {
    // The checksum field is zeroed first because the checksum covers the first 59 header bytes,
    // and the field itself (bytes 55 to 58) lies inside that range.
    putLE32(file.data() + 55, 0);
    putLE32(file.data() + 55, crc32(file.data(), 59));
}

TEST(FirmwareFile, PackedBanksReadBackWithTheirMask) {
    const Bytes one = pattern(32768, 1), three = pattern(9, 3);
    const Bytes file = packFirmware(20, 1, 5, {std::nullopt, one, three});
    const FirmwareImage image = readFirmwareImage(file);
    EXPECT_EQ(image.header.productType, 20);
    // Bank 0 is absent and banks 1 and 2 are present, so the mask is 0x02 | 0x04 = 0x06.
    EXPECT_EQ(image.bankMask, 0x06);
    EXPECT_FALSE(image.banks[0]);
    EXPECT_EQ(*image.banks[1], one);
    EXPECT_EQ(*image.banks[2], three);
    // Stored bytes are scrambled: the zlib header does not show in the file.
    EXPECT_NE(file[image.header.banks[1].offset], 0x78);
}

TEST(FirmwareFile, DamagedFilesAreRefusedWithTheirMessage) {
    const Bytes good = packFirmware(19, 1, 0, {pattern(1000, 9), std::nullopt, std::nullopt});
    // The first bank's offset, read from its descriptor at byte 7, lets the bank-byte case damage
    // stored data instead of the header.
    const std::uint32_t bank0 = getLE32(good.data() + 7);
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        int message;
    } const cases[] = {
        {"short header", [](Bytes& f) { f.resize(58); }, kMsgCannotReadFirmware},
        {"header checksum altered", [](Bytes& f) { f[57] ^= 1; }, kMsgCannotReadFirmware},
        {"a descriptor altered, checksum not", [](Bytes& f) { f[8] ^= 1; }, kMsgCannotReadFirmware},
        {"wrong magic", [](Bytes& f) { f[0] = 0; reseal(f); }, kMsgCannotReadFirmware},
        {"unknown product", [](Bytes& f) { f[4] = 21; reseal(f); }, kMsgFirmwareUnknownProduct},
        {"bank byte altered", [&](Bytes& f) { f[bank0 + 3] ^= 0x10; }, kMsgCannotReadFirmware},
        {"bank cut short", [](Bytes& f) { f.pop_back(); }, kMsgCannotReadFirmware},
        {"bank offset past the end", [](Bytes& f) { putLE32(f.data() + 7, 0xFFFFFFF0); reseal(f); },
         kMsgCannotReadFirmware},
        {"unpacked length wrong", [](Bytes& f) { putLE32(f.data() + 15, 999); reseal(f); }, kMsgCannotReadFirmware},
        {"unpacked length past a bank", [](Bytes& f) { putLE32(f.data() + 15, 40000); reseal(f); },
         kMsgCannotReadFirmware},
    };
    // The untouched file must pass first, so each failure below comes from its own damage and not
    // from the base file.
    ASSERT_EQ(messageOf([&] { readFirmwareImage(good); }), 0);
    for (const Case& c : cases) {
        // Each case damages its own copy, so damage never carries over from one case to the next.
        Bytes f = good;
        c.damage(f);
        EXPECT_EQ(messageOf([&] { readFirmwareImage(f); }), c.message) << c.what;
    }
}

TEST(FirmwareFile, ANewerRequirementThanTheProgramIsRefused) {
    FirmwareHeader h;
    h.minMajor = 1;
    h.minMinor = 5;
    // Versions compare the major number first, then the minor: 1.5 and 2.0 meet a 1.5 requirement,
    // while 1.4 and 0.99 fall short.
    EXPECT_EQ(messageOf([&] { checkFirmwareVersion(h, {1, 5}, "MZAMan"); }), 0);
    EXPECT_EQ(messageOf([&] { checkFirmwareVersion(h, {2, 0}, "MZAMan"); }), 0);
    try {
        checkFirmwareVersion(h, {1, 4}, "MZAMan");
        FAIL();
    } catch (const MessageError& e) {
        EXPECT_EQ(e.message().id, kMsgFirmwareNeedsNewerProgram);
        // 1.05, not 1.5: the minor number is hundredths.
        EXPECT_EQ(std::string(e.what()).substr(0, 62), "This firmware requires the use of MZAMan version 1.05 or later");
    }
    EXPECT_EQ(messageOf([&] { checkFirmwareVersion(h, {0, 99}, "MZAMan"); }), kMsgFirmwareNeedsNewerProgram);
}

}  // namespace
}  // namespace kv::comms
