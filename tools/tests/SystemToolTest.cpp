/*
 * Drives the tool's system-file commands end to end and reads their printed results back. The
 * helpers split output into lines and tab-separated fields, run a command that must succeed, and
 * check whether the gsf command exists for looking inside the compound file. The tests cover
 * adding, listing, renaming, duplicating, deleting and importing devices, stream import and
 * export, job info, conversion of older files, locked and read-only files, Windows-1252 names and
 * JSON output. Refusals are checked for their exit code and message, and many tests compare the
 * file's bytes before and after to show that a refusal left it unchanged.
 */
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

namespace kv::tools::test {
namespace {

// Binary mode, so the bytes land unchanged.
void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// getline drops each newline, a last line without one is still kept, and an empty text gives no
// lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Empty fields are kept: a\t\tb gives a, an empty field and b, and a trailing tab gives a trailing
// empty field. When no tab is left, substr from start with npos takes the rest.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        auto tab = line.find('\t', start);
        out.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return out;
        start = tab + 1;
    }
}

// EXPECT rather than ASSERT, so a failing command is reported and the test still goes on with its
// output.
RunResult ok(const std::vector<std::string>& args) {
    auto r = mzatool(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r;
}

// command -v exits 0 only when gsf is found on the PATH.
bool haveGsf() { return run("/bin/sh", {"-c", "command -v gsf"}).exitCode == 0; }

TEST(SystemTool, DevicesAreAddedListedRenamedAndDeleted) {
    TempDir dir;
    std::string sys = dir.file("house.mza");
    ok({"new", sys});
    // A second new on an existing path must fail rather than overwrite it.
    EXPECT_EQ(mzatool({"new", sys}).exitCode, 1) << "an existing file is not replaced by accident";
    EXPECT_EQ(ok({"add", sys, "--type", "MZA1", "--name", "Main controller"}).out, "0\n");
    EXPECT_EQ(ok({"add", sys, "--type", "K2210", "--name", "Küche"}).out, "1\n");
    // The type may be given as its number, and 20 is then listed as K2210.
    EXPECT_EQ(ok({"add", sys, "--type", "20", "--name", "Den"}).out, "2\n");
    EXPECT_EQ(ok({"duplicate", sys, "2", "--name", "Den copy"}).out, "3\n");
    ok({"delete", sys, "1"});
    ok({"rename", sys, "3", "Study"});
    // Slot 1 was freed by the delete above, so the next add takes it rather than slot 4.
    EXPECT_EQ(ok({"add", sys, "--type", "K2210", "--name", "Porch"}).out, "1\n") << "the freed slot is reused";

    auto list = lines(ok({"list", sys}).out);
    ASSERT_EQ(list.size(), 4u);
    const std::vector<std::vector<std::string>> expect = {
        {"0", "used", "19", "MZA1", "Main controller"},
        {"1", "used", "20", "K2210", "Porch"},
        {"2", "used", "20", "K2210", "Den"},
        {"3", "used", "20", "K2210", "Study"},
    };
    // Two-digit day, a month abbreviation and a four-digit year, then an hour from 1 to 12 with no
    // leading zero, two-digit minutes and AM or PM.
    const std::regex time(R"(\d\d-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-\d{4} (1[0-2]|[1-9]):[0-5]\d [AP]M)");
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto f = fields(list[i]);
        // Seven tab-separated fields: slot, used or free, type number, model, name, time saved and
        // last download.
        ASSERT_EQ(f.size(), 7u) << list[i];
        EXPECT_EQ(std::vector<std::string>(f.begin(), f.begin() + 5), expect[i]);
        EXPECT_TRUE(std::regex_match(f[5], time)) << f[5];
        EXPECT_EQ(f[6], "Never");
    }

    // Deleting slot 2 leaves its row in the listing, marked free.
    ok({"delete", sys, "2"});
    auto f = fields(lines(ok({"list", sys}).out)[2]);
    EXPECT_EQ(f[1], "free");
    EXPECT_EQ(f[4], "Den") << "a freed record keeps its name";

    // Names are Windows-1252 in the file and UTF-8 on the command line.
    ok({"rename", sys, "0", "Salle à manger"});
    // The UTF-8 name is stored as Windows-1252 and read back as the same UTF-8.
    EXPECT_EQ(fields(lines(ok({"list", sys}).out)[0])[4], "Salle à manger");

    // gsf is optional; when present it lists the named streams inside the file, one device stream
    // per used slot with a four-digit slot number.
    if (haveGsf()) {
        auto g = run("/bin/sh", {"-c", "gsf list '" + sys + "'"});
        EXPECT_EQ(g.exitCode, 0) << g.err;
        for (const char* name : {"KVO Data Directory V2", "Job Info", "Device Data Stream 0000",
                                 "Device Data Stream 0001", "Device Data Stream 0003"})
            EXPECT_NE(g.out.find(name), std::string::npos) << name << " in\n" << g.out;
        // Slot 2 was deleted, so its stream is gone from the file.
        EXPECT_EQ(g.out.find("Device Data Stream 0002"), std::string::npos) << g.out;
    }
}

