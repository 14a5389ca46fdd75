/*
 * Checks BuildImage, which lays a DeviceData design out over six memory banks. The start of bank 0
 * is a fixed part holding the frame table and the five-byte button records; deduplicated IR codes
 * and macro blocks are then placed first-fit after it. The tests trace how records and EXC
 * instructions point into the banks by bank code and 0x8000-based address, and how identical
 * macros share one item. They also cover how a global key copies the record of its first-page key,
 * and which designs fail with BanksFullError or with a MessageError naming the button.
 * GetMemoryUsage, placeFirstFit and the engineering-mode listing file are checked alongside.
 */
#include "MacroBuilder.h"
#include "compiler/DeviceImage.h"
#include "compiler/DeviceIrCode.h"
#include "compiler/Instruction.h"
#include "compiler/Messages.h"
#include "compiler/Transfer.h"

#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

namespace kv::compiler::test {
namespace {

using model::DeviceData;

// The function returns void so that ASSERT_NE can be used. On a missing slot it returns at once
// instead of dereferencing null, and the calling test goes on with that macro unset.
void setMacro(DeviceData& d, std::size_t group, std::uint32_t key, std::uint32_t number, const Steps& steps) {
    model::CommandSlot* s = d.groups[group].find(key, number);
    ASSERT_NE(s, nullptr);
    s->macro = std::make_unique<model::Macro>(macroOf(steps));
}

std::uint32_t recordOffset(std::uint32_t frame, std::uint32_t record) {
    // Records are stored frame after frame, five bytes each; for example, frame 1, record 8 lies
    // at kButtonTableOffset + (kRecordsPerFrame + 8) * 5.
    return kButtonTableOffset + (kRecordsPerFrame * frame + record) * 5;
}

// The five bytes of a button record.
Bytes record(const DeviceImage& img, std::uint32_t frame, std::uint32_t rec) {
    // Reads bank 0 only, since the button table is inside its fixed part.
    const auto* p = img.banks[0].data() + recordOffset(frame, rec);
    return Bytes(p, p + 5);
}

TEST(BuildImage, EmptyDesignIsTheFixedPartOfBankZero) {
    const DeviceData d = model::newDevice(model::kDeviceTypeMZA1);
    const DeviceImage img = BuildImage(d);
    EXPECT_EQ(img.used, (std::array<std::uint32_t, 6>{23976, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(img.irCodes.empty());
    EXPECT_TRUE(img.macros.empty());
    // Frame table: f + 1, 0, 0x8024 + 2660 f.
    EXPECT_EQ(Bytes(img.banks[0].begin(), img.banks[0].begin() + 8), (Bytes{1, 0, 0x80, 0x24, 2, 0, 0x8A, 0x88}));
    // Frame 1 gives 0x8024 + 2660 = 0x8A88 above, and frame 8, the ninth four-byte entry at bytes
    // 32 to 35, gives 0x8024 + 8 * 2660 = 0xD344.
    EXPECT_EQ(Bytes(img.banks[0].begin() + 32, img.banks[0].begin() + 36), (Bytes{9, 0, 0xD3, 0x44}));
    // With no macros, the rest of the fixed part, button table included, stays zero.
    for (std::size_t i = 36; i < kBank0FixedSize; ++i) ASSERT_EQ(img.banks[0][i], 0) << i;

    const MemoryUsage u = GetMemoryUsage(d);
    EXPECT_TRUE(u.fits);
    // The labels follow from byte counts: 23976 / 1024 = 23.4 KB of system data, and the 192 KB
    // total (196608 bytes) less 23976 leaves 172632 bytes, 168.6 KB free.
    EXPECT_EQ(memoryUsageLabels(u),
              (std::array<std::string, 4>{"Commands (0.0 KB)", "Macros (0.0 KB)", "System Data (23.4 KB)",
                                          "Free (168.6 KB)"}));
}

TEST(BuildImage, ButtonsFramesSharingAndLinking) {
    DeviceData d = model::newDevice(model::kDeviceTypeMZA1);
    // Each macro has three steps; b differs from a only in the delay's second data byte, so it
    // must not be merged with a.
    const Steps a = join({one(ir(1)), one(step(model::kStepDelay, {1, 0})), one(ir(2))});
    Steps b = a;
    b[1].data[1] = 1;  // one byte differs
    setMacro(d, 0, 254, 5, a);
    setMacro(d, 1, 254, 9, a);      // identical: shares the item
    setMacro(d, 2, 254, 532, b);    // differs: a second item
    setMacro(d, 3, 1, 17, one(ir(2)));  // zone 2, command 17
    const DeviceImage img = BuildImage(d);

    // ir(1) and ir(2) are stored once each although ir(2) appears in three macros; three macros
    // remain because a is shared by groups 0 and 1.
    ASSERT_EQ(img.irCodes.size(), 2u);
    ASSERT_EQ(img.macros.size(), 3u);
    const std::uint32_t code0 = kBank0FixedSize, code1 = code0 + img.irCodes[0].length;
    EXPECT_EQ(img.irCodes[0].offset, code0);
    EXPECT_EQ(img.irCodes[0].data, toDeviceIrCode(irCode(1)));
    const ImageItem& ma = img.macros[0];
    // Codes come first and macros after them, each directly after the previous item in bank 0.
    EXPECT_EQ(ma.offset, code1 + img.irCodes[1].length);
    EXPECT_EQ(img.used[0], ma.offset + ma.length + img.macros[1].length + img.macros[2].length);

    // A record holds the bank code in byte 0 and the macro address big-endian in bytes 3 and 4.
    // Numbers 5, 9 and 532 under key 254 land at records 4, 8 and 531 of frames 0, 1 and 2, while
    // group 3 key 1 number 17 lands at record 17 of frame 4.
    const Bytes recA = {0x00, 0, 0, std::uint8_t(ma.address() >> 8), std::uint8_t(ma.address())};
    EXPECT_EQ(record(img, 0, 4), recA);
    EXPECT_EQ(record(img, 1, 8), recA);
    EXPECT_NE(record(img, 2, 531), recA);
    EXPECT_EQ(record(img, 4, 17), (Bytes{0, 0, 0, std::uint8_t(img.macros[2].address() >> 8),
                                         std::uint8_t(img.macros[2].address())}));
    // Number 6 has no macro, so its record stays all zero.
    EXPECT_EQ(record(img, 0, 5), Bytes(5, 0));

    // Linked EXC: address of the code and its bank code in b4..b6.
    const std::uint8_t* exc0 = img.banks[0].data() + ma.offset + 1;
    EXPECT_EQ(exc0[0], kOpExc);
    // Addresses are 0x8000 plus the offset within the bank; byte 6 is the bank code, 0 for bank 0.
    EXPECT_EQ(getBE16(exc0 + 4), 0x8000 + code0);
    EXPECT_EQ(exc0[6], 0);
    const std::uint8_t* exc2 = exc0 + 14;
    EXPECT_EQ(getBE16(exc2 + 4), 0x8000 + code1);
    // The items' bytes sit at their offsets.
    EXPECT_TRUE(std::equal(img.irCodes[1].data.begin(), img.irCodes[1].data.end(), img.banks[0].begin() + code1));
}

TEST(BuildImage, GlobalKeyRunsTheMacroOfItsFirstPageKey) {
    DeviceData d = model::newDevice(model::kDeviceTypeMZA1);
    setMacro(d, 0, 254, 4, one(ir(1)));
    setMacro(d, 0, 254, 80, one(ir(2)));  // page 1, key 4: replaced
    // Key 4 (index 3) is marked global. Records 79 and 155, key 4 on pages 1 and 2 and 76 records
    // apart, copy record 3, and the macro set on number 80 is not built.
    d.flagSet.assign(76, false);
    d.flagSet[3] = true;
    const DeviceImage img = BuildImage(d);
    EXPECT_EQ(img.macros.size(), 1u);
    EXPECT_EQ(record(img, 0, 79), record(img, 0, 3));
    EXPECT_EQ(record(img, 0, 155), record(img, 0, 3));  // page 2 key 4, without a macro of its own
    // Record 4 belongs to number 5, which has no macro.
    EXPECT_EQ(record(img, 0, 4), Bytes(5, 0));
}

TEST(PlaceFirstFit, ItemsStayBelowTheBankSize) {
    struct Case {
        std::uint32_t used0;
        std::uint16_t length;
        int bank;
    };
    // An item must end at or below 32767: 32667 + 100 = 32767 stays in bank 0, while 32668 + 100 =
    // 32768 moves to bank 1 at offset 0, as does anything past that.
    for (const auto& c : std::vector<Case>{{32767 - 100, 100, 0}, {32768 - 100, 100, 1}, {32000, 1000, 1}}) {
        std::array<std::uint32_t, kBankCount> used{c.used0, 0, 0, 0, 0, 0};
        ImageItem it;
        it.length = c.length;
        placeFirstFit(it, used);
        EXPECT_EQ(it.bank, c.bank) << c.used0;
        EXPECT_EQ(it.offset, c.bank == 0 ? c.used0 : 0u);
    }
    std::array<std::uint32_t, kBankCount> full;
    full.fill(32700);
    ImageItem big;
    big.length = 68;
    // With every bank at 32700, only items up to 67 bytes fit (32700 + 67 = 32767); 68 bytes find
    // no bank and throw BanksFullError.
    EXPECT_THROW(placeFirstFit(big, full), BanksFullError);
    big.length = 67;
    EXPECT_NO_THROW(placeFirstFit(big, full));
}

// 31 button tests of 8 instructions: 1737-byte blocks, distinct by `n`.
Steps bigMacro(int n) {
    Steps s;
    // 1737 = 31 * 8 * 7 + 1, the extra byte being the block's count byte; only the first step
    // carries n.
    for (int k = 0; k < 31; ++k) s.push_back(step(model::kStepButtonTest, {1, 0, 0, std::uint8_t(k == 0 ? n : 0), 0}));
    return s;
}

TEST(BuildImage, ButtonRecordsOfMacrosInLaterBanksCarryTheirBankCode) {
    // 1737-byte macros: 5 fit after the fixed part of bank 0, 18 in each
    // further bank. Records name the bank by its code in the high nibble of
    // byte 0 (banks 1 and 2 have codes 1 and 2, banks 3 to 5 code 0) and the
    // macro by 0x8000 + its offset in that bank.
    DeviceData d = model::newDevice(model::kDeviceTypeMZA1);
    for (int n = 0; n < 42; ++n) setMacro(d, 0, 254, std::uint32_t(n + 1), bigMacro(n));
    const DeviceImage img = BuildImage(d);
    // 23976 + 5 * 1737 = 32661, and a sixth would reach 34398. 18 * 1737 = 31266, and a nineteenth
    // would reach 33003. So 5 + 18 + 18 = 41 macros fill banks 0 to 2, and the 42nd goes to bank
    // 3.
    EXPECT_EQ(img.used, (std::array<std::uint32_t, 6>{23976 + 5 * 1737, 18 * 1737, 18 * 1737, 1737, 0, 0}));
    struct Case {
        std::uint32_t record;
        Bytes expected;
    };
    // The fifth macro sits at 23976 + 4 * 1737 = 30924, and 0x8000 + 30924 = 0xF8CC. Record 6 is
    // the second item in bank 1, at offset 1737, giving 0x86C9.
    for (const auto& c : std::vector<Case>{{4, {0x00, 0, 0, 0xF8, 0xCC}},
                                           {5, {0x10, 0, 0, 0x80, 0x00}},
                                           {6, {0x10, 0, 0, 0x86, 0xC9}},
                                           {23, {0x20, 0, 0, 0x80, 0x00}},
                                           {41, {0x00, 0, 0, 0x80, 0x00}}})
        EXPECT_EQ(record(img, 0, c.record), c.expected) << c.record;
    EXPECT_TRUE(std::equal(img.macros[41].data.begin(), img.macros[41].data.end(), img.banks[3].begin()));
}

TEST(BuildImage, ExcOfACodeInBankOneCarriesItsBankCodeAndAddress) {
    // 448 distinct 23-byte codes: 382 fit after the fixed part of bank 0
    // (23976 + 382 * 23 = 32762), the rest go to bank 1 from offset 0.
    DeviceData d = model::newDevice(model::kDeviceTypeMZA1);
    int id = 0;
    // Seven macros of 64 IR steps make 448 codes. Each code is 13 header bytes, 6 table bytes and
    // 4 packed bytes for its four-entry sequence: 23 in all.
    for (std::uint32_t m = 1; m <= 7; ++m) {
        Steps s;
        for (int k = 0; k < 64; ++k, ++id) {
            model::MacroStep st = ir(0);
            // Overwrites bytes 3 and 4, the low part of the second duration, stepping by 2 per id
            // so that all 448 codes differ and none are merged.
            putLE16(&st.code->code[3], std::uint16_t(0xF000 - 2 * id));  // a distinct second duration
            s.push_back(std::move(st));
        }
        setMacro(d, 0, 254, m, s);
    }
    const DeviceImage img = BuildImage(d);
    ASSERT_EQ(img.irCodes.size(), 448u);
    ASSERT_EQ(img.irCodes[0].length, 23u);
    EXPECT_EQ(img.irCodes[381].bank, 0);
    EXPECT_EQ(img.irCodes[382].bank, 1);
    EXPECT_EQ(img.irCodes[382].offset, 0);
    // Code 382 is step 62 of the sixth macro; code 381 its step 61.
    const ImageItem& sixth = img.macros[5];
    // Codes are numbered in step order across macros, so the sixth macro holds codes 320 to 383;
    // step 61 starts 1 + 61 * 7 bytes into its block.
    const std::uint8_t* step61 = img.banks[sixth.bank].data() + sixth.offset + 1 + 61 * 7;
    // Code 381 lies at 23976 + 381 * 23 = 32739, address 0x8000 + 32739 = 0xFFE3 with bank code 0;
    // code 382 is at 0x8000 in bank 1 with bank code 1.
    EXPECT_EQ(Bytes(step61, step61 + 14), (Bytes{kOpExc, 0, 0, 2, 0xFF, 0xE3, 0,  //
                                                 kOpExc, 0, 0, 2, 0x80, 0x00, 1}));
}

TEST(BuildImage, TooManyMacrosFillEveryBank) {
    DeviceData d = model::newDevice(model::kDeviceTypeMZA1);
    // 110 macros spread over groups 0 to 2 (50, 50 and 10) need 110 * 1737 = 191070 bytes, more
    // than the banks can hold in 1737-byte items.
    for (int n = 0; n < 110; ++n) setMacro(d, std::size_t(n / 50), 254, std::uint32_t(n % 50 + 1), bigMacro(n));
    try {
        BuildImage(d);
        ADD_FAILURE() << "built";
    } catch (const BanksFullError& e) {
        EXPECT_STREQ(e.what(), "All banks full");
    }
    // GetMemoryUsage does not throw on the same design; it reports the totals with fits false.
    const MemoryUsage u = GetMemoryUsage(d);
    EXPECT_FALSE(u.fits);
    EXPECT_EQ(u.macros, 110u * 1737);
    EXPECT_EQ(tooLargeText(d.modelName), "This file is too large to send to the MZA1.");
}

TEST(BuildImage, MacroTooLongIsRefusedNamingItsPlace) {
    DeviceData d = model::newDevice(model::kDeviceTypeMZA1);
    Steps s = bigMacro(0);
    // 31 button tests compile to 248 instructions; the IR step and one more button test raise this
    // to 257, past the 255-instruction limit.
    s.push_back(ir(1));
    s.push_back(step(model::kStepButtonTest, {1}));
    setMacro(d, 1, 254, 7, s);
    try {
        BuildImage(d);
        ADD_FAILURE() << "built";
    } catch (const MessageError& e) {
        EXPECT_EQ(e.id(), kv::compiler::kMsgMacroTooLong);
        // where names the group and slot, and what puts it in front of the message text.
        EXPECT_EQ(e.message().where, "Press and Hold / button 7") << e.what();
        EXPECT_EQ(std::string(e.what()).rfind("Press and Hold / button 7: This macro needs", 0), 0u) << e.what();
    }

    DeviceData corrupt = model::newDevice(model::kDeviceTypeMZA1);
    model::MacroStep bad = ir(1);
    bad.code->code.resize(4);  // fewer bytes than its header asks for
    setMacro(corrupt, 3, 4, 9, one(bad));
    try {
        BuildImage(corrupt);
        ADD_FAILURE() << "built";
    } catch (const MessageError& e) {
        EXPECT_EQ(e.id(), 21551);
        EXPECT_EQ(e.message().where, "Extra Commands / zone 5 command 009");
        EXPECT_EQ(std::string(e.what()), "Extra Commands / zone 5 command 009: This IR code is corrupted.  Please re-learn it with the ZO Redurad Avozare.");
    }
}

TEST(BuildImage, EngineeringModeWritesTheListingPage) {
    DeviceData d = model::newDevice(model::kDeviceTypeMZA1);
    setMacro(d, 0, 254, 1, join({one(ir(1)), one(step(model::kStepStop))}));
    const auto folder = std::filesystem::temp_directory_path() / ("kv-listing-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const DeviceImage img = BuildImage(d, {true, folder});
    ASSERT_TRUE(img.listingPath.has_value());
    EXPECT_EQ(img.listingPath->filename(), "~ldmacro.htm");
    std::ifstream in(*img.listingPath);
    // The expected link DDA8 is 0x8000 + 23976, the address of the first code right after the
    // fixed part.
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The listing shows linked addresses: the code sits right after the fixed part.
    EXPECT_NE(page.find("EXC IR (nodelay) 0.<a href=\"#indexdda8\">DDA8</a>"), std::string::npos) << page;
    std::filesystem::remove_all(folder);

    // A folder that does not exist is not created: the build still succeeds, with listingError set
    // instead of a path.
    const DeviceImage failed = BuildImage(d, {true, folder / "missing" / "deeper"});
    EXPECT_FALSE(failed.listingPath.has_value());
    EXPECT_EQ(failed.listingError, "unable to open file");
}

}  // namespace
}  // namespace kv::compiler::test
