// Pronto and lircd.conf exchange of remotes: codes survive a write and a read
// within the format's resolution, hand-made lircd.conf files decode to the
// durations their timings give, what a format cannot hold is named, and
// malformed files fail with the line at fault.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/MessageError.h"
#include "ircode/Decoders.h"
#include "ircode/Duration.h"
#include "ircode/HexText.h"
#include "ircode/Messages.h"
#include "ircode/RemoteExchange.h"

namespace kv::ircode {
namespace {

using Micros = std::vector<std::uint32_t>;

// Builds a timed code from microsecond durations. Each duration is turned into ticks and added to
// the table, and the index the table returns, cast to a byte, becomes the sequence entry. The code
// bytes are the table's bytes followed by that sequence. The repeated part runs from repeatStart
// to the end, so repeatStart must not exceed the number of durations; twelve durations with
// repeatStart 8 give repeatLength 4.
FunctionBlock code(const std::string& name, std::uint16_t period, const Micros& micros, std::uint16_t repeatStart,
                   std::uint8_t repeats = 1) {
    DurationTable table(255);
    Bytes seq;
    for (auto d : micros) seq.push_back(static_cast<std::uint8_t>(table.add(microsToTicks(d))));
    FunctionBlock f;
    f.name = name;
    f.codeKind = kCodeKindTimed;
    f.codeFormat = kCodeFormatTimed;
    f.period = period;
    f.categoryCount = static_cast<std::uint8_t>(table.size());
    f.repeatStart = repeatStart;
    f.repeatLength = static_cast<std::uint16_t>(micros.size() - repeatStart);
    f.minimumRepeats = repeats;
    f.sustain = 1;
    f.dutyCycle = 50;
    f.code = table.bytes();
    f.code.insert(f.code.end(), seq.begin(), seq.end());
    return f;
}

// The 38 kHz NEC frame of the example library (address, command, their
// complements), the whole of it repeated.
std::string necHex(unsigned addr, unsigned cmd) {
    // The leader pair comes first and pairs already counts it, so after the 32 data bits and the
    // closing pair it holds 34, written as 0022, which the round-trip test looks for.
    std::string t = "0156 00AB";
    unsigned pairs = 1;
    // The address, the command and their complements go out least significant bit first: a one as
    // a long space (0040), a zero as a short one (0015), each after the same mark.
    for (unsigned byte : {addr, ~addr & 0xFFu, cmd, ~cmd & 0xFFu})
        for (int bit = 0; bit < 8; ++bit, ++pairs) t += (byte >> bit) & 1u ? " 0015 0040" : " 0015 0015";
    t += " 0015 0622";
    ++pairs;
    char head[32];
    // The header is put in front only once the pair count is known: 0000, carrier word 006D, no
    // once pairs, then every pair counted as the repeated part.
    std::snprintf(head, sizeof head, "0000 006D 0000 %04X ", pairs);
    return head + t;
}

// Goes through the hex text reader, so the block has the structure of a code read from hex text;
// only the name is set afterwards.
FunctionBlock nec(const std::string& name, unsigned addr, unsigned cmd) {
    FunctionBlock f = readHexText(necHex(addr, cmd));
    f.name = name;
    return f;
}

// A remote with the kinds of code each format must carry: whole frames
// repeated, a once part with a repeated part, distinct closing spaces.
RemoteRecord sampleRemote() {
    // The fields are, in order, manufacturer, type, model and functions, as the reads of this
    // remote check.
    RemoteRecord r{"Aldane", "DVD", "DV-100", {}};
    r.functions.push_back(nec("POWER", 0x20, 0x01));
    r.functions.push_back(nec("VOLUME UP", 0x20, 0x10));
    // The name starts with '#', which Pronto text reads as a comment, so the Pronto tests drop
    // this function or expect it to be named.
    r.functions.push_back(nec("#1", 0x20, 0x11));
    return r;
}

int errorId(const std::function<void()>& f, std::string* where = nullptr) {
    try {
        f();
        return 0;
    } catch (const MessageError& e) {
        if (where) *where = e.message().where;
        return e.id();
    }
}

// True when an issue has exactly this function name and holds text anywhere in its message. An
// empty function matches issues tied to no function, such as a skipped line.
bool mentions(const std::vector<ExchangeIssue>& issues, const std::string& function, const std::string& text) {
    for (const auto& i : issues)
        if (i.function == function && i.text.find(text) != std::string::npos) return true;
    return false;
}

// Joins the issue lines for failure messages.
std::string dump(const std::vector<ExchangeIssue>& issues) {
    std::string s;
    for (const auto& i : issues) s += issueLine(i) + "\n";
    return s;
}

// Same structure, each duration within `tolerance` us.
void expectSameCode(const FunctionBlock& a, const FunctionBlock& b, double tolerance) {
    // ASSERTs here return only from this helper, so a block that is not well formed, or has
    // another number of durations, ends the comparison but not the calling test.
    SCOPED_TRACE(a.name);
    ASSERT_TRUE(b.isWellFormed());
    EXPECT_EQ(a.repeatStart, b.repeatStart);
    EXPECT_EQ(a.repeatLength, b.repeatLength);
    const auto da = a.sequenceMicros(), db = b.sequenceMicros();
    ASSERT_EQ(da.size(), db.size());
    for (std::size_t i = 0; i < da.size(); ++i) EXPECT_NEAR(double(da[i]), double(db[i]), tolerance) << "entry " << i;
}

TEST(Pronto, RoundTripKeepsCodesWithinOneCarrierPeriod) {
    RemoteRecord r = sampleRemote();
    r.functions.pop_back();  // "#1" has no Pronto form (below)
    // A learned code at an odd carrier, its durations no multiple of it, a
    // once part and a repeated part; and a code without a carrier.
    r.functions.push_back(code("LEARNED", 27778, {3400, 1700, 430, 1290, 430, 430, 430, 74000, 3400, 1700, 430, 90000}, 8));
    r.functions.push_back(code("NOCARRIER", 0, {900, 900, 1800, 900, 900, 89000}, 0));

    std::vector<ExchangeIssue> issues;
    // Issues are collected rather than thrown; none are expected, since every code left here has a
    // Pronto form.
    const std::string text = writePronto(r, issues);
    EXPECT_TRUE(issues.empty()) << dump(issues);
    // POWER must be written with the header and leader of necHex unchanged, its name on the line
    // above.
    EXPECT_NE(text.find("POWER\n0000 006D 0000 0022 0156 00AB"), std::string::npos) << text;
    // A code without a carrier is written in the 0100 form rather than 0000.
    EXPECT_NE(text.find("NOCARRIER\n0100 "), std::string::npos) << text;

    const ExchangeResult back = readPronto(text);
    EXPECT_TRUE(back.issues.empty()) << dump(back.issues);
    ASSERT_EQ(back.remotes.size(), 1u);
    const RemoteRecord& got = back.remotes[0];
    EXPECT_EQ(got.manufacturer, "Aldane");
    EXPECT_EQ(got.type, "DVD");
    EXPECT_EQ(got.model, "DV-100");
    ASSERT_EQ(got.functions.size(), r.functions.size());
    for (std::size_t i = 0; i < r.functions.size(); ++i) {
        const FunctionBlock& a = r.functions[i];
        const FunctionBlock& b = got.functions[i];
        EXPECT_EQ(a.name, b.name);
        // The period is in nanoseconds, so dividing by 1000 gives one carrier cycle in
        // microseconds: 27778 gives 27.778 us for LEARNED. The carrierless code gets 2 us.
        const double period = a.period ? a.period / 1000.0 : 2.0;  // 0100: the unit written
        expectSameCode(a, b, period);
        EXPECT_NEAR(a.period, b.period, 125.0) << a.name;  // half a carrier word
    }
    // Codes that came from hex text come back exactly.
    EXPECT_EQ(got.functions[0].code, r.functions[0].code);
}

TEST(Pronto, ReadsNamesCommentsKeysAndSplitWords) {
    const std::string text =
        "# from a code database\n"
        "# manufacturer: Brevik\n# type: TV\n# model: BT-42\n"
        "\n"
        "Power On\n"
        "0000 006D 0000 0002\n0156 00AB\n  0015 0622\n"
        "BEEF\n"
        "0000 006D 0001 0000 0015 0040\n"
        "# model: BT-50\n"
        "MUTE\n0000 0068 0000 0001 0010 0020\n";
    // The text has a header split over lines with leading spaces, a blank line, keys given in
    // comments, and a second model comment partway through.
    const ExchangeResult r = readPronto(text);
    EXPECT_TRUE(r.issues.empty()) << dump(r.issues);
    ASSERT_EQ(r.remotes.size(), 2u);
    EXPECT_EQ(r.remotes[0].model, "BT-42");
    ASSERT_EQ(r.remotes[0].functions.size(), 2u);
    EXPECT_EQ(r.remotes[0].functions[0].name, "Power On");
    // 0x0156 and 0x0622 are 342 and 1570 cycles of carrier word 006D, which come out as 8993 and
    // 41284 us.
    EXPECT_EQ(r.remotes[0].functions[0].sequenceMicros(), (Micros{8993, 4497, 552, 41284}));
    EXPECT_EQ(r.remotes[0].functions[1].name, "BEEF");  // a name, though it reads as a word
    // One once pair and no repeated pairs: the once part is two durations long, so the repeat
    // starts at entry 2.
    EXPECT_EQ(r.remotes[0].functions[1].repeatStart, 2);
    // A model comment after codes starts a new remote, and MUTE goes into it.
    EXPECT_EQ(r.remotes[1].model, "BT-50");
    EXPECT_EQ(r.remotes[1].functions.at(0).name, "MUTE");

    // Keys from the caller override the comments; all three put everything
    // into one remote.
    const ExchangeResult into = readPronto(text, {"Corrin", "SAT", "SR-7"});
    ASSERT_EQ(into.remotes.size(), 1u);
    EXPECT_EQ(into.remotes[0].functions.size(), 3u);
    // With only the model given, the manufacturer still comes from the comments, and the later
    // model comment no longer splits the remote.
    const ExchangeResult model = readPronto(text, {"", "", "X1"});
    ASSERT_EQ(model.remotes.size(), 1u);
    EXPECT_EQ(model.remotes[0].manufacturer, "Brevik");
    EXPECT_EQ(model.remotes[0].model, "X1");
}

TEST(Pronto, MalformedFilesFailAtTheirLine) {
    const RemoteKey k{"M", "T", "X"};
    struct Case {
        const char* text;
        int id;
        const char* where;
    } cases[] = {
        {"0000 006D 0000 0001 0015 0040\n", kMsgProntoNoName, "line 1"},
        {"POWER\n0000 006D 0000 0001 0015 00G0\n", kMsgProntoNotWord, "line 2"},
        {"POWER\n0000 006D 0000 0002 0015 0040\n", kMsgProntoShort, "line 1"},  // ends with the file
        {"POWER\n0000 006D 0000 0002 0015 0040\nPLAY\n0000 006D 0000 0001 0015 0040\n", kMsgProntoShort, "line 3"},
        {"POWER\n0000 006D 0000 0001 0015 0040 0015\n", kMsgProntoLong, "line 2"},
        {"POWER\nPLAY\n0000 006D 0000 0001 0015 0040\n", kMsgProntoNoCode, "line 1"},
        {"POWER\n0000 006D\nPLAY\n", kMsgProntoShort, "line 3"},
        {"# model: B\nPOWER\n", kMsgProntoNoCode, "line 2"},
    };
    for (const auto& c : cases) {
        std::string where;
        EXPECT_EQ(errorId([&] { readPronto(c.text, k); }, &where), c.id) << c.text;
        EXPECT_EQ(where, c.where) << c.text;
    }
    std::string where;
    // There are no keys from the caller and no key comments, so the read fails.
    EXPECT_EQ(errorId([&] { readPronto("POWER\n0000 006D 0000 0001 0015 0040\n"); }, &where), kMsgExchangeNoKeys);
    // 21 characters is one over the limit for a name, and the error is reported at the comment's
    // line.
    EXPECT_EQ(errorId([&] { readPronto("# manufacturer: " + std::string(21, 'M') + "\n"); }, &where), kMsgNameTooLong);
    EXPECT_EQ(where, "line 1");
}

TEST(Pronto, CodesItCannotTakeAreNamedAndSkipped) {
    const std::string text =
        "RC5 CODE\n5000 0073 0000 0001 0000 0001\n"
        "\n"
        "SLOW\n0000 0200 0000 0001 0015 0040\n"
        "ZERO\n0000 006D 0000 0001 0015 0000\n"
        "A NAME LONGER THAN TWENTY\n0000 006D 0000 0001 0015 0040\n"
        "PLAY\n0000 006D 0000 0001 0015 0040\n"
        "play\n0000 006D 0000 0001 0015 0041\n";
    const ExchangeResult r = readPronto(text, {"M", "T", "X"});
    ASSERT_EQ(r.remotes.size(), 1u);
    // Of six names only PLAY is kept. The others are refused for code type, carrier, a zero
    // duration or name length, and "play" is refused as a second PLAY differing only in case.
    ASSERT_EQ(r.remotes[0].functions.size(), 1u) << dump(r.issues);
    EXPECT_EQ(r.remotes[0].functions[0].name, "PLAY");
    EXPECT_TRUE(mentions(r.issues, "RC5 CODE", "code type 5000 is not supported")) << dump(r.issues);
    EXPECT_TRUE(mentions(r.issues, "SLOW", "outside 15 to 460 kHz"));
    EXPECT_TRUE(mentions(r.issues, "ZERO", "duration of 0"));
    EXPECT_TRUE(mentions(r.issues, "", "line 8 skipped"));
    EXPECT_TRUE(mentions(r.issues, "play", "read before"));

    // Writing: odd parts, no code, a '#' name and lost Repeats are named.
    RemoteRecord w = sampleRemote();
    // Three durations cannot form on/off pairs. EMPTY, a default FunctionBlock, has no code at
    // all.
    w.functions.push_back(code("ODD", 26316, {560, 560, 560}, 0));
    FunctionBlock none;
    none.name = "EMPTY";
    w.functions.push_back(none);
    // The repeat count of 3 on POWER is named as lost when the remote is written.
    w.functions[0].minimumRepeats = 3;
    std::vector<ExchangeIssue> issues;
    const std::string out = writePronto(w, issues);
    EXPECT_TRUE(mentions(issues, "ODD", "not whole on/off pairs")) << dump(issues);
    EXPECT_TRUE(mentions(issues, "EMPTY", "has no code"));
    EXPECT_TRUE(mentions(issues, "#1", "comment"));
    EXPECT_TRUE(mentions(issues, "POWER", "Repeats 3"));
    // ODD, EMPTY and #1 do not come back from the written text, which leaves two.
    EXPECT_EQ(readPronto(out).remotes.at(0).functions.size(), 2u);  // POWER and VOLUME UP
}

// A hand-made lircd.conf of the common pulse-distance form.
const char* kSpaceEnc = R"(#
# hand-made, as irrecord leaves them
#
begin remote
  name  Brevik_TV_BT-42
  bits            4
  flags SPACE_ENC|CONST_LENGTH
  eps            30
  aeps          100
  header       9000  4500
  one           560  1690
  zero          560   560
  ptrail        560
  pre_data_bits   2
  pre_data      0x2
  gap          40000
  toggle_bit_mask 0x0
  frequency    38000
      begin codes
          KEY_POWER    0x5   # a comment after a code
          KEY_MUTE     012
      end codes
end remote
)";

TEST(LircdConf, SpaceEncodedRemoteGivesTheDurationsOfItsTimings) {
    // The remote name Brevik_TV_BT-42 splits at its underscores into the three keys.
    const ExchangeResult r = readLircdConf(kSpaceEnc);
    EXPECT_TRUE(r.issues.empty()) << dump(r.issues);
    ASSERT_EQ(r.remotes.size(), 1u);
    const RemoteRecord& remote = r.remotes[0];
    EXPECT_EQ(remote.manufacturer, "Brevik");
    EXPECT_EQ(remote.type, "TV");
    EXPECT_EQ(remote.model, "BT-42");
    ASSERT_EQ(remote.functions.size(), 2u);
    const FunctionBlock& power = remote.functions[0];
    EXPECT_EQ(power.name, "KEY_POWER");
    // 38000 Hz becomes a period of 26316 ns.
    EXPECT_EQ(power.period, 26316);
    // header, pre_data 10, data 0101, ptrail, then what is left of 40 ms.
    const Micros frame = {9000, 4500, 560, 1690, 560, 560, 560, 560, 560, 1690, 560, 560, 560, 1690, 560};
    std::uint32_t length = 0;
    for (auto d : frame) length += d;
    Micros expected = frame;
    // CONST_LENGTH makes gap the whole frame length. The frame sums to 24170 us, so the closing
    // space is 40000 - 24170 = 15830 us.
    expected.push_back(40000 - length);
    EXPECT_EQ(power.sequenceMicros(), expected);
    EXPECT_EQ(power.repeatStart, 0);  // the whole frame repeats
    // The file has no min_repeat, and the count stays 1.
    EXPECT_EQ(power.minimumRepeats, 1);
    // 012 is octal: data 1010.
    const Micros mute = remote.functions[1].sequenceMicros();
    ASSERT_GE(mute.size(), 12u);
    // Entries 6 to 13 are the four data bits, after the header pair and the two pre_data pairs.
    EXPECT_EQ((Micros(mute.begin() + 6, mute.begin() + 14)), (Micros{560, 1690, 560, 560, 560, 1690, 560, 560}));
}

TEST(LircdConf, NecRemoteWithRepeatCodeDecodesAsNec) {
    const char* text = R"(begin remote
  name  Corrin_SAT_SR-7
  bits           16
  flags SPACE_ENC|CONST_LENGTH
  header       9000  4500
  one           560  1690
  zero          560   560
  ptrail        560
  repeat       9000  2250
  pre_data_bits  16
  pre_data   0x86F9
  gap        108000
  min_repeat      2
  begin codes
    POWER 0x04FB
  end codes
end remote
)";
    const ExchangeResult r = readLircdConf(text);
    EXPECT_TRUE(r.issues.empty()) << dump(r.issues);
    const FunctionBlock& f = r.remotes.at(0).functions.at(0);
    // 32 bits (16 of pre_data, 16 of data) give 2 header entries, 64 bit entries, the ptrail and
    // the closing space: 68 in all. The repeat code follows them.
    EXPECT_EQ(f.repeatStart, 68);  // frame and its closing space
    const Micros d = f.sequenceMicros();
    // The repeat code keeps CONST_LENGTH too: 9000 + 2250 + 560 = 11810, so its space fills out
    // the 108000 us.
    EXPECT_EQ((Micros(d.begin() + 68, d.end())), (Micros{9000, 2250, 560, 108000 - 11810}));
    // Here the frame is the once part and min_repeat counts the repeat code, so 2 stays 2. The raw
    // remote below, whose whole frame repeats, reads min_repeat 1 as 2.
    EXPECT_EQ(f.minimumRepeats, 2);
    // Sent most significant bit first, the bytes arrive as 61 9F 20 DF.
    EXPECT_EQ(encodingText(f),
              "Encoding: NEC T/3T-32   data: 0xDF209F61   group: 0x619F   code: 0x20 (cksum ok)");
}

