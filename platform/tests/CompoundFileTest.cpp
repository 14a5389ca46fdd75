/*
 * Exercises CompoundFile against real files in a temporary folder: stream sizes, names and
 * handles, edits that only a commit writes, refusal of foreign and damaged files, the lock an open
 * holds, removal of temporary files left by killed commits, and cancellation through progress
 * reports. Small helpers build byte patterns, read and write whole files, and turn a thrown
 * StorageError into its Kind, so error cases can be listed as tables. Some tests fork child
 * processes, patch the on-disk format byte by byte, or write with libgsf directly, as another
 * program would.
 */
#include "platform/CompoundFile.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>
#include "testsupport/Cancel.h"

#include <gtest/gtest.h>

#include "testsupport/Files.h"
#include "testsupport/TempDir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

namespace kv::platform {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Kind = StorageError::Kind;

using TempFolder = kv::TempDir;

// Byte i is seed + 7i + i/256, taken mod 256, so pattern(3, 1) is {1, 8, 15}. The i>>8 term shifts
// each 256-byte block by one; byte 256 with seed 1 is 2, not 1. Blocks therefore differ, and a
// sector read from the wrong place shows up as a mismatch.
Bytes pattern(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(seed + i * 7 + (i >> 8));
    return b;
}

void writeFile(const std::string& path, const Bytes& data) {
    // Creates or truncates the file and writes every byte. Failures are not checked here; the
    // reads that follow would reveal them.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

Bytes readFile(const std::string& path) { return kv::test::readFile<Bytes>(path); }

std::vector<std::string> folderListing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Returns the Kind of the StorageError that f throws. If f throws nothing, the test is marked
// failed and Io is returned only so that the caller gets a value. Exceptions of other types pass
// through.
Kind kindOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const StorageError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no StorageError thrown";
    return Kind::Io;
}

// Runs f in a child process and returns its exit status.
int inChild(const std::function<int()>& f) {
    // The child runs f and leaves through _exit, so it runs no destructors of the parent's objects
    // and no test teardown. The status is f's result cut to 0 to 255, or -1 if the child ended by
    // a signal.
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(f());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CompoundFile, StreamsOfEverySizeSurviveCommitAndReopen) {
    TempFolder dir;
    std::string path = dir.file("a.mza");
    // Sizes around the small-block cutoff (4096) and sector size (512) of the
    // format, and one of several megabytes.
    const std::vector<std::pair<std::string, Bytes>> streams = {
        {"Empty", {}},           {"One", pattern(1, 1)},
        {"Small 511", pattern(511, 2)}, {"Sector", pattern(512, 3)},
        {"Edge 4095", pattern(4095, 4)}, {"Edge 4096", pattern(4096, 5)},
        {"Big", pattern(3 * 1024 * 1024 + 17, 6)},
    };
    {
        auto f = CompoundFile::create(path);
        for (const auto& [name, data] : streams) f.createStream(name).write(data);
        f.commit();
    }
    auto f = CompoundFile::open(path);
    // The listing is ordered by name length and then by name, not by insertion: Big and One (3
    // letters) come before Empty (5).
    EXPECT_EQ(f.streamNames(), (std::vector<std::string>{"Big", "One", "Empty", "Sector", "Edge 4095", "Edge 4096",
                                                          "Small 511"}));
    for (const auto& [name, data] : streams) EXPECT_EQ(f.openStream(name).readAll(), data) << name;
    // A file that was just opened and only read counts as unmodified.
    EXPECT_FALSE(f.modified());
}

TEST(CompoundFile, StreamOperationsAndTheirErrors) {
    TempFolder dir;
    std::string path = dir.file("ops.mza");
    auto f = CompoundFile::create(path);
    auto s = f.createStream("Data");
    s.write(pattern(10, 0));
    // Seeking past the end and writing extends the stream: 10 bytes, then one byte at offset 20,
    // gives size 21 with zeros at offsets 10 to 19.
    s.seek(20);
    s.write(Bytes{9});  // past the end: the gap reads as zeros
    EXPECT_EQ(s.size(), 21u);
    Bytes expect = pattern(10, 0);
    expect.resize(20, 0);
    expect.push_back(9);
    EXPECT_EQ(s.readAll(), expect);
    // After truncating to 4, the first read returns those 4 bytes and the next returns 0 at the
    // end.
    s.truncate(4);
    s.seek(0);
    Bytes buf(8);
    EXPECT_EQ(s.read(buf), 4u);
    EXPECT_EQ(s.read(buf), 0u);

    // Names compare without regard to case.
    EXPECT_TRUE(f.hasStream("DATA"));
    EXPECT_EQ(f.openStream("data").size(), 4u);

    f.createStream("Other").write(Bytes{1, 2, 3});
    f.renameStream("Other", "Renamed");
    EXPECT_FALSE(f.hasStream("Other"));
    EXPECT_EQ(f.openStream("Renamed").readAll(), (Bytes{1, 2, 3}));
    // A rename that changes only the case is allowed, even though names compare without case.
    f.renameStream("Renamed", "RENAMED");  // a change of case only
    EXPECT_EQ(f.streamNames(), (std::vector<std::string>{"Data", "RENAMED"}));
    f.createStream("Ab");
    EXPECT_EQ(f.streamNames(), (std::vector<std::string>{"Ab", "Data", "RENAMED"})) << "shorter names first";
    // Removal finds the stream without regard to case too.
    f.removeStream("AB");

    // Replace empties the existing stream, and the earlier handle s sees size 0, so both handles
    // refer to one stream.
    auto replaced = f.createStream("data", CompoundFile::IfExists::Replace);
    EXPECT_EQ(replaced.size(), 0u);
    EXPECT_EQ(s.size(), 0u) << "handles share the stream";

    // This handle outlives the stream it names; the last case in the table shows its use reports
    // StreamRemoved.
    auto held = f.openStream("RENAMED");
    f.removeStream("renamed");
    EXPECT_FALSE(f.hasStream("RENAMED"));

    struct Case {
        const char* what;
        std::function<void()> op;
        Kind kind;
    };
    // Names hold 1 to 31 characters, and '/' and '!' are refused. "rename onto existing" targets
    // "data", which matches Data without case.
    const std::vector<Case> cases = {
        {"open missing", [&] { f.openStream("Nope"); }, Kind::NoSuchStream},
        {"remove missing", [&] { f.removeStream("Nope"); }, Kind::NoSuchStream},
        {"rename missing", [&] { f.renameStream("Nope", "X"); }, Kind::NoSuchStream},
        {"create existing", [&] { f.createStream("DATA"); }, Kind::StreamExists},
        {"rename onto existing", [&] { f.createStream("B"); f.renameStream("B", "data"); }, Kind::StreamExists},
        {"name too long", [&] { f.createStream(std::string(32, 'x')); }, Kind::InvalidName},
        {"empty name", [&] { f.createStream(""); }, Kind::InvalidName},
        {"slash in name", [&] { f.createStream("a/b"); }, Kind::InvalidName},
        {"rename to bad name", [&] { f.renameStream("Data", "a!b"); }, Kind::InvalidName},
        {"handle of deleted stream", [&] { held.size(); }, Kind::StreamRemoved},
    };
    for (const auto& c : cases) EXPECT_EQ(kindOf(c.op), c.kind) << c.what;
    // 31 characters is the upper bound that is still accepted.
    f.createStream(std::string(31, 'y'));  // the longest name that fits
}

TEST(CompoundFile, NothingReachesTheDiskBeforeCommit) {
    TempFolder dir;
    std::string path = dir.file("c.mza");
    {
        auto f = CompoundFile::create(path);
        f.createStream("Kept").write(Bytes{1});
        // Until the first commit, create leaves no file on disk.
        EXPECT_FALSE(fs::exists(path));
        f.commit();
        f.createStream("Dropped").write(Bytes{2});
        auto stale = f.openStream("Kept");
        stale.replace(Bytes{3});
        f.removeStream("Kept");
        // revert returns to the last commit: the added stream is dropped, and the replaced and
        // removed stream comes back with its committed bytes.
        f.revert();
        EXPECT_EQ(f.streamNames(), (std::vector<std::string>{"Kept"}));
        EXPECT_EQ(f.openStream("Kept").readAll(), (Bytes{1}));
        EXPECT_FALSE(f.modified());
        // A handle taken before the revert no longer refers to a live stream.
        EXPECT_EQ(kindOf([&] { stale.size(); }), Kind::StreamRemoved);
        f.createStream("Dropped").write(Bytes{2});
        f.openStream("Kept").replace(Bytes{3});
    }  // closed without commit
    // The changes made after the revert were never committed, so the file still holds only the
    // first commit.
    auto f = CompoundFile::open(path);
    EXPECT_EQ(f.streamNames(), (std::vector<std::string>{"Kept"}));
    EXPECT_EQ(f.openStream("Kept").readAll(), (Bytes{1}));
    // Only the file itself is left in the folder: no temporary files.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(CompoundFile, FilesOfOtherKindsAreRefused) {
    TempFolder dir;
    // The signature alone, then padded to a full 512-byte header sector, then followed by pattern
    // bytes, gives three files that start like a compound file but are not one.
    Bytes header = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    Bytes headerOnly = header;
    headerOnly.resize(512, 0);
    Bytes garbage = header;
    auto tail = pattern(5000, 0x55);
    garbage.insert(garbage.end(), tail.begin(), tail.end());
    Bytes truncated;
    {
        std::string good = dir.file("good");
        auto f = CompoundFile::create(good);
        f.createStream("S").write(pattern(9000, 1));
        f.commit();
        f.close();
        truncated = readFile(good);
        // Half of a valid file whose stream of 9000 bytes reaches beyond the cut.
        truncated.resize(truncated.size() / 2);
    }
    const std::vector<std::pair<const char*, Bytes>> files = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o', '\n'}},
        {"signature only", header},
        {"header sector of zeros", headerOnly},
        {"signature then garbage", garbage},
        {"cut in half", truncated},
    };
    for (const auto& [what, bytes] : files) {
        std::string path = dir.file(what);
        writeFile(path, bytes);
        // Each one is refused as NotCompoundFile, and the open must not change a single byte of
        // the file.
        EXPECT_EQ(kindOf([&] { CompoundFile::open(path); }), Kind::NotCompoundFile) << what;
        EXPECT_EQ(readFile(path), bytes) << what << " must stay untouched";
    }
    // A folder is not a compound file; a missing path is NotFound, which is a different kind.
    EXPECT_EQ(kindOf([&] { CompoundFile::open(dir.path()); }), Kind::NotCompoundFile);
    EXPECT_EQ(kindOf([&] { CompoundFile::open(dir.file("missing")); }), Kind::NotFound);
}

