// End-to-end tests of cmltool on damaged libraries and on where rewritten
// remotes are stored: a library whose index cannot be read whole is refused,
// `check` looks inside every function's code, and a rewrite that exactly
// fills its slot stays where it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>

#include "LibraryFixture.h"
#include "ToolRunner.h"
#include "base/Bytes.h"
#include "base/Crc32.h"

namespace kv::tools::test {
namespace {

// Two repeated pairs of four distinct durations: 4 categories, a sequence of 4.
const std::string kNec = "0000 006D 0000 0002 0156 00AB 0015 0040";
const std::string kSameSize = "0000 006D 0000 0002 0150 00A0 0010 0030";
constexpr std::size_t kHeader = 1570, kRecordHeader = 79, kFunctionRecord = 48;

void writeFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

std::uint8_t* bytes(std::string& s) { return reinterpret_cast<std::uint8_t*>(s.data()); }

class LibraryIntegrity : public LibraryFixture {};

TEST_F(LibraryIntegrity, LibraryWhoseIndexCannotBeReadWholeIsRefused) {
    // 14 remotes of 143 + 1024 bytes: the records end beyond 15 000 bytes.
    for (int i = 0; i < 14; ++i) ok({"put", lib, "Acme", "TV", "T-" + std::to_string(i), "Power", kNec});
    const std::string good = readFile(lib);
    const std::size_t index = std::stoul(statField(lib, "end of records"));
    ASSERT_GT(index, 15000u);

    std::string damagedEntry = good;
    damagedEntry[index + 71 * 5 + 30] ^= 0x01;  // the sixth entry fails its check
    struct Case {
        const char* what;
        std::string file;
    };
    for (const Case& c : {Case{"cut to 15000 bytes", good.substr(0, 15000)},
                          Case{"cut inside the index", good.substr(0, index + 71 * 3 + 20)},
                          Case{"index entry damaged", damagedEntry}}) {
        SCOPED_TRACE(c.what);
        writeFile(lib, c.file);
        for (const auto& args : {std::vector<std::string>{"list", lib},
                                 std::vector<std::string>{"show", lib, "Acme", "TV", "T-0"}}) {
            auto r = cmltool(args);
            EXPECT_EQ(r.exitCode, 1) << args[0];
            EXPECT_EQ(r.out, "") << args[0];
            EXPECT_NE(r.err.find("Infrared library file was not closed properly"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("Error opening library."), std::string::npos) << r.err;
        }
        EXPECT_NE(cmltool({"check", lib}).exitCode, 0);
    }

    // A damaged index is rebuilt from the records by a read-write open.
    auto r = cmltool({"repair", lib});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string all;
    for (int i = 0; i < 14; ++i) all += "Acme\tTV\tT-" + std::to_string(i) + "\n";
    EXPECT_EQ(cmltool({"list", lib}).out, all);
    EXPECT_EQ(cmltool({"check", lib}).exitCode, 0);
}

TEST_F(LibraryIntegrity, CheckLooksInsideEachFunctionsCode) {
    ok({"put", lib, "Acme", "TV", "T-1", "Power", kNec});
    ok({"put", lib, "Acme", "TV", "T-1", "Mute", kNec});
    const std::string good = readFile(lib);
    ASSERT_EQ(cmltool({"check", lib}).exitCode, 0);
    const std::size_t mute = kHeader + kRecordHeader + kFunctionRecord + 16;  // the second function record
    const std::size_t sequence = mute + kFunctionRecord + 12;                 // behind its 4-entry table

    // Damage to the function header is resealed so that only the code's own
    // consistency can give it away.
    auto reseal = [&](std::string& f) {
        putLE32(bytes(f) + mute + 4, 0);
        putLE32(bytes(f) + mute + 4, crc32(bytes(f) + mute, kFunctionRecord));
    };
    struct Case {
        const char* what;
        void (*damage)(std::string&, std::size_t mute, std::size_t sequence);
        bool resealed;
        std::string fault;
    };
    const Case cases[] = {
        {"index past the table", [](std::string& f, std::size_t, std::size_t s) { f[s + 2] = 5; }, false,
         "offset " + std::to_string(sequence + 2) +
             ": function 2 \"Mute\": sequence entry 2 holds index 5, outside the duration table of 4 entries\n"},
        {"index 0", [](std::string& f, std::size_t, std::size_t s) { f[s] = 0; f[s + 3] = 0; }, false,
         "offset " + std::to_string(sequence) +
             ": function 2 \"Mute\": sequence entry 0 holds index 0, outside the duration table of 4 entries "
             "(2 entries in all)\n"},
        {"category count", [](std::string& f, std::size_t m, std::size_t) { f[m + 8 + 7] = 3; }, true,
         "offset " + std::to_string(mute + 11) +
             ": function 2 \"Mute\": code length 16 differs from 3 x categories + sequence length = 13 "
             "(3 categories, sequence of 4)\n"},
        {"repeat length", [](std::string& f, std::size_t m, std::size_t) { f[m + 8 + 10] = 2; }, true,
         "offset " + std::to_string(mute + 11) +
             ": function 2 \"Mute\": code length 16 differs from 3 x categories + sequence length = 14 "
             "(4 categories, sequence of 2)\n"},
        {"code kind", [](std::string& f, std::size_t m, std::size_t) { f[m + 8] = 3; }, true,
         "offset " + std::to_string(mute + 8) +
             ": function 2 \"Mute\" has code kind 3, neither 0 (no code) nor 1 (timed code)\n"},
        {"code format", [](std::string& f, std::size_t m, std::size_t) { f[m + 9] = 7; }, true,
         "offset " + std::to_string(mute + 9) + ": function 2 \"Mute\" has code format 7, not 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string f = good;
        c.damage(f, mute, sequence);
        if (c.resealed) reseal(f);
        writeFile(lib, f);
        auto r = cmltool({"check", lib});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, c.fault);
        EXPECT_NE(r.err.find("1 fault in " + lib), std::string::npos) << r.err;
    }

    // What `show` cannot print as hex, `check` names.
    std::string f = good;
    f[sequence + 2] = 5;
    writeFile(lib, f);
    auto show = cmltool({"show", lib, "Acme", "TV", "T-1"});
    EXPECT_NE(show.out.find("Mute\t38.0 KHz\t1\t1\t<<this code is not representable in HEX format>>"),
              std::string::npos)
        << show.out;
}

// A rewrite whose record exactly fills the remote's slot is written over it:
// the remote keeps its offset and its place in the listing, nothing is freed
// and nothing appended.
TEST_F(LibraryIntegrity, RewriteThatExactlyFillsItsSlotStaysInPlace) {
    ok({"put", lib, "Acme", "TV", "T-1", "Power", kNec, "--extra-space", "0"});
    ok({"put", lib, "Acme", "TV", "T-2", "Power", kNec});
    const std::string end = statField(lib, "end of records");
    ASSERT_EQ(end, std::to_string(kHeader + 143 + 143 + 1024));

    ok({"put", lib, "Acme", "TV", "T-1", "Power", kSameSize});
    EXPECT_EQ(cmltool({"list", lib}).out, "Acme\tTV\tT-1\nAcme\tTV\tT-2\n");
    EXPECT_EQ(statField(lib, "end of records"), end);
    EXPECT_EQ(statField(lib, "free-slot count"), "0");
    const std::string data = readFile(lib);
    EXPECT_EQ(data.substr(kHeader + 58, 4), std::string("T-1\0", 4));  // still the first slot
    auto show = cmltool({"show", lib, "Acme", "TV", "T-1"});
    EXPECT_EQ(show.out.substr(0, 6), "Power\t");
    EXPECT_NE(show.out, cmltool({"show", lib, "Acme", "TV", "T-2"}).out);
    EXPECT_EQ(cmltool({"check", lib}).exitCode, 0);
}

}  // namespace
}  // namespace kv::tools::test
