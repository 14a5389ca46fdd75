// End-to-end tests of cmltool import and export: the example library goes
// out as Pronto hex and as lircd.conf and comes back with the same durations;
// what cannot be imported is named on standard error without failing the
// command; malformed files and existing remotes are refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "LibraryFixture.h"
#include "ToolRunner.h"
#include "ircode/Library.h"

namespace kv::tools::test {
namespace {

// Folder of the example files, supplied at build time through KV_EXAMPLES_DIR.
const std::filesystem::path kExamples = KV_EXAMPLES_DIR;

// Truncates the file and writes the bytes as given; a failure to open is not reported.
void writeFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

// Opens the library read-only and fetches each remote in the order remotes() yields them. The
// round-trip test compares remotes by index, so it relies on that order.
std::vector<ircode::RemoteRecord> remotesOf(const std::string& lib) {
    ircode::Library l(lib, ircode::kOpenReadOnly, false);
    std::vector<ircode::RemoteRecord> out;
    for (const auto& k : l.remotes()) out.push_back(l.fetch(k).value());
    return out;
}

class ExchangeTool : public LibraryFixture {
protected:
    // The example library, built as the demo builds it.
    void buildExampleLibrary() {
        // Each non-empty, non-comment line of library.tsv has six tab-separated fields:
        // manufacturer, type, model and function name, then two values for nec-hex.sh.
        std::ifstream tsv(kExamples / "library.tsv");
        ASSERT_TRUE(tsv) << kExamples;
        for (std::string line; std::getline(tsv, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::vector<std::string> f;
            std::istringstream in(line);
            for (std::string field; std::getline(in, field, '\t');) f.push_back(field);
            ASSERT_EQ(f.size(), 6u) << line;
            // The script's output is the code text that put stores under the four names.
            const auto hex = run("/bin/bash", {(kExamples / "nec-hex.sh").string(), f[4], f[5]});
            ASSERT_EQ(hex.exitCode, 0) << hex.err;
            ok({"put", lib, f[0], f[1], f[2], f[3], hex.out});
        }
    }
};

TEST_F(ExchangeTool, ExampleLibraryComesBackWithTheSameDurations) {
    buildExampleLibrary();
    const auto original = remotesOf(lib);
    // The example library holds three remotes; the export and import counts below expect 15
    // functions among them.
    ASSERT_EQ(original.size(), 3u);
    struct Case {
        const char* format;
        const char* file;
    } cases[] = {{"pronto", "demo.txt"}, {"lircd", "demo.conf"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string file = dir.file(c.file);
        const std::string copy = dir.file(std::string(c.format) + ".cml");
        auto r = cmltool({"export", lib, "--format", c.format, "-o", file});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // An empty standard error means no function was skipped on export.
        EXPECT_EQ(r.err, "");  // nothing lost
        EXPECT_NE(r.out.find("exported 15 functions of 3 remotes"), std::string::npos) << r.out;
        ok({"create", copy});
        r = cmltool({"import", copy, "--format", c.format, file});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Likewise nothing may be skipped on import of the file just written.
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("imported 15 functions into 3 remotes"), std::string::npos) << r.out;

        const auto back = remotesOf(copy);
        ASSERT_EQ(back.size(), original.size());
        for (std::size_t i = 0; i < original.size(); ++i) {
            EXPECT_EQ(back[i].manufacturer, original[i].manufacturer);
            EXPECT_EQ(back[i].type, original[i].type);
            EXPECT_EQ(back[i].model, original[i].model);
            ASSERT_EQ(back[i].functions.size(), original[i].functions.size());
            for (std::size_t j = 0; j < original[i].functions.size(); ++j) {
                const auto& a = original[i].functions[j];
                const auto& b = back[i].functions[j];
                SCOPED_TRACE(a.name);
                EXPECT_EQ(a.name, b.name);
                EXPECT_EQ(a.repeatStart, b.repeatStart);
                EXPECT_EQ(a.repeatLength, b.repeatLength);
                // Pronto counts in carrier periods, lircd.conf in microseconds.
                const double resolution = std::string(c.format) == "pronto" ? a.period / 1000.0 : 1.0;
                const auto da = a.sequenceMicros(), db = b.sequenceMicros();
                ASSERT_EQ(da.size(), db.size());
                // Every duration of the sequence is compared in turn, after the counts have been
                // checked equal.
                for (std::size_t k = 0; k < da.size(); ++k) EXPECT_LE(std::abs(double(da[k]) - db[k]), resolution);
            }
        }
    }
}

TEST_F(ExchangeTool, ImportNamesWhatItSkipsAndRefusesWhatItCannotRead) {
    const std::string file = dir.file("codes.txt");
    writeFile(file,
              "# manufacturer: Dalby\n# type: AMP\n# model: A1\n"
              "POWER\n0000 006D 0000 0001 0015 0622\n"
              "SURROUND\n5000 0073 0000 0001 0001 0002\n");
    auto r = cmltool({"import", lib, "--format", "pronto", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The unsupported code type is named on standard error and skipped. The exit code stays 0 and
    // only POWER is imported.
    EXPECT_EQ(r.err, "cmltool: Dalby / AMP / A1, SURROUND: Pronto code type 5000 is not supported (only learned 0000 "
                     "and unmodulated 0100 codes are); skipped\n");
    EXPECT_NE(r.out.find("imported 1 functions into 1 remotes"), std::string::npos) << r.out;

    // The remote is there now: a second import is refused and changes
    // nothing, --replace replaces it.
    writeFile(file, "# manufacturer: Dalby\n# type: AMP\n# model: A1\nMUTE\n0000 006D 0000 0001 0015 0622\n");
    r = cmltool({"import", lib, "--format", "pronto", file});
    EXPECT_EQ(r.exitCode, 1);
    // The remote already exists, so the import is refused with error 61540.
    EXPECT_NE(r.err.find("[61540]"), std::string::npos) << r.err;
    // The refused import left the earlier POWER function in place.
    EXPECT_EQ(remotesOf(lib).at(0).functions.at(0).name, "POWER");
    ok({"import", lib, "--format", "pronto", file, "--replace"});
    EXPECT_EQ(remotesOf(lib).at(0).functions.at(0).name, "MUTE");

    writeFile(file, "begin remote\n  name x\n  gap 10ms\nend remote\n");
    r = cmltool({"import", lib, "--format", "lircd", file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("line 3"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\"10ms\" is not a number"), std::string::npos) << r.err;

    r = cmltool({"import", lib, "--format", "irp", file});
    // An unknown format name is a usage error, exit 2.
    EXPECT_EQ(r.exitCode, 2) << r.err;
}

TEST_F(ExchangeTool, HandMadeLircdConfImportsUnderTheKeysGiven) {
    const std::string file = dir.file("lircd.conf");
    writeFile(file, R"(begin remote
  name  TV
  bits           16
  flags SPACE_ENC|CONST_LENGTH
  eps            30
  aeps          100
  header       9000  4500
  one           560  1690
  zero          560   560
  ptrail        560
  repeat       9000  2250
  pre_data_bits  16
  pre_data   0x20DF
  gap        108000
  begin codes
    KEY_POWER    0x10EF
    KEY_MUTE     0x906F
  end codes
end remote
)");
    // --remote supplies the manufacturer, type and model stored for the imported remote; the file
    // itself names it only TV.
    ok({"import", lib, "--format", "lircd", file, "--remote", "Brevik", "TV", "BT-42"});
    auto r = cmltool({"decode", lib, "Brevik", "TV", "BT-42", "KEY_POWER"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Decode must report the full expected line for KEY_POWER: its encoding, the data word, group
    // and code, and an ok checksum.
    EXPECT_EQ(r.out, "KEY_POWER\tEncoding: NEC T/3T-32   data: 0xF708FB04   group: 0x04FB   code: 0x08 (cksum ok)\n");
}

}  // namespace
}  // namespace kv::tools::test