// Damaged files (bytes flipped in the header, allocation tables, directory
// and data) are read or refused, never a crash or a runaway allocation.
TEST(CompoundFile, DamagedFilesAreReadOrRefused) {
    TempFolder dir;
    std::string good = dir.file("good");
    {
        auto f = CompoundFile::create(good);
        f.createStream("Small").write(pattern(300, 1));
        f.createStream("Large").write(pattern(70000, 2));
        f.createStream("Empty");
        f.commit();
    }
    const Bytes image = readFile(good);
    // A fixed seed makes the 300 runs repeat the same damage each time.
    std::mt19937 rng(7);
    int refused = 0, read = 0;
    for (int run = 0; run < 300; ++run) {
        Bytes damaged = image;
        // Mostly the structures: the header sector, and the sectors that hold
        // the tables and the directory (which the writer puts at the end).
        int flips = 1 + int(rng() % 4);
        for (int i = 0; i < flips; ++i) {
            // One draw in three hits the 512-byte header sector. Of the other draws, half hit the
            // last 2048 bytes, where the tables and directory lie, and half hit any byte. This
            // needs a file of at least 2048 bytes, which the 70000-byte stream ensures.
            std::size_t at = rng() % 3 == 0 ? rng() % 512 : rng() % 2 ? damaged.size() - 1 - rng() % 2048 : rng() % damaged.size();
            damaged[at] = std::uint8_t(rng());
        }
        std::string path = dir.file("damaged");
        writeFile(path, damaged);
        try {
            auto f = CompoundFile::open(path);
            for (const auto& name : f.streamNames()) f.openStream(name).readAll();
            ++read;
        } catch (const StorageError& e) {
            // NotCompoundFile is the only kind accepted. An exception of another type propagates
            // and fails the test.
            EXPECT_EQ(e.kind(), Kind::NotCompoundFile) << e.what();
            ++refused;
        }
    }
    // Both outcomes must occur, so the damage reaches parts that matter and parts that do not.
    EXPECT_GT(refused, 0);
    EXPECT_GT(read, 0);
}