TEST(SystemTool, RefusalsAndUsageErrors) {
    TempDir dir;
    std::string sys = dir.file("s.mza");
    ok({"new", sys});
    // Twenty-five keypads fill the system.
    for (int i = 0; i < 25; ++i) ok({"add", sys, "--type", "K2210", "--name", "Pad " + std::to_string(i)});
    auto r = mzatool({"add", sys, "--type", "MZA1", "--name", "One too many"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "mzatool: [21019] This device cannot be added to the current system. (the system holds 25 devices, "
              "the most it can)\n");
    // A duplicate also needs a free slot, so it fails too, and the listing stays at 25.
    EXPECT_EQ(mzatool({"duplicate", sys, "0", "--name", "Twin"}).exitCode, 1);
    EXPECT_EQ(lines(ok({"list", sys}).out).size(), 25u);

    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* text;
    };
    // Exit code 2 is for arguments refused outright, such as a missing option, a bad label or a
    // 129-character name over the 128 limit. Exit code 1 is for what the tool finds when it works,
    // such as slot 30 in a system of 25 or a missing system file.
    const std::vector<Case> cases = {
        {{"add", sys, "--type", "MZA2", "--name", "x"}, 2, "unknown device type"},
        {{"add", sys, "--name", "x"}, 2, "--type"},
        {{"add", sys, "--type", "MZA1", "--from", sys}, 2, "--slot"},
        {{"add", sys, "--slot", "1", "--type", "MZA1", "--name", "x"}, 2, "--from"},
        {{"add", sys, "--type", "MZA1", "--name", std::string(129, 'n')}, 2, "128"},
        {{"duplicate", sys, "0"}, 2, "--name"},
        {{"rename", sys, "30", "x"}, 1, "slot 30"},
        {{"delete", sys, "x"}, 2, "slot"},
        {{"export-stream", sys, "0"}, 2, "-o"},
        {{"list", dir.file("missing.mza")}, 1, "[21000] Unable to read file"},
        {{"jobinfo", sys, "--set", "Colour=red"}, 2, "unknown job-info label"},
        {{"jobinfo", sys, "--set", "Notes"}, 2, "Label=value"},
        {{"rename", sys, "0", "x", "--yes", "--no"}, 2, "exclude"},
    };
    for (const auto& c : cases) {
        auto res = mzatool(c.args);
        EXPECT_EQ(res.exitCode, c.exitCode) << c.args[0] << " " << res.err;
        EXPECT_NE(res.err.find(c.text), std::string::npos) << res.err;
    }
}