TEST(LircdConf, RawCodesTakeTheGapAsTheirClosingSpace) {
    const char* text = R"(begin remote
  name  raw_remote
  flags RAW_CODES|CONST_LENGTH
  frequency 36000
  gap 20000
  min_repeat 1
  begin raw_codes
    name ONE
      1000 500 1000
      500 1000
    name TWO
      3000 500 1000 500
  end raw_codes
end remote
)";
    const ExchangeResult r = readLircdConf(text);
    EXPECT_TRUE(r.issues.empty()) << dump(r.issues);
    const RemoteRecord& remote = r.remotes.at(0);
    // The name raw_remote has two parts, which give manufacturer and model; the type defaults to
    // Remote.
    EXPECT_EQ(remote.manufacturer, "raw");
    EXPECT_EQ(remote.type, "Remote");
    EXPECT_EQ(remote.model, "remote");
    // 36000 Hz gives 27778 ns.
    EXPECT_EQ(remote.functions.at(0).period, 27778);
    // ONE's five values span two lines and end on a pulse. CONST_LENGTH with gap 20000 adds a
    // closing space of 20000 - 4000 = 16000.
    EXPECT_EQ(remote.functions.at(0).sequenceMicros(), (Micros{1000, 500, 1000, 500, 1000, 16000}));
    EXPECT_EQ(remote.functions.at(0).minimumRepeats, 2);
    // An even count already ends with its closing space.
    EXPECT_EQ(remote.functions.at(1).sequenceMicros(), (Micros{3000, 500, 1000, 500}));
}

