// End-to-end tests of the cmltool library commands: create, list, show, put,
// new-remote, delete, delete-function, compact, repair, stat, check, copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "LibraryFixture.h"
#include "ToolRunner.h"
#include "base/Bytes.h"
#include "base/Crc32.h"

namespace kv::tools::test {
namespace {

// Hex text of one function. `show` reports it at 38.0 KHz, and as the only function of a remote it
// makes a 143-byte record (see ExtraSpaceSetsTheSlackOfWrittenRecords).
const std::string kNec = "0000 006D 0000 0002 0156 00AB 0015 0040";
// A second hex text, shown at 39.9 KHz, used where a code distinct from kNec is needed.
const std::string kOnce = "0000 0068 0001 0001 0010 0020 0010 0040";

// Binary mode with truncation, so the file ends up holding exactly these bytes, untranslated.
void writeFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

// Marks a library as left open by a program that died: open marker 1, header
// check recomputed so that the header itself stays sound.
void markLeftOpen(const std::string& path) {
    std::string data = readFile(path);
    // An ASSERT in a void helper returns from the helper only, and the calling test goes on.
    ASSERT_GE(data.size(), 1570u);
    auto* p = reinterpret_cast<std::uint8_t*>(data.data());
    putLE16(p + 32, 1);
    // The check field is zeroed before the CRC is taken over the 1570 header bytes, because it
    // lies inside them. Without this the new check would cover its own old value.
    putLE32(p + 4, 0);
    putLE32(p + 4, crc32(p, 1570));
    writeFile(path, data);
}

// Runs cmltool with its standard error on a pseudo-terminal, as at a
// terminal, and returns what it wrote there.
std::string stderrOnTerminal(const std::vector<std::string>& args) {
    // If no pseudo-terminal can be had, a marker text is returned instead of stderr, so the
    // caller's search for the progress label fails visibly.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "(no pseudo-terminal)";
    const std::string slave = ::ptsname(master);
    // argv points into the strings of argStore. argStore must stay unchanged until execv, or those
    // pointers would dangle.
    std::vector<std::string> argStore{KV_CMLTOOL};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    // In the child, stdin and stdout go to /dev/null and only stderr goes to the terminal.
    // _exit(127) ends the child without running the test process's exit handlers if opening or
    // exec fails.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int s = ::open(slave.c_str(), O_RDWR);
        const int null = ::open("/dev/null", O_RDWR);
        if (s < 0 || null < 0) ::_exit(127);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(s, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    std::string out;
    char buf[4096];
    for (;;) {
        // The loop reads until read() returns 0 or an error. An interrupted read is retried, and
        // any other error ends it.
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0)
            out.append(buf, std::size_t(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;  // EIO once the tool has closed the terminal
    }
    // The child is reaped so that no zombie is left. Its status is not examined.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    return out;
}

class LibraryTool : public LibraryFixture {};

TEST_F(LibraryTool, BuildsAndShowsALibrary) {
    // A new library is only its 1570-byte header.
    EXPECT_EQ(readFile(lib).size(), 1570u);
    ok({"put", lib, "Acme", "TV", "T-1", "Power", kNec});
    ok({"put", lib, "Acme", "TV", "T-1", "Mute", kOnce});
    ok({"put", lib, "Zeta", "Amp", "Z 9", "Vol +", kNec});
    ok({"new-remote", lib, "Acme", "VCR", "V-2"});
    ok({"put", lib, "Acme", "TV", "T-2", "Power", kNec});

    auto list = cmltool({"list", lib});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // Engine order: grouped by manufacturer and type, each in order of arrival.
    EXPECT_EQ(list.out, "Acme\tTV\tT-1\nAcme\tTV\tT-2\nAcme\tVCR\tV-2\nZeta\tAmp\tZ 9\n");

    // Names are looked up regardless of case.
    auto show = cmltool({"show", lib, "acme", "tv", "t-1"});
    ASSERT_EQ(show.exitCode, 0) << show.err;
    EXPECT_EQ(show.out, "Power\t38.0 KHz\t1\t1\t" + kNec + "\nMute\t39.9 KHz\t1\t1\t" + kOnce + "\n");
    // A remote with no functions prints nothing as text and an empty array as JSON.
    EXPECT_EQ(cmltool({"show", lib, "Acme", "VCR", "V-2"}).out, "");
    EXPECT_EQ(cmltool({"show", lib, "Acme", "VCR", "V-2", "--json"}).out, "[]\n");
    EXPECT_EQ(cmltool({"check", lib}).exitCode, 0);
}

TEST_F(LibraryTool, FunctionsWithoutCodeShowOnlyTheirName) {
    ok({"put", lib, "Acme", "TV", "T-1", "Power", kNec});
    // With the default slack, adding a second function rewrites the record in place. The free-slot
    // count of 0 shows that no old slot was left behind.
    ok({"put", lib, "Acme", "TV", "T-1", "Spare", kOnce});  // rewritten in place: slack left
    ASSERT_EQ(statField(lib, "free-slot count"), "0");
    // Turn the first function into a named placeholder: code kind 0 in its
    // header (record at 1570, function record behind the 79-byte record
    // header, header behind its magic and check), check recomputed.
    std::string data = readFile(lib);
    // Offset 1570 + 79 = 1649, the first function record. Byte 8 is set to 0, then the 48-byte
    // record's check at offset 4 is zeroed and recomputed, in the same order as in markLeftOpen.
    auto* fn = reinterpret_cast<std::uint8_t*>(data.data()) + 1570 + 79;
    fn[8] = 0;
    putLE32(fn + 4, 0);
    putLE32(fn + 4, crc32(fn, 48));
    writeFile(lib, data);
    auto r = cmltool({"show", lib, "Acme", "TV", "T-1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A function without code keeps its name, followed by four empty tab-separated fields.
    EXPECT_EQ(r.out, "Power\t\t\t\t\nSpare\t39.9 KHz\t1\t1\t" + kOnce + "\n");
    // 33 characters is exactly `[{"name": "Power", "code": false}`, the first entry up to its
    // closing brace.
    EXPECT_EQ(cmltool({"show", lib, "Acme", "TV", "T-1", "--json"}).out.substr(0, 33), "[{\"name\": \"Power\", \"code\": false}");
}

TEST_F(LibraryTool, PutReplacesTheCodeOfAFunctionOfThatName) {
    ok({"put", lib, "Acme", "TV", "T-1", "Power", kNec});
    // The words may also come as separate arguments.
    ok({"put", lib, "Acme", "TV", "T-1", "POWER", "0000", "0068", "0001", "0001", "0010", "0020", "0010", "0040"});
    EXPECT_EQ(cmltool({"show", lib, "Acme", "TV", "T-1"}).out, "Power\t39.9 KHz\t1\t1\t" + kOnce + "\n");
}

TEST_F(LibraryTool, BadHexTextLeavesTheLibraryUnchanged) {
    ok({"put", lib, "Acme", "TV", "T-1", "Power", kNec});
    const std::string before = readFile(lib);
    struct Case {
        std::string text;
        std::string message;
    };
    // Each bad text is tried on an existing function, on a new function and on a new remote. The
    // file must be byte-identical after all of them.
    const Case cases[] = {
        {"0000 006D 0000 0003 0156 00AB 0015 0040", "[30003] Invalid total number of tokens detected"},
        {"", "[30003] Invalid total number of tokens detected"},
        {"0001 006D 0000 0001 0010 0010", "[30001] Unknown code type detected"},
        {"0000 0115 0000 0001 0010 0010", "[30002] Carrier frequency out of valid range"},
        {"0000 006D 0000 0001 0000 0010", "[30000] Invalid zero-length time detected"},
        {"0000 006D 0001 0000 00G1 0010", "[30006] Invalid character 'G' found while scanning tokens"},
    };
    for (const auto& c : cases) {
        for (const char* fn : {"Power", "Other"}) {
            auto r = cmltool({"put", lib, "Acme", "TV", "T-1", fn, c.text});
            EXPECT_NE(r.exitCode, 0) << c.text;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
        auto r = cmltool({"put", lib, "New", "Remote", "X", "F", c.text});
        EXPECT_NE(r.exitCode, 0);
    }
    EXPECT_EQ(readFile(lib), before);
    // An empty function name is refused with its own message, again without changing the file.
    auto r = cmltool({"put", lib, "Acme", "TV", "T-1", "", kNec});
    EXPECT_NE(r.err.find("[30005] No function name specified"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(lib), before);
}

TEST_F(LibraryTool, DeletesRemotesAndFunctions) {
    ok({"put", lib, "Acme", "TV", "T-1", "Power", kNec});
    ok({"put", lib, "Acme", "TV", "T-1", "Mute", kOnce});
    ok({"put", lib, "Acme", "TV", "T-2", "Power", kNec});
    // The function name is matched regardless of case.
    ok({"delete-function", lib, "Acme", "TV", "T-1", "power"});
    EXPECT_EQ(cmltool({"show", lib, "Acme", "TV", "T-1"}).out, "Mute\t39.9 KHz\t1\t1\t" + kOnce + "\n");
    ok({"delete", lib, "Acme", "TV", "T-2"});
    EXPECT_EQ(cmltool({"list", lib}).out, "Acme\tTV\tT-1\n");

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"delete", lib, "Acme", "TV", "T-2"}, "no such remote"},
        {{"delete-function", lib, "Acme", "TV", "T-1", "Power"}, "no such function"},
        {{"delete-function", lib, "Acme", "TV", "T-9", "Mute"}, "no such remote"},
        {{"show", lib, "Acme", "TV", "T-9"}, "no such remote"},
        {{"new-remote", lib, "ACME", "tv", "t-1"},
         "Another remote already exists with the same model name.  Please choose a new model name."},
    };
    for (const auto& c : cases) {
        auto r = cmltool(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args[0];
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST_F(LibraryTool, OpenAndCreateFailures) {
    const std::string prot = dir.file("prot.cml");
    const std::string kind4 = dir.file("kind4.cml");
    ok({"create", prot, "--protected"});
    ok({"create", kind4, "--kind", "4"});
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    // Command-line errors, such as an unknown --kind, a 21-character name, missing hex text or an
    // --extra-space of 70000, exit with 2. Errors from the library exit with 1.
    const Case cases[] = {
        {{"put", prot, "A", "B", "C", "F", kNec}, 1, "This library is read only."},
        {{"new-remote", kind4, "A", "B", "C"}, 1, "Can't open a non-IR Command Library"},
        {{"list", dir.file("missing.cml")}, 1, "Error opening library."},
        {{"create", lib}, 1, "exists"},
        {{"create", dir.file("nodir/x.cml")}, 1, "Error creating library!"},
        {{"create", lib, "--kind", "5"}, 2, "--kind"},
        {{"put", lib, "A", "B", std::string(21, 'm'), "F", kNec}, 2, "longer than 20"},
        {{"put", lib, "A", "", "C", "F", kNec}, 1, "Please enter a type name."},
        {{"put", lib, "A", "B", "C"}, 2, "usage"},
        {{"put", lib, "A", "B", "C", "F", kNec, "--extra-space", "70000"}, 2, "--extra-space"},
    };
    for (const auto& c : cases) {
        auto r = cmltool(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << " " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Administration access writes where the plain one may not; reading needs neither.
    ok({"put", prot, "A", "B", "C", "F", kNec, "--admin"});
    ok({"new-remote", kind4, "A", "B", "C", "--admin"});
    EXPECT_EQ(cmltool({"list", kind4}).out, "A\tB\tC\n");
    EXPECT_EQ(statField(prot, "kind flags"), "0x00000003");
    EXPECT_EQ(statField(kind4, "kind flags"), "0x00000004");
    // --force recreates the library over the existing file, which shrinks back to the header
    // alone.
    ok({"create", lib, "--force"});
    EXPECT_EQ(readFile(lib).size(), 1570u);
}

TEST_F(LibraryTool, ExtraSpaceSetsTheSlackOfWrittenRecords) {
    // One function of 4 categories and 4 entries: 79 + 48 + 16 = 143 bytes.
    ok({"put", lib, "A", "B", "C", "F", kNec, "--extra-space", "0"});
    // With no slack the record ends at 1570 + 143 = 1713.
    EXPECT_EQ(statField(lib, "end of records"), "1713");
    ok({"put", lib, "A", "B", "D", "F", kNec});
    // The default put adds 1024 bytes of slack: 1713 + 143 + 1024 = 2880.
    EXPECT_EQ(statField(lib, "end of records"), std::to_string(1713 + 143 + 1024));
}

TEST_F(LibraryTool, StatCompactAndCheck) {
    for (const char* model : {"M1", "M2", "M3"}) ok({"put", lib, "A", "B", model, "F", kNec});
    // Deleting M1 frees its whole slot of 143 + 1024 = 1167 bytes.
    ok({"delete", lib, "A", "B", "M1"});
    EXPECT_EQ(statField(lib, "magic"), "0xAAAAAAAA");
    EXPECT_EQ(statField(lib, "live count"), "2");
    EXPECT_EQ(statField(lib, "free-slot count"), "1");
    EXPECT_EQ(statField(lib, "free bytes"), std::to_string(143 + 1024));
    EXPECT_EQ(statField(lib, "open marker"), "0");
    EXPECT_EQ(cmltool({"check", lib}).exitCode, 0);

    ok({"compact", lib});
    EXPECT_EQ(statField(lib, "free-slot count"), "0");
    // Compacting packs the two live records: 1570 + 2 × 1167 = 3904.
    EXPECT_EQ(statField(lib, "end of records"), std::to_string(1570 + 2 * (143 + 1024)));
    // The file runs 2 × 71 bytes past the end of records, that is 71 bytes per live remote: 3904 +
    // 142 = 4046.
    EXPECT_EQ(readFile(lib).size(), 1570u + 2 * (143 + 1024) + 2 * 71);
    EXPECT_EQ(cmltool({"list", lib}).out, "A\tB\tM2\nA\tB\tM3\n");

    // A damaged function record is found and named with its offset.
    std::string data = readFile(lib);
    // Byte 20 of the 48-byte function record at 1649, so `check` must name offset 1649.
    data[1570 + 79 + 20] ^= 0x55;  // inside the first remote's function header
    writeFile(lib, data);
    auto r = cmltool({"check", lib});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE((r.out + r.err).find(std::to_string(1570 + 79)), std::string::npos) << r.out << r.err;
}

TEST_F(LibraryTool, RepairRecoversALibraryLeftOpen) {
    ok({"put", lib, "A", "B", "C", "F", kNec});
    ok({"put", lib, "A", "B", "D", "F", kNec});
    markLeftOpen(lib);
    EXPECT_EQ(statField(lib, "open marker"), "1");

    // An open marker of 1 makes a plain open refuse the library.
    auto r = cmltool({"list", lib});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Infrared library file was not closed properly"), std::string::npos) << r.err;

    r = cmltool({"repair", lib});
    // Repair prints the recovery message on stderr and still exits with 0.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Library file was not closed properly... Click OK to attempt recovery"), std::string::npos)
        << r.err;
    EXPECT_EQ(statField(lib, "open marker"), "0");
    EXPECT_EQ(cmltool({"list", lib}).out, "A\tB\tC\nA\tB\tD\n");
    EXPECT_EQ(cmltool({"check", lib}).exitCode, 0);
    // Nothing to do on a library closed properly.
    EXPECT_EQ(cmltool({"repair", lib}).exitCode, 0);
}

TEST_F(LibraryTool, CopiesAllOrNamedRemotes) {
    ok({"put", lib, "Acme", "TV", "T-1", "Power", kNec});
    ok({"put", lib, "Acme", "VCR", "V-1", "Play", kOnce});
    ok({"put", lib, "Zeta", "Amp", "Z", "Vol", kNec});

    const std::string all = dir.file("all.cml");
    auto r = cmltool({"copy", lib, all});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "New library " + all + " with 3 remotes created successfully.\n");
    EXPECT_EQ(cmltool({"list", all}).out, cmltool({"list", lib}).out);
    EXPECT_EQ(cmltool({"show", all, "Acme", "VCR", "V-1"}).out, cmltool({"show", lib, "Acme", "VCR", "V-1"}).out);

    // Named remotes in the order given; one named twice is copied once.
    const std::string some = dir.file("some.cml");
    // The remote named a second time differs only in case and is not copied again. Zeta, named
    // first, comes first in the copy.
    r = cmltool({"copy", lib, some, "--remote", "Zeta", "Amp", "Z", "--remote", "acme", "tv", "t-1", "--remote",
                 "Acme", "TV", "T-1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "New library " + some + " with 2 remotes created successfully.\n");
    EXPECT_EQ(cmltool({"list", some}).out, "Zeta\tAmp\tZ\nAcme\tTV\tT-1\n");

    const std::string before = readFile(lib);
    // Copying a library onto itself is refused even with --force, and the source stays unchanged.
    r = cmltool({"copy", lib, lib, "--force"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Error creating library!"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(lib), before);
    EXPECT_EQ(cmltool({"copy", lib, all}).exitCode, 1);  // exists, no --force
    EXPECT_EQ(cmltool({"copy", lib, all, "--force"}).exitCode, 0);
}

TEST_F(LibraryTool, ACopyThatFailsReportsNoSuccessAndLeavesNoFile) {
    ok({"put", lib, "Acme", "TV", "T-1", "Power", kNec});
    ok({"put", lib, "Acme", "TV", "T-2", "Power", kNec});
    const std::string named = dir.file("named.cml");
    // T-1 exists but T-9 does not. The copy fails as a whole: nothing is printed and no file is
    // created.
    auto r = cmltool({"copy", lib, named, "--remote", "Acme", "TV", "T-1", "--remote", "Acme", "TV", "T-9"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("no such remote in " + lib + ": Acme\tTV\tT-9"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(named));

    // The second remote's function record damaged: it cannot be read, and
    // the copy that already holds the first one is removed.
    std::string data = readFile(lib);
    // The second remote's record starts 143 + 1024 bytes after the first, so this byte lies inside
    // its function record at 1570 + 1167 + 79 + 20.
    data[1570 + 143 + 1024 + 79 + 20] ^= 0x55;
    writeFile(lib, data);
    ASSERT_EQ(cmltool({"show", lib, "Acme", "TV", "T-1"}).exitCode, 0);
    ASSERT_NE(cmltool({"show", lib, "Acme", "TV", "T-2"}).exitCode, 0);
    const std::string all = dir.file("all.cml");
    r = cmltool({"copy", lib, all});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Acme\tTV\tT-2 cannot be read"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(all));

    // With --force the library the copy was to replace stays as it was, and
    // nothing of the attempt is left beside it.
    ok({"copy", lib, named, "--remote", "Acme", "TV", "T-1"});
    const std::string old = readFile(named);
    // A forced copy that fails leaves the file it was meant to replace as it was.
    r = cmltool({"copy", lib, named, "--force"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(readFile(named), old);
    std::set<std::string> files;
    // The folder must hold exactly the two libraries: nothing of the failed attempts is left
    // beside them.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files.insert(e.path().filename());
    EXPECT_EQ(files, (std::set<std::string>{"demo.cml", "named.cml"}));
}

TEST_F(LibraryTool, RefusesNamesWindows1252CannotHold) {
    // "?" is what a lossy conversion would store for each of the names below.
    ok({"put", lib, "Acme", "TV", "T-?", "Power", kNec});
    const std::string before = readFile(lib);
    const std::string omega = "T-\xCE\xA9";    // U+03A9
    const std::string arrow = "Po\xE2\x86\x92"; // U+2192
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"put", lib, "Acme", "TV", omega, "Power", kNec},
         "The model name contains '\xCE\xA9' (U+03A9) at character 3, which Windows-1252 cannot represent."},
        {{"put", lib, "Acme", "TV", "T-?", arrow, kNec}, "The function name contains '\xE2\x86\x92' (U+2192)"},
        {{"put", lib, "Ac\tme", "TV", "T-1", "Power", kNec},
         "The manufacturer name contains U+0009 (a control character) at character 3, which a name cannot hold."},
        {{"put", lib, "Acme", "TV", "T-1", "Po\nwer", kNec}, "The function name contains U+000A"},
        {{"new-remote", lib, "Acme", "TV", omega}, "U+03A9"},
        {{"delete", lib, "Acme", "TV", omega}, "U+03A9"},
        {{"delete-function", lib, "Acme", "TV", "T-?", arrow}, "U+2192"},
        {{"show", lib, "Acme", "TV", omega}, "U+03A9"},
        {{"decode", lib, "Acme", "TV", omega}, "U+03A9"},
        {{"copy", lib, dir.file("copy.cml"), "--remote", "Acme", "TV", omega}, "U+03A9"},
    };
    for (const auto& c : cases) {
        // Every command that takes a name refuses one that cannot be held, with exit 1, whether it
        // writes or only reads.
        auto r = cmltool(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args[0] << " " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(readFile(lib), before);
    // The copy is refused before its target file is created.
    EXPECT_FALSE(std::filesystem::exists(dir.file("copy.cml")));
    // A character outside Latin-1 that Windows-1252 holds (the trade mark
    // sign, 0x99) is taken.
    ok({"new-remote", lib, "Acme", "T\xE2\x84\xA2V", "T-1"});
    EXPECT_EQ(cmltool({"list", lib}).out, "Acme\tTV\tT-?\nAcme\tT\xE2\x84\xA2V\tT-1\n");
    EXPECT_EQ(cmltool({"show", lib, "Acme", "TV", "T-?"}).out, "Power\t38.0 KHz\t1\t1\t" + kNec + "\n");
}

TEST_F(LibraryTool, RepairNeedsAdminForAProtectedLibrary) {
    const std::string prot = dir.file("prot.cml");
    ok({"create", prot, "--protected"});
    ok({"put", prot, "A", "B", "C", "F", kNec, "--admin"});
    markLeftOpen(prot);
    const std::string before = readFile(prot);
    // The refusal names both the read-only state and the way to write, through --admin, and the
    // file stays byte-identical.
    auto r = cmltool({"repair", prot});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("This library is read only."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(prot + " is PROTECTED (--admin writes it)"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(prot), before);

    r = cmltool({"repair", prot, "--admin"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(statField(prot, "open marker"), "0");
    EXPECT_EQ(cmltool({"list", prot}).out, "A\tB\tC\n");
}

TEST_F(LibraryTool, OpenFailuresNameTheFileAndTheReason) {
    const std::string missing = dir.file("missing.cml");
    const std::string folder = dir.file("folder.cml");
    std::filesystem::create_directory(folder);
    const std::string system = dir.file("house.mza");
    // A file large enough to hold a header, but without a library signature.
    writeFile(system, std::string(4096, 'S'));
    const std::string tiny = dir.file("tiny.cml");
    writeFile(tiny, std::string(100, '\0'));
    const std::string noFolder = dir.file("nodir/x.cml");
    // Commands that open the library report [60401], with the reason in parentheses. `stat`,
    // `check` and `inuse` report [60900] with the bare reason.
    auto opening = [](const std::string& why) { return "cmltool: [60401] Error opening library. (" + why + ")\n"; };
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"list", missing}, opening("cannot open " + missing + ": No such file or directory")},
        {{"put", missing, "A", "B", "C", "F", kNec}, opening("cannot open " + missing + ": No such file or directory")},
        {{"show", folder, "A", "B", "C"}, opening("cannot open " + folder + ": Is a directory")},
        {{"compact", folder}, opening("cannot open " + folder + ": Is a directory")},
        {{"list", system}, opening(system + " is not a command library (no library signature)")},
        {{"new-remote", tiny, "A", "B", "C"},
         opening(tiny + " is not a command library: it holds 100 bytes, fewer than a library header")},
        {{"create", noFolder},
         "cmltool: [60404] Error creating library! (cannot create " + noFolder + ": No such file or directory)\n"},
        {{"stat", missing}, "cmltool: [60900] cannot open " + missing + ": No such file or directory\n"},
        {{"check", missing}, "cmltool: [60900] cannot open " + missing + ": No such file or directory\n"},
        {{"inuse", missing}, "cmltool: [60900] cannot open " + missing + ": No such file or directory\n"},
        {{"inuse", folder}, "cmltool: [60900] cannot open " + folder + ": Is a directory\n"},
    };
    for (const auto& c : cases) {
        auto r = cmltool(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    // An unlocked library is reported as "free" on stdout.
    EXPECT_EQ(cmltool({"inuse", lib}).out, "free\n");
}

TEST_F(LibraryTool, ALibraryLockedElsewhereNamesTheProcess) {
    ok({"put", lib, "A", "B", "C", "F", kNec});
    // What a program outside the registry holds, or a tool that was killed
    // and is still exiting: the file's lock.
    const int fd = ::open(lib.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const std::string why = lib + " is open in another program (process " + std::to_string(::getpid()) + ")";
    const std::string held = why + "\n";
    const std::string opening = "cmltool: [60401] Error opening library. (" + why + ")\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"list", lib}, opening},
        {{"put", lib, "A", "B", "C", "G", kNec}, opening},
        {{"repair", lib}, opening},
        {{"compact", lib}, opening},
        {{"copy", lib, dir.file("copy.cml")}, opening},
        {{"create", lib, "--force"}, "cmltool: [60404] Error creating library! (" + why + ")\n"},
        {{"check", lib}, "cmltool: [60905] " + held},
        {{"inuse", lib}, "cmltool: [60905] " + held},
    };
    for (const auto& c : cases) {
        auto r = cmltool(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args[0];
        EXPECT_EQ(r.err, c.err);
    }
    // A reader's lock keeps writers out but lets readers in.
    ASSERT_EQ(::flock(fd, LOCK_SH | LOCK_NB), 0);
    EXPECT_EQ(cmltool({"list", lib}).out, "A\tB\tC\n");
    // A writer is still refused, with the same message as under the exclusive lock.
    EXPECT_EQ(cmltool({"put", lib, "A", "B", "C", "G", kNec}).err, opening);
    ::close(fd);
    // Closing the descriptor releases the lock.
    EXPECT_EQ(cmltool({"inuse", lib}).out, "free\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("copy.cml")));
}

TEST_F(LibraryTool, AFolderThatRefusesWritingIsNamedAsTheReason) {
    // Permissions do not bind root: run the tool as an unprivileged user then.
    std::vector<std::string> as;
    // Under root the tool is run through setpriv with an unprivileged uid and gid and no
    // supplementary groups. The test is skipped if setpriv is not there.
    if (::geteuid() == 0) {
        if (!std::filesystem::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to drop root";
        as = {"--reuid=65534", "--regid=65534", "--clear-groups", KV_CMLTOOL};
    }
    auto tool = [&](std::vector<std::string> args) {
        if (as.empty()) return cmltool(args);
        args.insert(args.begin(), as.begin(), as.end());
        return run("/usr/bin/setpriv", args, {}, {"KORVANE_REGISTRY=" + dir.file("registry")});
    };
    const std::string ro = dir.file("ro");
    const std::string roLib = ro + "/codes.cml";
    std::filesystem::create_directory(ro);
    ok({"create", roLib});
    using std::filesystem::perms;
    // The test folder gets read and search for others so the unprivileged user can reach ro. The
    // library itself stays writable for others, while ro loses write permission.
    std::filesystem::permissions(dir.path(), perms::owner_all | perms::others_read | perms::others_exec);
    std::filesystem::permissions(roLib, perms::owner_read | perms::owner_write | perms::others_read |
                                            perms::others_write);
    std::filesystem::permissions(ro, perms::owner_read | perms::owner_exec | perms::others_read | perms::others_exec);

    auto r = tool({"put", roLib, "A", "B", "C", "F", kNec});
    EXPECT_EQ(r.exitCode, 1);
    // The file is writable but its folder is not, and put still fails, naming the folder: writing
    // the remote needs to write in the folder.
    EXPECT_EQ(r.err, "cmltool: [61508] writing the remote failed: A\tB\tC: cannot write in the folder " + ro + " of " +
                         roLib + ": Permission denied\n");
    r = tool({"create", ro + "/new.cml"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "cmltool: [60404] Error creating library! (cannot create " + ro + "/new.cml: Permission denied)\n");
    // EXPECT failures do not return, so this line always runs and restores write permission on ro.
    std::filesystem::permissions(ro, perms::owner_all);
}

TEST_F(LibraryTool, LongCommandsShowAProgressBarOnATerminal) {
    for (const char* model : {"M1", "M2", "M3", "M4"}) ok({"put", lib, "A", "B", model, "F", kNec});
    // Deleting M2 leaves a free slot, so compact has records to move.
    ok({"delete", lib, "A", "B", "M2"});
    struct Case {
        std::vector<std::string> args;
        std::string label;
    };
    const Case cases[] = {
        {{"copy", lib, dir.file("copy.cml")}, "copying ["},
        {{"compact", lib}, "compacting ["},
        {{"check", lib}, "checking ["},
        {{"repair", lib}, "repairing ["},
    };
    for (const auto& c : cases) {
        const std::string err = stderrOnTerminal(c.args);
        EXPECT_NE(err.find(c.label), std::string::npos) << c.args[0] << ": " << err;
        EXPECT_NE(err.find("100%"), std::string::npos) << c.args[0] << ": " << err;
    }
    // Without a terminal the bar stays silent.
    auto r = cmltool({"compact", lib});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
}

TEST_F(LibraryTool, NamesTravelAsWindows1252) {
    // UTF-8 arguments holding é and Ü.
    ok({"put", lib, "T\xC3\xA9l\xC3\xA9", "B", "C", "\xC3\x9C" "ber", kNec});
    EXPECT_EQ(cmltool({"list", lib}).out, "T\xC3\xA9l\xC3\xA9\tB\tC\n");
    ok({"new-remote", lib, "Say \"Hi\"", "a\\b", "x"});
    // In JSON, quotes and backslashes in names are escaped, and non-ASCII letters are written back
    // as UTF-8.
    EXPECT_EQ(cmltool({"list", lib, "--json"}).out,
              "[{\"manufacturer\": \"T\xC3\xA9l\xC3\xA9\", \"type\": \"B\", \"model\": \"C\"},\n"
              " {\"manufacturer\": \"Say \\\"Hi\\\"\", \"type\": \"a\\\\b\", \"model\": \"x\"}]\n");
    EXPECT_EQ(cmltool({"show", lib, "T\xC3\xA9l\xC3\xA9", "B", "C", "--json"}).out,
              "[{\"name\": \"\xC3\x9C" "ber\", \"code\": true, \"period\": 26295, \"frequency\": \"38.0 KHz\", "
              "\"repeats\": 1, \"sustain\": true, \"hex\": \"" + kNec + "\"}]\n");
    // Lookup ignores case beyond ASCII as well: "TÉLÉ" finds "Télé".
    EXPECT_EQ(cmltool({"show", lib, "T\xC3\x89L\xC3\x89", "b", "c"}).out.substr(0, 5), "\xC3\x9C" "ber");
    // Stored as one byte per letter.
    EXPECT_NE(readFile(lib).find("T\xE9l\xE9"), std::string::npos);
}

}  // namespace
}  // namespace kv::tools::test