TEST(SystemTool, ImportTakesADeviceFromAnotherSystem) {
    TempDir dir;
    std::string a = dir.file("a.mza"), b = dir.file("b.mza");
    ok({"new", a});
    ok({"new", b});
    ok({"add", b, "--type", "MZA1", "--name", "Theirs"});
    ok({"add", b, "--type", "K2210", "--name", "Their pad"});
    // --from with --slot copies slot 1 of b into the first free slot of a, which is 0, keeping its
    // name; --name renames the copy instead.
    EXPECT_EQ(ok({"add", a, "--from", b, "--slot", "1"}).out, "0\n");
    EXPECT_EQ(ok({"add", a, "--from", b, "--slot", "0", "--name", "Ours"}).out, "1\n");
    auto list = lines(ok({"list", a}).out);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(fields(list[0])[4], "Their pad");
    // The copy keeps the source's type, 20.
    EXPECT_EQ(fields(list[0])[2], "20");
    EXPECT_EQ(fields(list[1])[4], "Ours");

    ok({"export-stream", b, "1", "-o", dir.file("theirs.bin")});
    ok({"export-stream", a, "0", "-o", dir.file("ours.bin")});
    // The imported device's stream is byte-identical to its source.
    EXPECT_EQ(readFile(dir.file("theirs.bin")), readFile(dir.file("ours.bin")));
    // Slot 5 of b holds no device, so nothing can be imported from it.
    EXPECT_EQ(mzatool({"add", a, "--from", b, "--slot", "5"}).exitCode, 1);
}