TEST(LircdConf, RemoteNamesMapToTheThreeKeys) {
    struct Case {
        const char* head;
        RemoteKey key;
    } cases[] = {
        {"name solo", {"solo", "Remote", "solo"}},
        {"name Aldane_DV-100", {"Aldane", "Remote", "DV-100"}},
        {"name Aldane_DVD_DV_100", {"Aldane", "DVD", "DV_100"}},
        {"# manufacturer: Dalby Ærø\n# type: AMP\n# model: A 1\nbegin remote\nname x", {"Dalby \xC6r\xF8", "AMP", "A 1"}},
    };
    // One part gives both manufacturer and model. Two parts give manufacturer and model. With
    // three or more, the first two are manufacturer and type and the rest, underscores included,
    // is the model. Key comments override the name, and their UTF-8 text comes out as single
    // Latin-1 bytes.
    for (const auto& c : cases) {
        std::string text = c.head;
        // Cases without their own begin line get one. Each is closed with RAW_CODES flags and end
        // remote, which makes it a complete remote with no codes.
        if (text.find("begin remote") == std::string::npos) text = "begin remote\n" + text;
        text += "\nflags RAW_CODES\nend remote\n";
        const ExchangeResult r = readLircdConf(text);
        ASSERT_EQ(r.remotes.size(), 1u) << text << dump(r.issues);
        EXPECT_EQ(r.remotes[0].manufacturer, c.key.manufacturer) << text;
        EXPECT_EQ(r.remotes[0].type, c.key.type) << text;
        EXPECT_EQ(r.remotes[0].model, c.key.model) << text;
    }
    // One part of 26 characters would make manufacturer and model longer than 20, so the remote is
    // skipped. The issue is tied to no function and quotes the name.
    const ExchangeResult tooLong = readLircdConf("begin remote\nname ABCDEFGHIJKLMNOPQRSTUVWXYZ\nend remote\n");
    EXPECT_TRUE(tooLong.remotes.empty());
    EXPECT_TRUE(mentions(tooLong.issues, "", "ABCDEFGHIJKLMNOPQRSTUVWXYZ")) << dump(tooLong.issues);
}