// A damaged directory whose entries all name the sector chain of one large
// stream would make each entry a full copy of it: a small file could then
// claim many times its size in memory. The streams of a file never hold
// more bytes than the file, so such a file is refused.
TEST(CompoundFile, EntriesSharingOneSectorChainAreRefused) {
    TempFolder dir;
    std::string path = dir.file("shared");
    {
        auto f = CompoundFile::create(path);
        f.createStream("Big").write(pattern(20000, 1));
        for (const char* name : {"S1", "S2", "S3"}) f.createStream(name).write(pattern(8192, 2));
        f.commit();
    }
    Bytes b = readFile(path);
    // Reads the little-endian 32-bit value at a byte offset of the image.
    auto le32 = [&](std::size_t at) { return std::uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24); };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    };
    // Header: sector size 1 << (u16 at 0x1E), FAT sector count at 0x2C, first
    // directory sector at 0x30, the first 109 FAT sector numbers from 0x4C.
    const std::size_t sectorSize = std::size_t(1) << (b[0x1E] | b[0x1F] << 8);
    // Sector n starts after the 512-byte header: with 512-byte sectors, sector 3 starts at byte
    // 2048.
    auto sector = [&](std::uint32_t n) { return 512 + std::size_t(n) * sectorSize; };
    // Follows the allocation table. Entry n lies in FAT sector n / perSector, whose number comes
    // from the header list at 0x4C, at slot n % perSector. With 512-byte sectors, perSector is
    // 128, so n = 130 is slot 2 of the second FAT sector. Only the header's 109 FAT numbers are
    // consulted.
    auto next = [&](std::uint32_t n) {
        const std::uint32_t perSector = std::uint32_t(sectorSize / 4);
        return le32(sector(le32(0x4C + 4 * (n / perSector))) + 4 * (n % perSector));
    };
    // Directory entries of 128 bytes: type at 66 (2 = stream), first sector
    // at 116, size at 120.
    std::vector<std::size_t> streams;
    std::size_t big = 0;
    // Walks the directory's sector chain until the next number is 0xFFFFFFF0 or above, which ends
    // the chain.
    for (std::uint32_t d = le32(0x30); d < 0xFFFFFFF0u; d = next(d)) {
        for (std::size_t e = sector(d); e < sector(d) + sectorSize; e += 128) {
            // Type 2 selects stream entries. A first name byte of 'B' singles out Big, the only
            // stream whose name starts with B.
            if (b[e + 66] != 2) continue;
            streams.push_back(e);
            if (b[e] == 'B') big = e;
        }
    }
    ASSERT_EQ(streams.size(), 4u);
    ASSERT_NE(big, 0u);
    // Every stream entry, Big included, is given Big's first sector and size, so all four claim
    // Big's 20000 bytes.
    for (std::size_t e : streams) {
        put32(e + 116, le32(big + 116));
        put32(e + 120, le32(big + 120));
    }
    // Together the four claim 80000 bytes, more than the whole file, so the rule that streams
    // never hold more than the file is what must refuse it.
    ASSERT_GT(4 * 20000u, b.size());
    writeFile(path, b);
    EXPECT_EQ(kindOf([&] { CompoundFile::open(path, CompoundFile::Access::ReadOnly); }), Kind::NotCompoundFile);
}

