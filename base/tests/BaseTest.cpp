#include "base/Bytes.h"
#include "base/Cp1252.h"
#include "base/Crc32.h"
#include "base/MessageError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kv {
namespace {

TEST(Crc32, MatchesTheStandardCheckValueAndContinues) {
    const char* s = "123456789";
    EXPECT_EQ(crc32(s, 9), 0xCBF43926u);
    EXPECT_EQ(crc32(crc32(s, 4), s + 4, 5), 0xCBF43926u);
    EXPECT_EQ(crc32(s, 0), 0u);
}

// Blocks worked on several at once give what one call per block gives, for
// counts that leave every remainder of the lanes and lengths with and
// without a tail shorter than a step.
TEST(Crc32, EachBlockOfATableMatchesItsOwnCrc) {
    std::vector<std::uint8_t> data(11 * 80);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 131 + 7);
    for (std::size_t len : {0u, 3u, 8u, 67u, 71u})
        for (std::size_t count = 0; count <= 11; ++count) {
            std::vector<std::uint32_t> out(count + 1, 0xDEADBEEF);
            crc32Each(0x1234, data.data(), len, 80, count, out.data());
            for (std::size_t i = 0; i < count; ++i)
                EXPECT_EQ(out[i], crc32(0x1234, data.data() + i * 80, len)) << len << " " << count << " " << i;
            EXPECT_EQ(out[count], 0xDEADBEEF);  // nothing written past the count
        }
}

// The carry-less multiplication path and the table path give the same CRC
// for every length around the 16-byte blocks and the four-block chains, at
// every alignment, continuing from a non-zero CRC; one pass over a whole
// buffer and block-by-block runs agree too.
TEST(Crc32, CarrylessMultiplicationMatchesTheTables) {
    if (!crc32impl::haveCarrylessMultiply()) GTEST_SKIP() << "no carry-less multiplication on this processor";
    std::vector<std::uint8_t> data(4096 + 64);
    std::uint32_t seed = 12345;
    for (auto& b : data) b = std::uint8_t((seed = seed * 1103515245u + 12345u) >> 23);
    for (std::size_t offset = 0; offset < 16; ++offset)
        for (std::size_t len = 0; len <= 300; ++len) {
            const std::uint8_t* p = data.data() + offset;
            ASSERT_EQ(crc32impl::carryless(0x89ABCDEFu, p, len), crc32impl::table(0x89ABCDEFu, p, len))
                << offset << " " << len;
        }
    EXPECT_EQ(crc32impl::carryless(0, data.data(), 4096), crc32impl::table(0, data.data(), 4096));
    EXPECT_EQ(crc32impl::carryless(crc32impl::carryless(0, data.data(), 1000), data.data() + 1000, 3096),
              crc32impl::table(0, data.data(), 4096));

    for (std::size_t len : {16u, 31u, 64u, 67u, 129u})
        for (std::size_t stride : {len, len + 4, std::size_t(160)}) {
            const std::size_t count = std::min<std::size_t>(9, (data.size() - len) / stride + 1);
            std::vector<std::uint32_t> a(count + 1, 0xDEADBEEF), b(count + 1, 0xDEADBEEF);
            crc32impl::carrylessEach(0x1234, data.data() + 3, len, stride, count, a.data());
            crc32impl::tableEach(0x1234, data.data() + 3, len, stride, count, b.data());
            EXPECT_EQ(a, b) << len << " " << stride;
            EXPECT_EQ(a[count], 0xDEADBEEF);
        }
}

TEST(ByteReader, ReadsBothByteOrdersAndRefusesToRunPastTheEnd) {
    const std::uint8_t data[] = {0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xAB, 0xCD, 'h', 'i', 0, 'x'};
    ByteReader r(data, sizeof data);
    EXPECT_EQ(r.le16(), 0x1234);
    EXPECT_EQ(r.le32(), 0x12345678u);
    EXPECT_EQ(r.be16(), 0xABCD);
    EXPECT_EQ(r.fixedString(4), "hi");
    EXPECT_TRUE(r.atEnd());
    EXPECT_THROW(r.u8(), ShortRead);
    r.seek(10);
    EXPECT_THROW(r.le32(), ShortRead);
    EXPECT_EQ(r.position(), 10u);  // a failed read consumes nothing
    EXPECT_THROW(r.seek(13), ShortRead);
}