TEST(LircdConf, RoundTripIsExactToTheMicrosecond) {
    std::vector<RemoteRecord> remotes = {sampleRemote()};
    // Distinct closing spaces but one frame length: written with CONST_LENGTH.
    RemoteRecord sat{"Corrin", "SAT", "SR-7", {}};
    // A sums to 900 + 450 + 600 + 3051 = 5001 us and B to 900 + 450 + 1200 + 2451 = 5001 us, so
    // one constant frame length covers both.
    sat.functions.push_back(code("A", 26316, {900, 450, 600, 3051}, 0, 3));
    sat.functions.push_back(code("B", 26316, {900, 450, 1200, 2451}, 0, 3));
    remotes.push_back(sat);

    std::vector<ExchangeIssue> issues;
    const std::string text = writeLircdConf(remotes, issues);
    EXPECT_TRUE(issues.empty()) << dump(issues);
    EXPECT_NE(text.find("flags RAW_CODES|CONST_LENGTH"), std::string::npos) << text;
    // The space in VOLUME UP becomes '_' in the raw name. The real name is kept in a function
    // comment, and the read takes it from there, since names are compared equal below.
    EXPECT_NE(text.find("# function: VOLUME UP\n    name VOLUME_UP\n"), std::string::npos) << text;

    const ExchangeResult back = readLircdConf(text);
    EXPECT_TRUE(back.issues.empty()) << dump(back.issues);
    ASSERT_EQ(back.remotes.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back.remotes[i].manufacturer, remotes[i].manufacturer);
        EXPECT_EQ(back.remotes[i].model, remotes[i].model);
        ASSERT_EQ(back.remotes[i].functions.size(), remotes[i].functions.size());
        for (std::size_t j = 0; j < remotes[i].functions.size(); ++j) {
            const FunctionBlock& a = remotes[i].functions[j];
            const FunctionBlock& b = back.remotes[i].functions[j];
            EXPECT_EQ(a.name, b.name);
            EXPECT_EQ(a.sequenceMicros(), b.sequenceMicros()) << a.name;
            EXPECT_EQ(a.minimumRepeats, b.minimumRepeats) << a.name;
            // Periods come back exact, not within a tolerance as in Pronto.
            EXPECT_EQ(a.period, b.period) << a.name;
        }
    }
    // The whole-frame codes come back with the same structure.
    EXPECT_EQ(back.remotes[0].functions[0].code, remotes[0].functions[0].code);
}