TEST(SystemTool, StreamsGoOutAndComeBack) {
    TempDir dir;
    std::string sys = dir.file("s.mza");
    ok({"new", sys});
    ok({"add", sys, "--type", "MZA1", "--name", "A"});
    ok({"add", sys, "--type", "K2210", "--name", "B"});
    // A stream written elsewhere (the stream commands of this tool) goes
    // into slot 1 and comes out unchanged.
    std::string k = dir.file("k.bin");
    // A fresh K2210 stream, matching the type of slot 1.
    ok({"stream", "new", "K2210", "-o", k});
    ok({"import-stream", sys, "1", k});
    ok({"export-stream", sys, "1", "-o", dir.file("back.bin")});
    EXPECT_EQ(readFile(dir.file("back.bin")), readFile(k));

    // A stream cut to 300 bytes.
    writeFile(dir.file("bad.bin"), readFile(k).substr(0, 300));
    // The file's bytes before the failed imports; each refusal below must leave them as they are.
    std::string before = readFile(sys);
    auto r = mzatool({"import-stream", sys, "0", dir.file("bad.bin")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("[21002] Unable to open because file is corrupted"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(sys), before);
    // A missing stream file is refused as well.
    EXPECT_EQ(mzatool({"import-stream", sys, "0", dir.file("none.bin")}).exitCode, 1);

    // A keypad's stream does not go into a controller's slot; a folder is
    // not a stream.
    r = mzatool({"import-stream", sys, "0", k});
    EXPECT_EQ(r.exitCode, 1);
    // The mismatch names both type numbers: the stream's 20 against the slot's 19.
    EXPECT_EQ(r.err, "mzatool: [61108] the stream in " + k + " is a device of type 20, but slot 0 holds a device of type 19\n");
    r = mzatool({"import-stream", sys, "0", dir.path()});
    EXPECT_EQ(r.exitCode, 1);
    // A folder is reported as a folder, not as an unreadable file.
    EXPECT_EQ(r.err, "mzatool: [61100] cannot read " + dir.path() + ": it is a folder\n");
    EXPECT_EQ(readFile(sys), before);
}

TEST(SystemTool, JobInfoFieldsAreSetAndPrinted) {
    TempDir dir;
    std::string sys = dir.file("s.mza");
    ok({"new", sys});
    // The 18 labels in the order jobinfo prints them, so indexes below such as 7 for Notes and 13
    // for Client E-Mail count from this list.
    const char* labels[] = {"Company Name:", "Company Phone:", "Company Fax:", "Job Number:", "Programmer:",
                            "Installer:", "Install Date:", "Notes:", "Client:", "Client Address:", "Client Phone:",
                            "Client Fax:", "Client Mobile:", "Client E-Mail:", "Builder:", "Contractor:",
                            "Interior Designer:", "Client Notes:"};
    auto empty = lines(ok({"jobinfo", sys}).out);
    ASSERT_EQ(empty.size(), 18u);
    // An empty field prints as its label and a tab with nothing after it.
    for (int i = 0; i < 18; ++i) EXPECT_EQ(empty[std::size_t(i)], std::string(labels[i]) + "\t");

    // Label matching ignores case and takes the trailing colon as optional, and the value is
    // everything after the first =, so Builder=x=y stores x=y. A backslash-n is printed back as
    // the same two characters. --set prints the listing after the change.
    auto set = lines(ok({"jobinfo", sys, "--set", "Company Name=Sound & Co", "--set", "client e-mail:=a@b.example",
                         "--set", "Notes=line 1\\nline 2", "--set", "Builder=x=y"})
                         .out);
    auto shown = lines(ok({"jobinfo", sys}).out);
    // The output of --set is the same listing a plain jobinfo gives afterwards.
    EXPECT_EQ(set, shown);
    ASSERT_EQ(shown.size(), 18u);
    EXPECT_EQ(shown[0], "Company Name:\tSound & Co");
    EXPECT_EQ(shown[7], "Notes:\tline 1\\nline 2");
    EXPECT_EQ(shown[13], "Client E-Mail:\ta@b.example");
    EXPECT_EQ(shown[14], "Builder:\tx=y");
    // An empty value clears only that field.
    ok({"jobinfo", sys, "--set", "Notes="});
    EXPECT_EQ(lines(ok({"jobinfo", sys}).out)[7], "Notes:\t");
    EXPECT_EQ(lines(ok({"jobinfo", sys}).out)[0], "Company Name:\tSound & Co") << "other fields are kept";
}

// A system file of an older version, written by an independent writer.
std::string olderFile(TempDir& dir) {
    // The source folder holds one file per stream, each named as its stream will be inside the
    // compound file.
    std::string src = dir.file("src");
    run("/bin/mkdir", {src});
    // The directory is a fixed header followed by one 430-byte device record.
    std::string directory = "\x0D\xF0\xEF\xBE" + std::string(32, '\0') + std::string("\x01\x00", 2);
    std::string record(430, '\0');
    // record[1] holds 19, the type number MZA1 has elsewhere in these tests; the model goes at
    // offset 73, the name at offset 137, and every other byte stays zero.
    record[0] = 1;
    record[1] = 19;
    record.replace(73, 4, "MZA1");
    record.replace(137, 7, "Old one");
    writeFile(src + "/KVO Data Directory V1", directory + record);
    // Job Info carries J-1, which jobinfo must print as the Job Number.
    writeFile(src + "/Job Info", std::string("\x04\xA0\x03\x00", 4) + "J-1\xFF\xFF");
    // The device stream comes from the tool's own stream command, so it is a valid MZA1 stream.
    ok({"stream", "new", "MZA1", "-o", src + "/Device Data Stream 0000"});
    std::string path = dir.file("old.mza");
    // gsf runs from inside the source folder so that each stream file is named by its bare stream
    // name.
    auto r = run("/bin/sh", {"-c", "cd '" + src + "' && gsf createole '" + path +
                                       "' 'KVO Data Directory V1' 'Job Info' 'Device Data Stream 0000'"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return path;
}

TEST(SystemTool, OlderFilesAreConvertedOnlyWithYes) {
    // Without gsf the older file cannot be built, so the test is skipped.
    if (!haveGsf()) GTEST_SKIP() << "gsf (libgsf-bin) not installed";
    TempDir dir;
    std::string path = olderFile(dir);
    std::string original = readFile(path);

    // Reading needs no conversion.
    auto list = lines(ok({"list", path}).out);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(fields(list[0])[4], "Old one");
    EXPECT_EQ(lines(ok({"jobinfo", path}).out)[3], "Job Number:\tJ-1");

    // Both --no and no flag at all refuse the change, and the y given on standard input does not
    // count as an answer because it comes from a pipe.
    for (auto args : std::vector<std::vector<std::string>>{{"rename", path, "0", "New", "--no"},
                                                           {"rename", path, "0", "New"}}) {
        auto r = mzatool(args, "y\n");  // an answer on a pipe is not taken
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("[21020] This file was created in an older version of"), std::string::npos) << r.err;
    }
    // The refused runs left the older file as it was.
    EXPECT_EQ(readFile(path), original);

    // With --yes the file is converted and renamed in one run: the V2 directory replaces V1, and
    // the device stream comes through unchanged.
    ok({"rename", path, "0", "New", "--yes"});
    EXPECT_EQ(fields(lines(ok({"list", path}).out)[0])[4], "New");
    auto g = run("/bin/sh", {"-c", "gsf list '" + path + "'"});
    EXPECT_NE(g.out.find("KVO Data Directory V2"), std::string::npos) << g.out;
    EXPECT_EQ(g.out.find("KVO Data Directory V1"), std::string::npos) << g.out;
    ok({"export-stream", path, "0", "-o", dir.file("dev.bin")});
    EXPECT_EQ(readFile(dir.file("dev.bin")), readFile(dir.file("src/Device Data Stream 0000")));
}

TEST(SystemTool, AFileHeldByAnotherProgramIsRefusedWithTheReason) {
    TempDir dir;
    std::string sys = dir.file("held.mza");
    ok({"new", sys});
    // The test holds an exclusive flock on its own descriptor, and the tool's separate open of the
    // same file conflicts with it, so both a read and a write are refused.
    int fd = ::open(sys.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    for (auto args : std::vector<std::vector<std::string>>{{"list", sys}, {"add", sys, "--type", "MZA1", "--name", "x"}}) {
        auto r = mzatool(args);
        EXPECT_EQ(r.exitCode, 1);
        // list and add print the same message, naming the file as open in another program.
        EXPECT_EQ(r.err, "mzatool: [21000] Unable to read file: " + sys + " is open in another program\n");
    }
    ::close(fd);
    // Once the lock is released, the same file reads normally.
    ok({"list", sys});
}

TEST(SystemTool, NamesWindows1252CannotHoldAreRefusedNotAltered) {
    TempDir dir;
    std::string sys = dir.file("s.mza");
    ok({"new", sys});
    // é and € both have Windows-1252 forms, so this name is stored.
    ok({"add", sys, "--type", "MZA1", "--name", "Café €5"});  // every character has a Windows-1252 form
    // a\\tb here is a backslash and a t, not a tab, so it passes.
    ok({"jobinfo", sys, "--set", "Client=Zoë", "--set", "Notes=a\\tb"});
    const std::string before = readFile(sys);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Positions count characters from 1, not bytes: in Zoë ☃ the ë takes two UTF-8 bytes but is
    // one character, which puts ☃ at 5. A real tab or newline is refused as a control character.
    const Case cases[] = {
        {{"add", sys, "--type", "K2210", "--name", "Snow ☃"},
         "The device name contains '☃' (U+2603) at character 6, which Windows-1252 cannot represent."},
        {{"rename", sys, "0", "Łódź"}, "The device name contains 'Ł' (U+0141) at character 1"},
        {{"rename", sys, "0", "a\tb"}, "The device name contains U+0009 (a control character) at character 2"},
        {{"rename", sys, "0", "two\nlines"}, "U+000A (a control character)"},
        {{"duplicate", sys, "0", "--name", "日本"}, "'日' (U+65E5) at character 1"},
        {{"jobinfo", sys, "--set", "Client=Zoë ☃"}, "The Client contains '☃' (U+2603) at character 5"},
        {{"jobinfo", sys, "--set", "Notes=raw\ttab"}, "The Notes contains U+0009 (a control character)"},
    };
    for (const auto& c : cases) {
        auto r = mzatool(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args[0];
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // None of the refusals wrote to the file.
    EXPECT_EQ(readFile(sys), before);
    EXPECT_EQ(fields(lines(ok({"list", sys}).out)[0])[4], "Café €5");
    auto info = lines(ok({"jobinfo", sys}).out);
    EXPECT_EQ(info[7], "Notes:\ta\\tb");
    EXPECT_EQ(info[8], "Client:\tZoë");
}

TEST(SystemTool, FailuresSayWhatStandsInTheWay) {
    TempDir dir;
    std::string sys = dir.file("ro.mza");
    ok({"new", sys});
    ok({"add", sys, "--type", "MZA1", "--name", "A"});
    // The file is made read-only, and the folder's 0755 lets another user reach it and read it.
    ASSERT_EQ(::chmod(sys.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    // Root may write any file: the refusal is seen by an ordinary user.
    std::vector<std::string> args{"rename", sys, "0", "B"};
    RunResult r;
    // As root, the command is started through setpriv as uid and gid 65534 with no extra groups,
    // so the permission check applies to it.
    if (::geteuid() == 0) {
        std::vector<std::string> asNobody{"--reuid=65534", "--regid=65534", "--clear-groups", KV_MZATOOL};
        asNobody.insert(asNobody.end(), args.begin(), args.end());
        r = run("/usr/bin/setpriv", asNobody);
    } else {
        r = mzatool(args);
    }
    EXPECT_EQ(r.exitCode, 1);
    // The read-only message must open the error output, and the failure must not be reported as a
    // read failure.
    EXPECT_EQ(r.err.rfind("mzatool: [60211] The file " + sys + " is read-only: it can be read but not changed.\n", 0), 0u)
        << r.err;
    EXPECT_EQ(r.err.find("Unable to read file"), std::string::npos) << r.err;
    // The name is still A after the refused rename.
    EXPECT_EQ(fields(lines(ok({"list", sys}).out)[0])[4], "A");
}

TEST(SystemTool, JsonListingsAreValidForAnyStoredName) {
    TempDir dir;
    std::string sys = dir.file("j.mza");
    ok({"new", sys});
    // A name with quotes, a backslash and a non-ASCII letter exercises JSON escaping.
    ok({"add", sys, "--type", "MZA1", "--name", "Say \"Hi\" \\ Küche"});
    ok({"add", sys, "--type", "K2210", "--name", "Pad"});
    ok({"delete", sys, "1"});
    ok({"jobinfo", sys, "--set", "Notes=line 1\\nline \"2\"", "--set", "Client=Zoë"});

    auto r = ok({"list", sys, "--json"});
    // Save times vary, so each lastSaved number is replaced with T before comparing.
    const std::regex saved(R"("lastSaved": \d+,)");
    // Quotes and backslashes are escaped, Küche stays UTF-8, the deleted slot 1 is listed with
    // used false and keeps its name, and a device never downloaded has lastDownloaded null.
    EXPECT_EQ(std::regex_replace(r.out, saved, "\"lastSaved\": T,"),
              "{\"slots\": [\n"
              "  {\"slot\": 0, \"used\": true, \"type\": 19, \"model\": \"MZA1\", \"name\": \"Say \\\"Hi\\\" \\\\ Küche\", "
              "\"lastSaved\": T, \"lastDownloaded\": null},\n"
              "  {\"slot\": 1, \"used\": false, \"type\": 20, \"model\": \"K2210\", \"name\": \"Pad\", "
              "\"lastSaved\": T, \"lastDownloaded\": null}\n"
              "]}\n");

    r = ok({"jobinfo", sys, "--json"});
    auto l = lines(r.out);
    // An opening brace, 18 fields and a closing brace make 20 lines; labels lose their colon, and
    // the last field has no trailing comma.
    ASSERT_EQ(l.size(), 20u) << r.out;
    EXPECT_EQ(l[0], "{");
    EXPECT_EQ(l[1], "  \"Company Name\": \"\",");
    EXPECT_EQ(l[8], "  \"Notes\": \"line 1\\nline \\\"2\\\"\",");
    EXPECT_EQ(l[9], "  \"Client\": \"Zoë\",");
    EXPECT_EQ(l[18], "  \"Client Notes\": \"\"");
    EXPECT_EQ(l[19], "}");

    std::string empty = dir.file("e.mza");
    ok({"new", empty});
    // An empty system gives an empty slots array.
    EXPECT_EQ(ok({"list", empty, "--json"}).out, "{\"slots\": []}\n");
}

}  // namespace
}  // namespace kv::tools::test
