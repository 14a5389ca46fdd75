/*
 * Tests the packed binary form of remotes and their function blocks: a 67-byte remote header
 * followed by one block per function, each a 40-byte header and its code bytes. Round trips must
 * give back the buffer byte for byte. Unpacking must refuse buffers whose sizes, counts or code
 * lengths run past their bounds. The sample remote carries a well-formed code, a codeless
 * placeholder and a second name differing only in case, so most tests cover all three. Names are
 * limited to 20 characters, and lookup ignores case.
 */
#include <gtest/gtest.h>

#include "base/Bytes.h"
#include "ircode/Duration.h"
#include "ircode/RemoteRecord.h"

using namespace kv::ircode;

namespace {

// A timed code: table {560, 1690, 9000} us, sequence 3 1 | 1 2 1 1.
FunctionBlock sampleFunction(const std::string& name) {
    // The three table durations take 3 bytes each, 9 in all, and the six 1-based indexes follow,
    // making 15 code bytes. repeatStart 2 plus repeatLength 4 accounts for all six entries.
    FunctionBlock f;
    f.codeKind = kCodeKindTimed;
    f.codeFormat = kCodeFormatTimed;
    f.period = 26316;
    f.categoryCount = 3;
    f.repeatStart = 2;
    f.repeatLength = 4;
    f.minimumRepeats = 2;
    f.sustain = 1;
    f.dutyCycle = 33;
    f.reserved1 = 0x11;
    f.reserved2 = 0x22;
    f.captureProtocolVersion = 3;
    f.name = name;
    for (std::uint32_t us : {560u, 1690u, 9000u}) {
        auto b = encodeMicros(us);
        f.code.insert(f.code.end(), b.begin(), b.end());
    }
    for (std::uint8_t i : {3, 1, 1, 2, 1, 1}) f.code.push_back(i);
    return f;
}

RemoteRecord sampleRemote() {
    RemoteRecord r;
    r.manufacturer = "Acme";
    r.type = "TV";
    r.model = "M-100";
    r.functions.push_back(sampleFunction("Power"));
    FunctionBlock placeholder;
    placeholder.name = "Mute";
    r.functions.push_back(placeholder);
    r.functions.push_back(sampleFunction("power"));  // a second one of the same name
    return r;
}

}  // namespace

TEST(FunctionBlock, HeaderLayout) {
    const auto bytes = packFunction(sampleFunction("Power"));
    // 40 header bytes plus the 15 code bytes.
    ASSERT_EQ(bytes.size(), 40u + 15u);
    const kv::Bytes expect{
        0x01, 0x02, 0x00, 0x0F, 0x00, 0xCC, 0x66, 0x03, 0x02, 0x00, 0x04, 0x00, 0x02, 0x01, 0x21, 0x11, 0x22,
        0x00, 0x03, 'P',  'o',  'w',  'e',  'r',  0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
        0,    0,    0,    0,    0,    0,
    };
    // Unpacking must consume every byte, and repacking must give back the same buffer.
    EXPECT_EQ(kv::Bytes(bytes.begin(), bytes.begin() + 40), expect);
    std::size_t used = 0;
    const auto back = unpackFunction(bytes, &used);
    EXPECT_EQ(used, bytes.size());
    EXPECT_EQ(packFunction(back), bytes);
}

TEST(FunctionBlock, DecodesTableAndSequence) {
    const auto f = sampleFunction("Power");
    ASSERT_TRUE(f.isWellFormed());
    EXPECT_EQ(f.tableMicros(), (std::vector<std::uint32_t>{560, 1690, 9000}));
    // Index 3 is 9000, 1 is 560 and 2 is 1690.
    EXPECT_EQ(f.sequenceMicros(), (std::vector<std::uint32_t>{9000, 560, 560, 1690, 560, 560}));
}