// Unchanged streams are read from the inode that was opened, when asked for:
// a file replaced by name meanwhile is not read, and one a foreign program
// wrote into in place is neither read nor copied into a new file.
TEST(CompoundFile, StreamsAreReadFromTheOpenedFileAndNeverFromAChangedOne) {
    TempFolder dir;
    const std::string path = dir.file("r.mza");
    const Bytes a = pattern(70000, 1), b = pattern(300, 2);
    auto write = [&](const std::string& to, const Bytes& content) {
        auto f = CompoundFile::create(to);
        f.createStream("A").write(content);
        f.createStream("B").write(b);
        f.commit();
    };
    write(path, a);

    auto f = CompoundFile::open(path);
    write(dir.file("other"), pattern(70000, 9));
    // Another file is renamed over the path while f stays open, so the name now points to a
    // different inode.
    fs::rename(dir.file("other"), path);  // a program that ignores the lock
    EXPECT_EQ(f.openStream("A").readAll(), a) << "read from the inode that was opened";
    // The commit writes a new file: A is copied from the inode f opened and B is replaced. That
    // file then takes the path in place of the renamed-in one.
    f.openStream("B").replace(Bytes{7});
    f.commit();
    f.close();
    {
        auto back = CompoundFile::open(path);
        EXPECT_EQ(back.openStream("A").readAll(), a);
        EXPECT_EQ(back.openStream("B").readAll(), (Bytes{7}));
    }

    // The assignment drops the closed f and opens the committed file afresh.
    f = CompoundFile::open(path);
    {
        // A foreign writer changes the open file in place (and lengthens it,
        // so that the change shows however coarse the file's times are).
        std::fstream raw(path, std::ios::in | std::ios::out | std::ios::binary);
        raw.seekp(1024);
        raw.write("changed", 7);
        raw.seekp(0, std::ios::end);
        raw.write("more", 4);
    }
    const Bytes onDisk = readFile(path);
    try {
        // Reading from a file changed in place fails with Io and the id kMsgChangedOutside,
        // instead of returning mixed content.
        f.openStream("A").readAll();
        ADD_FAILURE() << "read a file changed under the lock";
    } catch (const StorageError& e) {
        EXPECT_EQ(e.kind(), Kind::Io);
        EXPECT_EQ(e.id(), kMsgChangedOutside);
    }
    f.openStream("B").replace(Bytes{8});
    // The commit must copy the unchanged stream A from that same changed file, so it fails. The
    // file on disk stays as the foreign writer left it, and no temporary file remains in the
    // folder.
    EXPECT_EQ(kindOf([&] { f.commit(); }), Kind::Io) << "the unchanged stream A cannot be copied";
    EXPECT_EQ(readFile(path), onDisk);
    EXPECT_EQ(folderListing(dir.path()), std::vector<std::string>{"r.mza"});
}

