/*
 * Tests KVOCode, the learned-code record: its packed exchange layout, its function-name field and
 * its conversion into an ircode::FunctionBlock. sample() builds a valid two-category record whose
 * code bytes are three-byte durations followed by one index byte per sequence step. Each test
 * changes that record to probe one rule. The last test chains capture analysis, conversion and
 * decoding.
 */
#include <gtest/gtest.h>

#include "CaptureBuilder.h"
#include "capture/KVOCode.h"
#include "capture/Messages.h"
#include "capture/LearnedCodeAnalysis.h"
#include "ircode/Decoders.h"

using namespace kv;
using namespace kv::capture;

namespace {

KVOCode sample() {
    KVOCode c;
    c.period = 26315;
    c.num_of_cat = 2;
    c.repeat_start = 2;
    c.repeat_length = 2;
    c.min_repeat = 3;
    c.sustain = 1;
    c.duty_cycle = 50;
    c.reserved_1 = 0xA1;
    c.reserved_2 = 0xB2;
    c.setFunction(u"Learned Code");
    // Two categories take 3 bytes each, then repeat_start + repeat_length = 4 index bytes, so the
    // code is 3*2 + 2 + 2 = 10 bytes; tableTicks below reads the two durations as 920 and 30080.
    const std::uint8_t code[] = {0x68, 0xFC, 0x00, 0x80, 0x8A, 0x00, 1, 2, 1, 2};
    std::copy(std::begin(code), std::end(code), c.var_data.begin());
    return c;
}

}  // namespace

TEST(KVOCode, ExchangeLayout) {
    KVOCode c = sample();
    // The last var_data byte is marked so the test can see where var_data ends in the packed form.
    c.var_data[kVarDataSize - 1] = 0x5A;
    const Bytes b = packKVOCode(c);
    ASSERT_EQ(b.size(), kKVOCodeSize);
    // Fields are little-endian: 26315 is 0x66CB, giving CB 66 00 00. The four 16-bit counts
    // follow, then sustain at byte 12 and a padding byte at 13. The UTF-16 name starts at byte 18.
    const Bytes head{0xCB, 0x66, 0x00, 0x00,  // period 26315
                     0x02, 0x00, 0x02, 0x00, 0x02, 0x00, 0x03, 0x00,
                     0x01, 0x00,  // sustain, alignment
                     0x32, 0x00, 0xA1, 0xB2, 'L', 0x00, 'e', 0x00};
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 22), head);
    // Byte 18 + 2*8 holds character 8 of the name; byte 18 + 2*12 is the unit after its 12
    // characters.
    EXPECT_EQ(b[18 + 2 * 8], 'C');      // "Learned Code"
    EXPECT_EQ(b[18 + 2 * 12], 0);       // zero-filled after the name
    EXPECT_EQ(b[kVarDataOffset], 0x68);
    EXPECT_EQ(b[kVarDataOffset + 9], 2);
    // The last byte of var_data lands at 809, and bytes 810 and 811 are trailing alignment written
    // as zero.
    EXPECT_EQ(b[809], 0x5A);
    EXPECT_EQ(b[810], 0);
    EXPECT_EQ(b[811], 0);

    // Alignment bytes are ignored on reading; everything else round-trips.
    Bytes dirty = b;
    dirty[13] = 0xEE;
    dirty[810] = dirty[811] = 0xEE;
    // Garbage in bytes 13, 810 and 811 must not change the unpacked record.
    EXPECT_EQ(unpackKVOCode(dirty), c);
    // A span one byte short of kKVOCodeSize throws ShortRead instead of being read.
    EXPECT_THROW(unpackKVOCode(ByteSpan(b).first(kKVOCodeSize - 1)), ShortRead);

    // Signed fields keep their sign.
    KVOCode neg;
    neg.period = -1;
    neg.repeat_length = -2;
    EXPECT_EQ(unpackKVOCode(packKVOCode(neg)), neg);
}

TEST(KVOCode, FunctionName) {
    KVOCode c;
    c.setFunction(u"A name much longer than twenty units");
    // setFunction keeps at most 20 UTF-16 units and writes a terminator at index 20.
    EXPECT_EQ(c.functionName(), u"A name much longer t");
    EXPECT_EQ(c.function[20], 0);
}