TEST(FunctionBlock, MalformedCodesAreRecognised) {
    struct Case {
        const char* what;
        void (*spoil)(FunctionBlock&);
    };
    // Each case breaks one rule. Indexes start at 1 and stay within three categories. The code
    // length must equal the table plus repeatStart + repeatLength entries. 40 categories need more
    // bytes than the code has.
    const Case cases[] = {
        {"index 0", [](FunctionBlock& f) { f.code.back() = 0; }},
        {"index past the table", [](FunctionBlock& f) { f.code.back() = 4; }},
        {"code longer than described", [](FunctionBlock& f) { f.code.push_back(1); }},
        {"code shorter than described", [](FunctionBlock& f) { f.repeatLength = 6; }},
        {"category count too large", [](FunctionBlock& f) { f.categoryCount = 40; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto f = sampleFunction("x");
        c.spoil(f);
        EXPECT_FALSE(f.isWellFormed());
        EXPECT_THROW(f.sequenceMicros(), RecordError);
    }
}

TEST(RemoteRecord, PackedBufferRoundTrips) {
    const auto r = sampleRemote();
    const auto buf = packRemote(r);
    ASSERT_EQ(buf.size(), packedSize(r));
    // 67 for the remote header, 55 for each coded function and 40 for the placeholder, which is a
    // header alone: 217.
    EXPECT_EQ(buf.size(), 67u + 55u + 40u + 55u);
    // The first 16-bit field is the total size and the next the function count.
    EXPECT_EQ(kv::getLE16(buf.data()), buf.size());
    EXPECT_EQ(kv::getLE16(buf.data() + 2), 3);
    // The stored used length, 253, is larger than the packed 217, which the fetched-buffer test
    // relies on.
    EXPECT_EQ(storedUsedLength(r), 79u + 3 * 48u + 30u);

    const auto back = unpackRemote(buf);
    EXPECT_EQ(back.manufacturer, "Acme");
    EXPECT_EQ(back.model, "M-100");
    ASSERT_EQ(back.functions.size(), 3u);
    EXPECT_FALSE(back.functions[1].hasCode());
    EXPECT_EQ(packRemote(back), buf);
}

TEST(RemoteRecord, EmptyRemoteIsItsHeader) {
    RemoteRecord r{"Acme", "VCR", "V", {}};
    const auto buf = packRemote(r);
    EXPECT_EQ(buf.size(), 67u);
    EXPECT_EQ(kv::getLE16(buf.data()), 67);
    EXPECT_TRUE(unpackRemote(buf).functions.empty());
}

TEST(RemoteRecord, FetchedBufferWithLargerSizeField) {
    // The engine hands out a block of the stored used length, which is larger
    // than the contents; the tail is zero.
    const auto r = sampleRemote();
    auto buf = packRemote(r);
    const auto used = storedUsedLength(r);
    // Zero padding up to the used length, with a size field to match, must still unpack to three
    // functions.
    buf.resize(used, 0);
    kv::putLE16(buf.data(), static_cast<std::uint16_t>(used));
    const auto back = unpackRemote(buf);
    ASSERT_EQ(back.functions.size(), 3u);
    EXPECT_EQ(back.functions[2].name, "power");
}

TEST(RemoteRecord, RefusesBuffersThatRunPastTheirBounds) {
    const auto good = packRemote(sampleRemote());
    struct Case {
        const char* what;
        kv::Bytes buf;
    };
    std::vector<Case> cases;
    // 66 bytes is one short of the remote header.
    cases.push_back({"shorter than the header", kv::Bytes(good.begin(), good.begin() + 66)});
    cases.push_back({"cut inside a code", kv::Bytes(good.begin(), good.end() - 1)});
    auto smallSize = good;
    kv::putLE16(smallSize.data(), static_cast<std::uint16_t>(good.size() - 1));
    cases.push_back({"size field smaller than the contents", smallSize});
    auto tinySize = good;
    kv::putLE16(tinySize.data(), 10);
    cases.push_back({"size field below the header", tinySize});
    auto moreFunctions = good;
    kv::putLE16(moreFunctions.data() + 2, 4);
    cases.push_back({"count beyond the functions", moreFunctions});
    auto longCode = good;
    // Offset 3 of the first block, just after the 67-byte remote header, is rewritten to 0xFFFF as
    // that block's code length, reaching far past the buffer.
    kv::putLE16(longCode.data() + 67 + 3, 0xFFFF);
    cases.push_back({"code length past the end", longCode});
    for (const auto& c : cases) EXPECT_THROW(unpackRemote(c.buf), RecordError) << c.what;
}

TEST(RemoteRecord, NamesAreCutOrRefusedAtTwentyCharacters) {
    auto r = sampleRemote();
    r.model = std::string(21, 'M');
    EXPECT_THROW(packRemote(r), RecordError);
    r.model = std::string(20, 'M');
    auto buf = packRemote(r);
    EXPECT_EQ(unpackRemote(buf).model, r.model);
    // A field without its NUL reads as its first 20 characters.
    buf[46 + 20] = 'X';
    EXPECT_EQ(unpackRemote(buf).model, r.model);
    // An embedded NUL makes a name invalid.
    EXPECT_FALSE(isValidName(std::string("a\0b", 3)));
}

TEST(RemoteRecord, RefusesRecordsBeyondSixteenBitSizes) {
    RemoteRecord r{"A", "B", "C", {}};
    FunctionBlock big = sampleFunction("big");
    // 67 + 40 + 65429 = 65536, one more than a 16-bit size field holds.
    big.code.resize(65535 - 67 - 40 + 1);
    r.functions.push_back(big);
    EXPECT_THROW(packRemote(r), RecordError);
    big.code.resize(70000);
    // 70000 code bytes cannot fit the block's own 16-bit code length.
    EXPECT_THROW(packFunction(big), RecordError);
}

TEST(RemoteRecord, FindsFunctionsWithoutRegardToCaseFirstMatchWinning) {
    auto r = sampleRemote();
    ASSERT_NE(r.findFunction("POWER"), nullptr);
    // "Power" comes before "power" in the list, so it is the match.
    EXPECT_EQ(r.findFunction("POWER")->name, "Power");
    EXPECT_EQ(r.findFunction("mute")->name, "Mute");
    EXPECT_EQ(r.findFunction("Play"), nullptr);
}