TEST(CompoundFile, AnOpenFileIsLockedAgainstEveryOtherOpen) {
    TempFolder dir;
    std::string path = dir.file("l.mza");
    auto f = CompoundFile::create(path);
    f.createStream("S");
    f.commit();  // the lock moves to the file the commit wrote

    auto openKind = [&](CompoundFile::Access a) { return kindOf([&] { CompoundFile::open(path, a); }); };
    // Even this same process cannot open the file a second time, whether to read or to write, nor
    // create it anew.
    EXPECT_EQ(openKind(CompoundFile::Access::ReadWrite), Kind::Locked);
    EXPECT_EQ(openKind(CompoundFile::Access::ReadOnly), Kind::Locked);
    EXPECT_EQ(kindOf([&] { CompoundFile::create(path); }), Kind::Locked);
    // A forked child returns 1 if refused as Locked, 2 for any other error, and 0 if the open
    // succeeded.
    int childSaw = inChild([&] {
        try {
            CompoundFile::open(path);
            return 0;
        } catch (const StorageError& e) {
            return e.kind() == Kind::Locked ? 1 : 2;
        }
    });
    EXPECT_EQ(childSaw, 1) << "another process is refused too";

    f.openStream("S").write(Bytes{1});
    f.commit();
    EXPECT_EQ(openKind(CompoundFile::Access::ReadWrite), Kind::Locked) << "still locked after a second commit";
    f.close();

    // Read-only opens share the file with each other, but not with a writer.
    auto r1 = CompoundFile::open(path, CompoundFile::Access::ReadOnly);
    auto r2 = CompoundFile::open(path, CompoundFile::Access::ReadOnly);
    EXPECT_EQ(openKind(CompoundFile::Access::ReadWrite), Kind::Locked);
    EXPECT_EQ(r1.openStream("S").readAll(), (Bytes{1}));
    // On a read-only open, writing a stream, creating one and committing all report ReadOnly.
    EXPECT_EQ(kindOf([&] { r1.openStream("S").write(Bytes{2}); }), Kind::ReadOnly);
    EXPECT_EQ(kindOf([&] { r1.createStream("T"); }), Kind::ReadOnly);
    EXPECT_EQ(kindOf([&] { r1.commit(); }), Kind::ReadOnly);
}

