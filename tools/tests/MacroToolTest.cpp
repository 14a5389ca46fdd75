/*
 * Tests that drive the mzatool command line as a separate process through `mzatool` and `cmltool`,
 * each returning an exit code, standard output and standard error, with an optional second
 * argument fed to standard input. Every test builds its own system file in a `TempDir` with
 * `newSystem` and addresses macros by device slot, group and button. The tests check three things:
 * that `macro get` prints a canonical text which `macro set` accepts again unchanged, that `show`
 * renders display wording, and that each refused script leaves the file's bytes as they were.
 * Library names, Windows-1252 storage and the `rs232` byte helpers are covered as well.
 */
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace kv::tools::test {
namespace {

// A system file with one MZA1 in slot 0.
std::string newSystem(const TempDir& dir) {
    const std::string sys = dir.file("house.mza");
    auto r = mzatool({"new", sys});
    // EXPECT rather than ASSERT is used here because gtest's ASSERT macros return from the
    // enclosing function, which must then return void.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = mzatool({"add", sys, "--type", "MZA1", "--name", "Lounge"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return sys;
}

// The script mixes a comment line, a four-space indent and the decimal byte list with `0xff`, so
// that the expected `get` text below shows each of them normalised.
const char* kScript =
    "# evening scene\n"
    "if 10 zone=2\n"
    "  rs232 \"PWR ON\\r\" baud=19200 format=7E2\n"
    "else\n"
    "  internal 7 2 unit=this zone=party\n"
    "end\n"
    "repeat 3\n"
    "    delay 1.5\n"
    "end\n"
    "direct 1 2 3 4 5 6 0xff\n";

TEST(MacroTool, SetGetShowAndClear) {
    TempDir dir;
    const std::string sys = newSystem(dir);
    // The script reaches `set` on standard input, not as an argument.
    auto r = mzatool({"macro", "set", sys, "0", "press", "5"}, kScript);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    r = mzatool({"macro", "get", sys, "0", "press", "5"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string text = r.out;
    // The canonical text drops the comment line, re-indents nested steps by two spaces, omits
    // `unit=this` and prints `direct` bytes as two-digit uppercase hex.
    EXPECT_EQ(text,
              "if 10 zone=2\n"
              "  rs232 \"PWR ON\\r\" baud=19200 format=7E2\n"
              "else\n"
              "  internal 7 2 zone=party\n"
              "end\n"
              "repeat 3\n"
              "  delay 1.5\n"
              "end\n"
              "direct 01 02 03 04 05 06 FF\n");

    r = mzatool({"macro", "show", sys, "0", "press", "5"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // In `show`, each block body is indented two spaces and its closing `Else` and `End` sit at
    // the body's indent, not the opener's.
    EXPECT_EQ(r.out,
              "If This Zone is on then\n"
              "  Serial Port (19200 7E2):\n"
              "    PWR ON\\r\n"
              "  Else\n"
              "  [This Unit] [Party Mode] Mute Toggle\n"
              "  End\n"
              "Repeat 3 times\n"
              "  Pause for 1.5 seconds\n"
              "  End\n"
              "Command Bytes: 01 02 03 04 05 06 FF\n");

    // Other slots and groups are untouched; setting what get printed changes nothing.
    EXPECT_EQ(mzatool({"macro", "get", sys, "0", "hold", "5"}).out, "");
    // Storing `get` output into the hold group reproduces it exactly, which is the round-trip the
    // canonical form promises.
    ASSERT_EQ(mzatool({"macro", "set", sys, "0", "hold", "5"}, text).exitCode, 0);
    EXPECT_EQ(mzatool({"macro", "get", sys, "0", "hold", "5"}).out, text);

    // Clearing press 5 must leave the hold macro stored just above intact.
    ASSERT_EQ(mzatool({"macro", "clear", sys, "0", "press", "5"}).exitCode, 0);
    r = mzatool({"macro", "get", sys, "0", "press", "5"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(mzatool({"macro", "get", sys, "0", "hold", "5"}).out, text);
}

TEST(MacroTool, RefusalsLeaveTheFileUnchanged) {
    TempDir dir;
    const std::string sys = newSystem(dir);
    // A macro of only `stop` is refused before anything is stored; the delay then gives the extra
    // slot real content for the snapshot to protect.
    ASSERT_EQ(mzatool({"macro", "set", sys, "0", "extra", "6:199"}, "stop\n").exitCode, 1);  // Stop at the end
    ASSERT_EQ(mzatool({"macro", "set", sys, "0", "extra", "6:199"}, "delay 0.1\n").exitCode, 0);
    // Every refusal below is checked against these bytes, so a partial write on failure would be
    // caught.
    const std::string before = readFile(sys);

    std::string twentyOne;
    // Twenty-one delays are enough to overflow the extra group's macro and trigger error 21255.
    for (int i = 0; i < 21; ++i) twentyOne += "delay 0.1\n";
    std::string sevenDeep = "delay 0.1\n";
    // Each pass wraps the previous text in another `repeat 2`, giving seven nested counted blocks
    // around a single delay.
    for (int i = 0; i < 7; ++i) sevenDeep = "repeat 2\n" + sevenDeep + "end\n";
    std::string tooManyInstructions;  // 33 button tests of 8 instructions each
    // 33 raw lines at 8 instructions each gives 33 × 8 = 264, the count the expected message
    // names.
    for (int i = 0; i < 33; ++i) tooManyInstructions += "raw 4 00 00 00 00 00 00 00 00 00 00\n";
    struct Case {
        std::vector<std::string> args;
        std::string script;
        std::string err;
    };
    // Each case supplies the group and button arguments, the script, and a substring that must
    // appear in standard error.
    const Case cases[] = {
        {{"extra", "6:199"}, twentyOne, "[21255] The macro is full."},
        {{"press", "1"}, "toggle\n  rs232 \"A\"\nend\n", "[21261] Toggle code steps should have exactly two IR codes"},
        {{"press", "1"}, "toggle\n  toggle\n  end\nend\n", "[21260] Toggle code steps should not be nested"},
        {{"press", "1"}, "stop\ndelay 1.0\n", "[21265] This macro contains one or more Stop Macro steps"},
        {{"press", "1"}, "delay 1.0\nstop\n", "[21266] This macro contains a Stop Macro at the very end"},
        {{"press", "1"}, "rs232 \"A\" hold\nrs232 \"B\" hold\n",
         "[21259] Only one command per macro can have its \"Repeat while button is pressed\" property set.  "
         "The command \"Serial Port (9600 8N1): / A\" in this macro is already set"},
        {{"press", "1"}, "ir A B C D cats=40 len=1 code=00\n", "[21551] This IR code is corrupted."},
        {{"press", "1"}, "delay 1.0\nrepeat 2\n  rs232 \"\\d300\"\nend\n", "[21454] line 3, column 12: The number"},
        {{"press", "1"}, "ir A B C D\n", "line 1, column 1: ir steps without code= need a command library"},
        {{"press", "1"}, tooManyInstructions, "This macro needs 264 controller instructions"},
        {{"press", "1"}, sevenDeep, "This macro nests 7 counted Repeat Steps blocks"},
        {{"press", "533"}, "stop\n", "button slot"},
        {{"extra", "7:1"}, "stop\n", "zone"},
        {{"bogus", "1"}, "stop\n", "GROUP"},
    };
    for (const auto& c : cases) {
        // The device slot is fixed at 0, which holds the MZA1 added by `newSystem`.
        std::vector<std::string> args{"macro", "set", sys, "0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = mzatool(args, c.script);
        EXPECT_NE(r.exitCode, 0) << c.script;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.script << "\n" << r.err;
        // The file must match the snapshot byte for byte even though the command was refused.
        EXPECT_EQ(readFile(sys), before) << c.script;
    }
    EXPECT_EQ(mzatool({"macro", "get", sys, "0", "extra", "6:199"}).out, "delay 0.1\n");
    // Slot 1 was never filled, so even a read fails with exit 1.
    EXPECT_EQ(mzatool({"macro", "get", sys, "1", "press", "1"}).exitCode, 1);  // no device in slot 1
}

TEST(MacroTool, LibraryCommandsTakeTheirCodeFromTheLibrary) {
    TempDir dir;
    const std::string sys = newSystem(dir), lib = dir.file("remotes.cml");
    ASSERT_EQ(cmltool({"create", lib}).exitCode, 0);
    // The command's code is given as a string of hex words, stored under brand, type, model and
    // command name.
    auto r = cmltool({"put", lib, "Aldane", "DVD", "DV 100", "POWER",
                      "0000 006D 0000 0003 0156 00AB 0015 0040 0015 0622"});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // The second step spells the names in different case; the library lookup still matches them.
    r = mzatool({"macro", "set", sys, "0", "press", "9", "--library", lib},
                "toggle\n  ir Aldane DVD \"DV 100\" power port=2\n  ir aldane dvd \"dv 100\" POWER hold\nend\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = mzatool({"macro", "get", sys, "0", "press", "9"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The names as the library spells them, the code embedded, the port as mask.
    EXPECT_NE(r.out.find("toggle\n  ir Aldane DVD \"DV 100\" POWER port=2 period="), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n  ir Aldane DVD \"DV 100\" POWER hold period="), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" kind=1 code="), std::string::npos) << r.out;
    // What get printed stores the same macro again, without the library.
    const std::string text = r.out;
    // This works without `--library` because `get` prints the code embedded in each step.
    ASSERT_EQ(mzatool({"macro", "set", sys, "0", "press", "10"}, text).exitCode, 0);
    EXPECT_EQ(mzatool({"macro", "get", sys, "0", "press", "10"}).out, text);
    r = mzatool({"macro", "show", sys, "0", "press", "9"});
    EXPECT_NE(r.out.find("Toggle between the following two codes\n  Port 2: Aldane / DVD / DV 100\n    POWER\n"),
              std::string::npos)
        << r.out;

    r = mzatool({"macro", "set", sys, "0", "press", "9", "--library", lib}, "delay 1.0\nir Aldane DVD \"DV 100\" EJECT\n");
    EXPECT_EQ(r.exitCode, 1);
    // Column 24 is where `EJECT` begins: `ir ` takes 3 columns, `Aldane DVD ` 11 and `"DV 100" `
    // 9, so the name starts at 3 + 11 + 9 + 1 = 24.
    EXPECT_NE(r.err.find("line 2, column 24: \"EJECT\" of Aldane / DVD / DV 100 is not in the command library"),
              std::string::npos)
        << r.err;
}

TEST(MacroTool, NamesBeyondAsciiAreUtf8InTextAndWindows1252InTheFile) {
    TempDir dir;
    const std::string sys = newSystem(dir), lib = dir.file("remotes.cml");
    ASSERT_EQ(cmltool({"create", lib}).exitCode, 0);
    auto r = cmltool({"put", lib, "Señor", "DVD", "M1", "POWER", "0000 006D 0000 0003 0156 00AB 0015 0040 0015 0622"});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    r = mzatool({"macro", "set", sys, "0", "press", "1", "--library", lib}, "ir Señor DVD M1 POWER\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = mzatool({"macro", "get", sys, "0", "press", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // `rfind` with position 0 only tests whether the output starts with this prefix.
    EXPECT_EQ(r.out.rfind("ir Señor DVD M1 POWER period=", 0), 0u) << r.out;
    // The text as get printed it, stored again without a library.
    ASSERT_EQ(mzatool({"macro", "set", sys, "0", "press", "2"}, r.out).exitCode, 0);
    EXPECT_EQ(mzatool({"macro", "get", sys, "0", "press", "2"}).out, r.out);
    EXPECT_NE(mzatool({"macro", "show", sys, "0", "press", "2"}).out.find("Señor / DVD / M1"), std::string::npos);

    const std::string stream = dir.file("dev.bin");
    ASSERT_EQ(mzatool({"export-stream", sys, "0", "-o", stream}).exitCode, 0);
    const std::string bytes = readFile(stream);
    std::size_t stored = 0;
    // Stepping one byte past each hit counts every occurrence; the press 1 and press 2 macros each
    // contribute one.
    for (auto at = bytes.find("Se\xF1or"); at != std::string::npos; at = bytes.find("Se\xF1or", at + 1)) ++stored;
    EXPECT_EQ(stored, 2u) << "both macros hold the name as Windows-1252";
    // The UTF-8 spelling must not appear anywhere in the exported bytes.
    EXPECT_EQ(bytes.find("Se\xC3\xB1or"), std::string::npos);
    r = mzatool({"stream", "dump", stream});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\"Señor\""), std::string::npos);
    // `stream dump` converts stored names back to UTF-8 before printing.
    EXPECT_EQ(r.out.find("Se\xF1or"), std::string::npos) << "no Windows-1252 bytes reach the terminal";

    // The name is refused even though `code=` removes any need for a library, because the snowman
    // cannot be stored in Windows-1252.
    r = mzatool({"macro", "set", sys, "0", "press", "3"}, "delay 1.0\nir \"Snow ☃\" DVD M1 POWER code=00\n");
    EXPECT_EQ(r.exitCode, 1);
    // Column 4 is the opening quote after `ir `; inside the name, `S`,`n`,`o`,`w`, the space and
    // then `☃` make it character 6.
    EXPECT_NE(r.err.find("line 2, column 4: The name contains '☃' (U+2603) at character 6"), std::string::npos) << r.err;
}

TEST(MacroTool, Rs232ParseAndFormat) {
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string out;
    };
    // `parse` turns escapes into bytes, and a decimal escape above 255 fails. `format` prints
    // bytes back as text, using escapes for control bytes, decimal with `--radix 10`, or spaced
    // hex with `--hex`.
    const Case cases[] = {
        {{"rs232", "parse", "AB\\r\\n"}, 0, "41 42 0D 0A\n"},
        {{"rs232", "parse", "--hex", "0d0A 1"}, 0, "0D 0A\n"},
        {{"rs232", "parse", "\\d256"}, 1, ""},
        {{"rs232", "format", "41", "42", "0D", "0A", "00"}, 0, "AB\\r\\n\\x00\n"},
        {{"rs232", "format", "--radix", "10", "41420D0A00"}, 0, "AB\\r\\n\\d000\n"},
        {{"rs232", "format", "--hex", "41420d"}, 0, "41 42 0D\n"},
    };
    for (const auto& c : cases) {
        auto r = mzatool(c.args);
        EXPECT_EQ(r.exitCode, c.exit) << c.args.back() << r.err;
        EXPECT_EQ(r.out, c.out) << c.args.back();
    }
    // Bytes to format must be whole hex pairs; a typo names its place.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } bad[] = {
        {{"rs232", "format", "ZZ"}, "'Z' at character 1 is not a hexadecimal digit"},
        {{"rs232", "format", "41", "4G"}, "'G' at character 5 is not a hexadecimal digit"},
        {{"rs232", "format", "414"}, "the byte ending at character 3 has one hexadecimal digit"},
        {{"rs232", "format", "4", "14"}, "the byte ending at character 1 has one hexadecimal digit"},
    };
    for (const auto& c : bad) {
        auto r = mzatool(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args.back();
        EXPECT_EQ(r.out, "") << c.args.back();
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // An unknown escape letter is reported with message number 21452 and the escape as written.
    auto r = mzatool({"rs232", "parse", "a\\q"});
    EXPECT_NE(r.err.find("[21452] The invalid escape sequence \\q was detected."), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kv::tools::test