TEST(LircdConf, WhatOneRawBlockCannotHoldIsNamed) {
    RemoteRecord r{"M", "T", "X", {}};
    // The issues below call the 26316 ns carrier and the 20000 us closing space, shared by most
    // codes here, the remote's.
    r.functions.push_back(code("MAIN", 26316, {900, 450, 600, 20000}, 0));
    r.functions.push_back(code("MAIN2", 26316, {900, 450, 600, 20000}, 0));
    r.functions.push_back(code("NEAR", 26400, {900, 450, 600, 20000}, 0));        // 37.9 kHz: within 1 %
    r.functions.push_back(code("FAR", 17857, {900, 450, 600, 20000}, 0));         // 56 kHz
    r.functions.push_back(code("GAP", 26316, {900, 450, 600, 30000, 600, 5000}, 0));  // another length, another gap
    r.functions.push_back(code("HELD", 26316, {900, 450, 600, 20000, 900, 450, 600, 20000}, 4));
    r.functions.push_back(code("ONCE", 26316, {900, 450, 600}, 3));
    std::vector<ExchangeIssue> issues;
    const std::string text = writeLircdConf({r}, issues);
    EXPECT_TRUE(mentions(issues, "NEAR", "written with the remote's")) << dump(issues);
    EXPECT_TRUE(mentions(issues, "FAR", "not written"));
    EXPECT_TRUE(mentions(issues, "GAP", "closing space of 5000 us is written as the remote's gap of 20000 us"));
    EXPECT_TRUE(mentions(issues, "HELD", "once part followed by one repeat"));
    EXPECT_TRUE(mentions(issues, "ONCE", "ends on a pulse"));
    // MAIN2 raises nothing, so there is exactly one issue for each of the other five.
    EXPECT_EQ(issues.size(), 5u) << dump(issues);
    const auto back = readLircdConf(text);
    ASSERT_EQ(back.remotes.at(0).functions.size(), 6u);
    // GAP is at index 3 because FAR is not written. Its closing 5000 us is replaced by the
    // remote's 20000.
    EXPECT_EQ(back.remotes[0].functions[3].sequenceMicros(), (Micros{900, 450, 600, 30000, 600, 20000}));
}