TEST(CompoundFile, AFailedCommitKeepsTheOldFileAndTheLock) {
    TempFolder dir;
    std::string sub = dir.file("sub");
    fs::create_directory(sub);
    std::string path = sub + "/f.mza";
    auto f = CompoundFile::create(path);
    f.createStream("S").write(Bytes{1});
    f.commit();
    ::chmod(path.c_str(), 0640);
    f.openStream("S").write(Bytes{2});
    f.commit();
    // The commit writes a new file, yet the file keeps the 0640 mode set on the old one.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << "a commit keeps the file's mode";

    // Take the folder away: the new file cannot be created beside the old.
    std::string moved = dir.file("moved");
    // With the folder moved away, the new file cannot be created beside the old one, so the commit
    // fails with Io. Afterwards the changes are still pending and the lock is still held.
    fs::rename(sub, moved);
    f.openStream("S").write(Bytes{3});
    EXPECT_EQ(kindOf([&] { f.commit(); }), Kind::Io);
    fs::rename(moved, sub);
    EXPECT_TRUE(f.modified());
    EXPECT_EQ(kindOf([&] { CompoundFile::open(path); }), Kind::Locked);
    f.close();
    // Closing after the failed commit discards the pending write, so the last committed byte, 2,
    // is what is read.
    EXPECT_EQ(CompoundFile::open(path).openStream("S").readAll(), (Bytes{2}));
}

TEST(CompoundFile, ReadWriteOpenRemovesTempFilesOfAnInterruptedCommit) {
    TempFolder dir;
    std::string path = dir.file("t.mza");
    {
        auto f = CompoundFile::create(path);
        f.createStream("S");
        f.commit();
    }
    // The leftover to be removed is named "." + file name + ".tmp-" + six characters. Each name in
    // the kept list breaks one of these rules, and the last one is held by a flock.
    writeFile(dir.file(".t.mza.tmp-abc123"), pattern(100, 0));
    // Not leftovers of this file's commits: another file's, other patterns,
    // and the temporary file of a writer at work, which holds its lock.
    const char* kept[] = {".other.mza.tmp-abc123", ".t.mza.tmp-abc1234", ".t.mza.tmp-ab", "t.mza.tmp-abc123",
                          ".t.mza.tmp-live01"};
    for (const char* name : kept) writeFile(dir.file(name), pattern(100, 0));
    // Taking an exclusive flock on this file marks it as the temporary file of a writer still at
    // work.
    const int live = ::open(dir.file(".t.mza.tmp-live01").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX | LOCK_NB), 0);

    // A read-only open removes nothing; only the read-write open after it does, and it removes
    // only the unlocked leftover of this file.
    CompoundFile::open(path, CompoundFile::Access::ReadOnly).close();
    EXPECT_TRUE(fs::exists(dir.file(".t.mza.tmp-abc123"))) << "a reader leaves them";
    CompoundFile::open(path).close();
    EXPECT_FALSE(fs::exists(dir.file(".t.mza.tmp-abc123")));
    for (const char* name : kept) EXPECT_TRUE(fs::exists(dir.file(name))) << name;
    ::close(live);
}

TEST(CompoundFile, CreatingAFileRemovesLeftoversOfAnEarlierCreationKilledBeforeItsRename) {
    TempFolder dir;
    std::string path = dir.file("new.mza");
    writeFile(dir.file(".new.mza.tmp-k1ll3d"), pattern(3000, 1));  // no new.mza: no open can succeed
    // No existing file can be opened here, so the create or the commit after it has to clear the
    // leftover; afterwards the folder holds only new.mza.
    auto f = CompoundFile::create(path);
    f.createStream("S").replace(Bytes{1});
    f.commit();
    f.close();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"new.mza"});
}

