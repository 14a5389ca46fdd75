/*
 * Checks toDeviceIrCode, which turns a model::CodeObject into the device's byte form. That form is
 * a fixed-size header, then the duration table rescaled from the library's 2 MHz counts to 3 MHz,
 * then the table-index sequence packed three indices to two bytes. tableCode builds a code from
 * raw duration and sequence bytes, and body strips the header so the table and the packed sequence
 * can be compared on their own. RS-232 strings are expected to follow the header unchanged. Codes
 * whose fields disagree with their bytes are expected to throw MessageError with
 * kMsgIrCodeCorrupted.
 */
#include "MacroBuilder.h"
#include "compiler/DeviceIrCode.h"
#include "compiler/Messages.h"

#include <gtest/gtest.h>

namespace kv::compiler::test {
namespace {

// A code with a table of the given 3-byte durations and sequence.
model::CodeObject tableCode(std::vector<std::uint8_t> durations, std::vector<std::uint8_t> sequence,
                            std::uint32_t period = 26300) {
    model::CodeObject c;
    c.period = period;
    // Each duration takes three bytes, so six table bytes give two categories. repeatStart
    // defaults to the whole sequence length, and tests that need other repeat fields overwrite it
    // afterwards.
    c.categoryCount = std::uint8_t(durations.size() / 3);
    c.repeatStart = std::uint16_t(sequence.size());
    c.code = durations;
    // The stored code is the table bytes followed directly by the sequence bytes.
    c.code.insert(c.code.end(), sequence.begin(), sequence.end());
    return c;
}

// Assumes the device code is at least a header long; the expectations below show a 13-byte header.
Bytes body(const Bytes& device) { return Bytes(device.begin() + kDeviceIrHeaderSize, device.end()); }

TEST(DeviceIrCode, HeaderFields) {
    model::CodeObject c = tableCode({0xA0, 0xFB, 0x00, 0xB0, 0xB9, 0x00}, {1, 2});
    c.repeatStart = 1;
    c.repeatLength = 1;
    c.minRepeats = 3;
    c.flags = 1;
    c.framing = 4;       // reserved 1 of the library function
    c.reserved2 = 0xC0;
    c.reserved1 = 7;     // capture protocol version
    const Bytes d = toDeviceIrCode(c);
    // 26300 ns * 0.009 + 0.5 = 237
    EXPECT_EQ(Bytes(d.begin(), d.begin() + 13),
              (Bytes{0x00, 0xED, 2, 0x00, 0x01, 0x00, 0x01, 3, 0x03, 2, 0x0C, 0, 7}));
    // 13 header bytes, 6 bytes for the two three-byte durations, and 2 bytes for the sequence {1,
    // 2} packed as one group.
    EXPECT_EQ(d.size(), 13u + 6 + 2);
}

TEST(DeviceIrCode, CarrierClassAndFlags) {
    struct Case {
        std::uint32_t period;
        std::uint8_t reserved1, reserved2;
        std::uint8_t carrierHi, carrierLo, classByte, flags;
    };
    // Periods of 65500 and above are expected to give carrier 0x0257, while 65499 follows the
    // scaled formula: 65499 * 0.009 + 0.5 = 589.99, truncated to 589 (0x024D); 1000 gives 9. The
    // flags byte carries reserved2 shifted down four bits (0x40 becomes 0x04, 0xC0 becomes 0x0C)
    // only where the low six bits of framing hold exactly one set bit.
    for (const auto& c : std::vector<Case>{{70000, 0, 0, 0x02, 0x57, 3, 0x00},
                                           {65500, 1, 0x40, 0x02, 0x57, 0, 0x04},
                                           {65499, 2, 0x80, 0x02, 0x4D, 1, 0x08},
                                           {0, 6, 0xC0, 0x00, 0x00, 1, 0x00},   // 6 is two bits: no flags
                                           {1000, 0x24, 0xC0, 0x00, 0x09, 2, 0x00},
                                           {1000, 0x60, 0xC0, 0x00, 0x09, 3, 0x0C},  // low six bits 0x20
                                           {1000, 8, 0x00, 0x00, 0x09, 3, 0x00}}) {
        model::CodeObject code = tableCode({0, 0, 1}, {1});
        code.period = c.period;
        code.framing = c.reserved1;
        code.reserved2 = c.reserved2;
        const Bytes d = toDeviceIrCode(code);
        SCOPED_TRACE(c.period);
        EXPECT_EQ(d[0], c.carrierHi);
        EXPECT_EQ(d[1], c.carrierLo);
        EXPECT_EQ(d[9], c.classByte);
        EXPECT_EQ(d[10], c.flags);
    }
}

TEST(DeviceIrCode, DurationsBecomeThreeMegahertzCounts) {
    // 560 us, 9000 us, 40000 us in the library's 2 MHz form.
    const Bytes d = toDeviceIrCode(tableCode({0xA0, 0xFB, 0x00, 0xB0, 0xB9, 0x00, 0x80, 0xC7, 0x01}, {1, 2, 3}));
    // Each 3 MHz count is 1.5 times its 2 MHz count: 560 us is 1120 counts going in and 1680
    // coming out. The last two bytes are the sequence {1, 2, 3} packed as one group.
    EXPECT_EQ(body(d), (Bytes{0x70, 0xF9, 0x00, 0x88, 0x96, 0x00, 0x40, 0x2B, 0x01, 0x01, 0x0E}));
}

TEST(DeviceIrCode, SequencePacksThreeIndicesIntoTwoBytes) {
    struct Case {
        std::vector<std::uint8_t> sequence;
        Bytes packed;
    };
    // Indices fit in five bits, 31 being the largest. A sequence whose length is not a multiple of
    // three is padded with zero indices to a whole two-byte group, so even {7} takes two bytes.
    for (const auto& c : std::vector<Case>{
             {{1, 2, 1, 2}, {0x01, 0x06, 0x02, 0x00}},  // four entries: two groups, the second padded
             {{31, 31, 31}, {0xFF, 0x7F}},
             {{0, 4, 0}, {0x20, 0x00}},
             {{0, 3, 5}, {0x00, 0x17}},
             {{7}, {0x07, 0x00}},
         }) {
        model::CodeObject code = tableCode({0, 0, 1}, c.sequence);
        const Bytes b = body(toDeviceIrCode(code));
        EXPECT_EQ(Bytes(b.begin() + 3, b.end()), c.packed);
    }
}

TEST(DeviceIrCode, Rs232StringsGoRaw) {
    model::CodeObject c;
    // Unlike table codes, the expected bytes show the period copied as it is into the first two
    // header bytes, with no 0.009 scaling. There is no duration table, and the string bytes follow
    // the header directly; repeatLength 3 matches the string length.
    c.period = 6;  // 9600 baud
    c.repeatLength = 3;
    c.flags = 0;
    c.framing = 0x10;
    c.code = {'P', 'W', 0x0D};
    EXPECT_EQ(toDeviceIrCode(c), (Bytes{0x00, 0x06, 0, 0, 0, 0, 3, 0, 0, 3, 0x0C, 0, 0, 'P', 'W', 0x0D}));
}

// Each object breaks one limit: a repeatLength past the two sequence entries, index 32 beyond five
// bits, an RS-232 length of 10 over 2 bytes, 501 sequence entries where 500 is accepted, 33
// categories, and a 61-byte RS-232 string.
TEST(DeviceIrCode, InconsistentCodesAreRefusedAsCorrupted) {
    model::CodeObject shortBytes = tableCode({0, 0, 1}, {1, 1});
    shortBytes.repeatLength = 5;  // claims more sequence than it holds
    model::CodeObject wideIndex = tableCode({0, 0, 1}, {32});
    model::CodeObject shortRs232;
    shortRs232.repeatLength = 10;
    shortRs232.code = {1, 2};
    model::CodeObject longSequence = tableCode({0, 0, 1}, std::vector<std::uint8_t>(501, 1));
    model::CodeObject manyCategories = tableCode(std::vector<std::uint8_t>(33 * 3, 1), {1});
    model::CodeObject longRs232;
    longRs232.repeatLength = 61;
    longRs232.code.assign(61, 'x');
    EXPECT_NO_THROW(toDeviceIrCode(tableCode({0, 0, 1}, std::vector<std::uint8_t>(500, 1))));
    // A conversion that returns is recorded as a failure and the loop goes on; any exception other
    // than MessageError escapes and fails the test.
    for (const auto* c : {&shortBytes, &wideIndex, &shortRs232, &longSequence, &manyCategories, &longRs232}) {
        try {
            toDeviceIrCode(*c);
            ADD_FAILURE() << "accepted";
        } catch (const MessageError& e) {
            EXPECT_EQ(e.id(), kMsgIrCodeCorrupted);
        }
    }
}

}  // namespace
}  // namespace kv::compiler::test