TEST(LircdConf, EncodingsAndFieldsItCannotTakeAreNamedNotGuessed) {
    const char* text = R"(begin remote
  name  Old_VCR_V1
  bits 13
  flags RC5|CONST_LENGTH
  one 889 889
  zero 889 889
  gap 113792
  begin codes
    POWER 0x100C
  end codes
end remote
begin remote
  name Odd_Box_B1
  flags SPACE_ENC
  three 500 1500
  begin codes
  end codes
end remote
begin remote
  name Ok_Box_B2
  flags SPACE_ENC
  bits 2
  one 500 1500
  zero 500 500
  gap 30000
  begin codes
    TWICE 0x1 0x2
    ONCE 0x1
  end codes
end remote
)";
    const ExchangeResult r = readLircdConf(text);
    // Of three remotes only Ok_Box_B2 is read. RC5 is not decoded, and the unknown field "three"
    // refuses its remote.
    ASSERT_EQ(r.remotes.size(), 1u) << dump(r.issues);
    EXPECT_EQ(r.remotes[0].model, "B2");
    ASSERT_EQ(r.remotes[0].functions.size(), 1u);
    // ONCE is 01 in two bits: 500 500, then 500 1500. Without CONST_LENGTH the 30000 gap adds to
    // the last space, giving 31500.
    EXPECT_EQ(r.remotes[0].functions[0].sequenceMicros(), (Micros{500, 500, 500, 31500}));
    ASSERT_EQ(r.issues.size(), 3u) << dump(r.issues);
    // An issue names its remote by the three keys joined with " / ", before the message.
    EXPECT_EQ(issueLine(r.issues[0]).rfind("Old / VCR / V1: ", 0), 0u) << dump(r.issues);
    EXPECT_NE(r.issues[0].text.find("RC5"), std::string::npos);
    EXPECT_NE(issueLine(r.issues[1]).find("\"three\""), std::string::npos);
    // TWICE carries two values and is the only code of B2 named and skipped.
    EXPECT_EQ(r.issues[2].function, "TWICE");
}