TEST(CompoundFile, WritersKilledAtAnyMomentLeaveNothingAfterTheNextReadWriteOpen) {
    TempFolder dir;
    std::string path = dir.file("k.mza");
    {
        auto f = CompoundFile::create(path);
        f.createStream("S").replace(pattern(200000, 0));
        f.commit();
    }
    std::mt19937 rng(12);
    // Each round forks a writer that commits in a loop and kills it with SIGKILL after a random 1
    // to 30 ms, so it may die at any point of a commit. The parent then needs a read-write open to
    // succeed and to leave only k.mza.
    for (int round = 0; round < 25; ++round) {
        pid_t pid = ::fork();
        if (pid == 0) {
            // Commits for ever, until killed; another process's open may
            // hold the file for a moment, so a Locked open is tried again.
            for (std::uint8_t seed = 0;; ++seed) {
                try {
                    auto f = CompoundFile::open(path);
                    // The size and content change from one commit to the next (seed wraps at 256),
                    // so each commit writes different bytes.
                    f.openStream("S").replace(pattern(200000 + seed, seed));
                    f.commit();
                } catch (const StorageError&) {
                }
            }
        }
        ::usleep(useconds_t(std::uniform_int_distribution<int>(1000, 30000)(rng)));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        // Whenever the writer died, the file must still open. The writer's flock ended with its
        // process, so its temporary file counts as a leftover that this open removes.
        CompoundFile::open(path).close();
        for (const auto& e : fs::directory_iterator(dir.path()))
            EXPECT_EQ(e.path().filename().string(), "k.mza") << "round " << round;
    }
}

TEST(CompoundFile, SubStoragesAndClassIdsAreKeptThroughACommit) {
    TempFolder dir;
    std::string path = dir.file("nested.mza");
    // Bytes 1 to 16 form a sequence that the search after the commit can find in the image.
    const guint8 clsid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    {
        // Written with the format library directly, as another program would.
        gsf_init();
        GsfOutput* out = gsf_output_stdio_new(path.c_str(), nullptr);
        ASSERT_NE(out, nullptr);
        GsfOutfile* ole = gsf_outfile_msole_new(out);
        gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole), clsid);
        GsfOutput* storage = gsf_outfile_new_child(ole, "Inner", TRUE);
        GsfOutput* inner = gsf_outfile_new_child(GSF_OUTFILE(storage), "Deep", FALSE);
        gsf_output_write(inner, 3, reinterpret_cast<const guint8*>("abc"));
        gsf_output_close(inner);
        gsf_output_close(storage);
        GsfOutput* top = gsf_outfile_new_child(ole, "Top", FALSE);
        gsf_output_write(top, 2, reinterpret_cast<const guint8*>("xy"));
        gsf_output_close(top);
        gsf_output_close(GSF_OUTPUT(ole));  // closes `out` too
        // The close calls above do not release the objects, so each of the five references is
        // dropped here.
        for (gpointer o : {gpointer(inner), gpointer(storage), gpointer(top), gpointer(ole), gpointer(out)})
            g_object_unref(o);
    }
    {
        auto f = CompoundFile::open(path);
        // Only top-level streams are listed, but the storage's name still counts as taken.
        EXPECT_EQ(f.streamNames(), (std::vector<std::string>{"Top"})) << "storages are not streams";
        EXPECT_EQ(kindOf([&] { f.createStream("Inner"); }), Kind::StreamExists);
        f.openStream("Top").replace(Bytes{'z'});
        f.commit();
    }
    Bytes image = readFile(path);
    // The root's class id sits in the first directory entry; find it anywhere.
    EXPECT_NE(std::search(image.begin(), image.end(), clsid, clsid + 16), image.end());
    EXPECT_NE(std::search(image.begin(), image.end(), std::begin("abc"), std::begin("abc") + 3), image.end());
    auto f = CompoundFile::open(path);
    EXPECT_EQ(f.openStream("Top").readAll(), (Bytes{'z'}));
}