TEST(KVOCode, BecomesAFunctionBlock) {
    const ircode::FunctionBlock f = functionFromLearnedCode(sample(), 1);
    EXPECT_EQ(f.codeKind, ircode::kCodeKindTimed);
    EXPECT_EQ(f.codeFormat, ircode::kCodeFormatTimed);
    EXPECT_EQ(f.period, 26315);
    EXPECT_EQ(f.categoryCount, 2);
    EXPECT_EQ(f.repeatStart, 2);
    EXPECT_EQ(f.repeatLength, 2);
    EXPECT_EQ(f.minimumRepeats, 3);
    EXPECT_EQ(f.sustain, 1);
    EXPECT_EQ(f.dutyCycle, 50);
    EXPECT_EQ(f.reserved1, 0xA1);
    EXPECT_EQ(f.reserved2, 0xB2);
    EXPECT_EQ(f.zero, 0);
    // captureProtocolVersion comes from the second argument, not from the record.
    EXPECT_EQ(f.captureProtocolVersion, 1);
    // The record's "Learned Code" name is not copied into the block's name.
    EXPECT_TRUE(f.name.empty());
    EXPECT_EQ(f.code, (Bytes{0x68, 0xFC, 0x00, 0x80, 0x8A, 0x00, 1, 2, 1, 2}));
    ASSERT_TRUE(f.isWellFormed());
    EXPECT_EQ(f.tableTicks(), (std::vector<std::uint32_t>{920, 30080}));
    // The packed header carries the version at byte 18.
    EXPECT_EQ(ircode::packFunction(f)[18], 1);
}

TEST(KVOCode, RecordsThatCannotBecomeFunctions) {
    struct Case {
        const char* what;
        void (*spoil)(KVOCode&);
        int id;
    };
    // The code length is 3*num_of_cat + repeat_start + repeat_length, checked against a 750-byte
    // var_data: 745 repeats give 6 + 2 + 745 = 753 and 256 categories give 768, so both are too
    // long. The period must fit in 16 bits, so 70000 is refused.
    const Case cases[] = {
        {"negative category count", [](KVOCode& c) { c.num_of_cat = -1; }, kMsgLearnedNegativeCount},
        {"negative repeat length", [](KVOCode& c) { c.repeat_length = -4; }, kMsgLearnedNegativeCount},
        {"code longer than var_data", [](KVOCode& c) { c.repeat_length = 745; }, kMsgLearnedTooLong},
        {"256 categories", [](KVOCode& c) { c.num_of_cat = 256; c.repeat_start = 0; c.repeat_length = 0; }, kMsgLearnedTooLong},
        {"period beyond 16 bits", [](KVOCode& c) { c.period = 70000; }, kMsgLearnedPeriod},
        {"negative period", [](KVOCode& c) { c.period = -5; }, kMsgLearnedPeriod},
        {"negative repeats", [](KVOCode& c) { c.min_repeat = -1; }, kMsgLearnedRepeatOrDuty},
        {"duty cycle beyond a byte", [](KVOCode& c) { c.duty_cycle = 300; }, kMsgLearnedRepeatOrDuty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KVOCode k = sample();
        c.spoil(k);
        // Every spoiled record must throw a RecordError of kind Error carrying the case's message
        // id; a normal return fails the case.
        try {
            functionFromLearnedCode(k, 1);
            ADD_FAILURE() << "accepted";
        } catch (const ircode::RecordError& e) {
            EXPECT_EQ(e.id(), c.id) << e.what();
            EXPECT_EQ(e.kind(), MessageKind::Error);
        }
    }
    // The longest code that fits: 250 categories fill var_data exactly.
    KVOCode full = sample();
    // 250 * 3 = 750 bytes with no index bytes, exactly kVarDataSize.
    full.num_of_cat = 250;
    full.repeat_start = full.repeat_length = 0;
    EXPECT_EQ(functionFromLearnedCode(full, 0).code.size(), kVarDataSize);
}

// A NEC code learned from a raw capture is recognised as such once it is a
// function of a remote.
TEST(KVOCode, LearnedNecCodeDecodes) {
    const LearnResult r = analyseCapture(test::rawCapture(test::necFrame(0xF708FB04)), 26315);
    ASSERT_TRUE(r.ok());
    // kUsbCaptureProtocolVersion is passed as the version, as a record learned from a USB unit
    // would carry it.
    const ircode::FunctionBlock f = functionFromLearnedCode(r.code, kUsbCaptureProtocolVersion);
    EXPECT_EQ(ircode::encodingText(f),
              "Encoding: NEC T/3T-32   data: 0xF708FB04   group: 0x04FB   code: 0x08 (cksum ok)");
}