TEST(LircdConf, MalformedFilesFailAtTheirLine) {
    struct Case {
        const char* text;
        int id;
        const char* where;
    } cases[] = {
        {"begin remote\n  name x\n", kMsgLircdUnclosed, "line 1"},
        {"begin remote\n  name x\n  begin codes\n  A 1\nend remote\n", kMsgLircdUnexpected, "line 5"},
        {"name x\n", kMsgLircdUnexpected, "line 1"},
        {"begin remote\n  name x\n  gap 10ms\nend remote\n", kMsgLircdNumber, "line 3"},
        {"begin remote\n  name x\n  header 9000\nend remote\n", kMsgLircdValues, "line 3"},
        {"begin remote\n  frequency\nend remote\n", kMsgLircdValues, "line 2"},
        {"begin remote\n begin raw_codes\n  100 200\n end raw_codes\nend remote\n", kMsgLircdRawNoName, "line 3"},
        {"begin remote\nflags SPACE_ENC\nbits 8\none 1 1\nzero 1 1\nbegin codes\nA 0xZZ\nend codes\nend remote\n",
         kMsgLircdNumber, "line 7"},
        {"begin remote\nbegin raw_codes\nname A\n1 99999999999999999999\n", kMsgLircdNumber, "line 4"},
    };
    for (const auto& c : cases) {
        std::string where;
        // An unclosed remote is reported at its begin line and an unexpected line at that line. A
        // number error is reported at the line of the bad value, and this includes the oversized
        // 99999999999999999999.
        EXPECT_EQ(errorId([&] { readLircdConf(c.text); }, &where), c.id) << c.text;
        EXPECT_EQ(where, c.where) << c.text;
    }
}

TEST(RemoteExchange, FormatNames) {
    EXPECT_EQ(parseExchangeFormat("Pronto"), ExchangeFormat::Pronto);
    EXPECT_EQ(parseExchangeFormat("lircd.conf"), ExchangeFormat::Lircd);
    // An unknown name fails with the unknown-format message instead of falling back to a format.
    EXPECT_EQ(errorId([] { exchangeFormat("irp"); }), kMsgExchangeUnknownFormat);
}

}  // namespace
}  // namespace kv::ircode