// An independent reader of the format lists what we write.
TEST(CompoundFile, IndependentReaderListsTheStreams) {
    // Skipped when the gsf command-line tool is absent, since the check depends on it.
    if (std::system("command -v gsf >/dev/null 2>&1") != 0) GTEST_SKIP() << "gsf (libgsf-bin) not installed";
    TempFolder dir;
    std::string path = dir.file("x.mza");
    {
        auto f = CompoundFile::create(path);
        f.createStream("KVO Data Directory V2").write(pattern(38, 0));
        f.createStream("Device Data Stream 0000").write(pattern(70000, 1));
        f.createStream("Job Info").write(pattern(2, 2));
        f.commit();
    }
    std::string out;
    // stderr is merged into the output so that a failure message appears in the assertion text.
    FILE* p = ::popen(("gsf list '" + path + "' 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    EXPECT_EQ(::pclose(p), 0) << out;
    for (const char* name : {"KVO Data Directory V2", "Device Data Stream 0000", "Job Info"})
        EXPECT_NE(out.find(name), std::string::npos) << name << " missing in:\n" << out;
    // The listing must show the stream's size as well as its name.
    EXPECT_NE(out.find("70000"), std::string::npos) << "stream size listed:\n" << out;
}

}  // namespace
}  // namespace kv::platform

namespace kv::platform {
namespace {

using kv::test::CancelAt;

TEST(CompoundFile, ACancelledCommitLeavesTheFileTheLockAndTheStreamsAsTheyWere) {
    TempFolder dir;
    const std::string path = dir.file("c.mza");
    auto f = CompoundFile::create(path);
    f.createStream("S").write(pattern(10, 1));
    f.commit();
    const Bytes before = readFile(path);
    const auto listing = folderListing(dir.path());
    // Large enough to be written in several pieces.
    const Bytes big = pattern(3 * 1024 * 1024 + 5, 2);
    f.createStream("Big").write(big);

    int cancelled = 0;
    // n grows by one each round until a commit completes. Every cancelled attempt must leave the
    // file, the folder listing, the pending changes and the lock as they were.
    for (int n = 1;; ++n) {
        CancelAt c{n};
        try {
            f.commit(c.progress);
        } catch (const kv::Cancelled&) {
            ++cancelled;
            EXPECT_EQ(readFile(path), before) << "cancelled at report " << n;
            EXPECT_EQ(folderListing(dir.path()), listing) << "cancelled at report " << n;
            EXPECT_TRUE(f.modified());
            EXPECT_EQ(kindOf([&] { CompoundFile::open(path, CompoundFile::Access::ReadOnly); }), Kind::Locked);
            continue;
        }
        // A commit that completes reports 100 percent.
        EXPECT_EQ(c.progress.state().percent, 100);
        break;
    }
    // At least four cancels must land, so the 3 MiB stream is written in several pieces with
    // reports between them.
    EXPECT_GE(cancelled, 4) << "a cancel is seen while the pieces are written";
    f.close();
    // After the final commit, the stream reads back whole.
    EXPECT_EQ(CompoundFile::open(path).openStream("Big").readAll(), big);
}

TEST(CompoundFile, ACancelledOpenChangesNothingAndReleasesTheFile) {
    TempFolder dir;
    const std::string path = dir.file("o.mza");
    {
        auto f = CompoundFile::create(path);
        f.createStream("Big").write(pattern(2 * 1024 * 1024, 3));
        f.commit();
    }
    // A leftover of a killed commit, which only a completed read-write open
    // removes.
    const std::string leftover = dir.file(".o.mza.tmp-abc123");
    writeFile(leftover, pattern(10, 0));
    int cancelled = 0;
    // Each cancelled read-write open must leave the leftover in place. Only the open that
    // completes removes it, and at least two cancels must happen before that.
    for (int n = 1;; ++n) {
        CancelAt c{n};
        try {
            CompoundFile::open(path, CompoundFile::Access::ReadWrite, c.progress);
        } catch (const kv::Cancelled&) {
            ++cancelled;
            EXPECT_TRUE(fs::exists(leftover)) << "cancelled at report " << n;
            continue;
        }
        break;
    }
    EXPECT_GE(cancelled, 2);
    EXPECT_FALSE(fs::exists(leftover));
}

}  // namespace
}  // namespace kv::platform