TEST(HexBytes, UpperCasePairsSeparatedBySpaces) {
    const std::uint8_t b[] = {0x00, 0x0F, 0xA0, 0xFF};
    EXPECT_EQ(hexBytes(ByteSpan(b, 4)), "00 0F A0 FF");
    EXPECT_EQ(hexBytes(ByteSpan(b, 1)), "00");
    EXPECT_EQ(hexBytes({}), "");
}

TEST(ByteWriter, WritesFixedStringsTruncatedAndPadded) {
    ByteWriter w;
    w.fixedString("abcdef", 4);
    w.fixedString("", 2);
    w.be32(0x01020304);
    const Bytes want = {'a', 'b', 'c', 0, 0, 0, 1, 2, 3, 4};
    EXPECT_EQ(w.buffer(), want);
}

TEST(Cp1252, FoldsCaseOfTheCodePageLettersOnly) {
    EXPECT_EQ(cp1252::compareNoCase("Sony", "SONY"), 0);
    EXPECT_EQ(cp1252::compareNoCase("\xe9t\xe9", "\xc9T\xc9"), 0);   // été
    EXPECT_EQ(cp1252::compareNoCase("\x9a", "\x8a"), 0);             // š / Š
    EXPECT_NE(cp1252::compareNoCase("\xf7", "\xd7"), 0);             // ÷ and × are not letters
    EXPECT_LT(cp1252::compareNoCase("ab", "abc"), 0);
    EXPECT_GT(cp1252::compareNoCase("b", "A"), 0);
}

TEST(Cp1252, ConvertsToAndFromUtf8) {
    const std::string s = "Caf\xe9 \x80 \x99";
    const std::string u = cp1252::toUtf8(s);
    EXPECT_EQ(u, "Caf\xc3\xa9 \xe2\x82\xac \xe2\x84\xa2");
    EXPECT_EQ(cp1252::fromUtf8(u), s);
    EXPECT_EQ(cp1252::fromUtf8("\xe4\xb8\xad"), "?");  // no 1252 form
}

TEST(Cp1252, TellsUtf8FromStoredText) {
    EXPECT_TRUE(cp1252::isUtf8("Se\xc3\xb1or \xe2\x82\xac \xf0\x9f\x8e\xb5"));
    EXPECT_FALSE(cp1252::isUtf8("Se\xf1or"));          // a stored Windows-1252 name
    EXPECT_FALSE(cp1252::isUtf8("\xc0\x80"));          // overlong NUL
    EXPECT_FALSE(cp1252::isUtf8("\xed\xa0\x80"));      // a surrogate
    EXPECT_FALSE(cp1252::isUtf8("\xe2\x82"));          // cut short
}

TEST(Cp1252, NamesAreConvertedExactlyOrRefusedWithTheCharacter) {
    EXPECT_EQ(cp1252::nameFromUtf8("Se\xc3\xb1or \xe2\x82\xac"), "Se\xf1or \x80");
    struct Case { const char* in; const char* says; } bad[] = {
        {"DVD\xe4\xb8\xad", "U+4E2D"},        // no 1252 form: would have become '?'
        {"A\tB", "U+0009"},                   // tab breaks the listings
        {"A\nB", "control character"},
        {"\xc2\x81", "U+0081"},               // C1 control
        {"ab\xff", "not valid UTF-8"},
        {"\xf0\x9f\x8e\xb5", "character 1"},  // outside the BMP
    };
    for (const auto& c : bad) {
        try {
            cp1252::nameFromUtf8(c.in);
            ADD_FAILURE() << c.in << " accepted";
        } catch (const MessageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace kv
