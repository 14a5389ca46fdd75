// Writing, fetching, listing, deleting and compacting remotes.
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "EngineFixture.h"

namespace irtest {
namespace {

using Names = std::vector<std::string>;

// Each level lists names in first-insertion order, not sorted (Zeta before Alpha). Names match
// without regard to case, and a level keeps the spelling it was first written with.
TEST_F(EngineTest, WrittenRemotesReadBackExactlyAndListInInsertionOrder) {
    IRLibrary* lib = openRw();
    unsigned char* empty = IRFindAllManufacturers(lib);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(IRNameListCount(empty), 0u);
    IRFreeManufacturers(empty);

    // r1 holds a zero-length function between two others, and r2 has no functions at all.
    const Bytes r1 = makeRemote("Zeta", "TV", "Z1", {12, 0, 300}, 1);
    const Bytes r2 = makeRemote("Alpha", "DVD", "A1", {}, 2);
    const Bytes r3 = makeRemote("Zeta", "Amp", "Z2", {7}, 3);
    // r4 differs from r1's keys only by case, so it joins the existing Zeta/TV levels as a second
    // model instead of making new ones.
    const Bytes r4 = makeRemote("zeta", "tv", "Z0", {9}, 4);
    for (const Bytes* r : {&r1, &r2, &r3, &r4}) ASSERT_TRUE(write(lib, *r));

    EXPECT_EQ(names(IRFindAllManufacturers(lib)), (Names{"Zeta", "Alpha"}));
    EXPECT_EQ(names(IRFindAllTypes(lib, "ZETA")), (Names{"TV", "Amp"}));
    EXPECT_EQ(names(IRFindAllModels(lib, "Zeta", "TV")), (Names{"Z1", "Z0"}));
    // An unknown manufacturer or type gives nullptr. An empty library's manufacturer list, by
    // contrast, is non-null with a count of 0.
    EXPECT_EQ(IRFindAllTypes(lib, "Nobody"), nullptr);
    EXPECT_EQ(IRFindAllModels(lib, "Zeta", "Radio"), nullptr);
    EXPECT_EQ(IRDoesRemoteRecordExist(lib, "alpha", "dvd", "a1"), 1);
    EXPECT_EQ(IRDoesRemoteRecordExist(lib, "alpha", "dvd", "a2"), 0);

    for (const Bytes* r : {&r1, &r2, &r3, &r4}) {
        // putName zero-fills each 21-byte key field, so names shorter than 21 characters read as C
        // strings from offsets 4, 25 and 46.
        std::string m(reinterpret_cast<const char*>(r->data() + 4)), t(reinterpret_cast<const char*>(r->data() + 25)),
            model(reinterpret_cast<const char*>(r->data() + 46));
        unsigned char* f = IRFetchRemoteRecord(lib, m.c_str(), t.c_str(), model.c_str());
        EXPECT_TRUE(sameRemote(f, *r)) << model;
        IRFreeRemoteRecord(f);
    }
    EXPECT_EQ(IRFetchRemoteRecord(lib, "Zeta", "TV", "Z9"), nullptr);
    IRCloseLibrary(lib);

    // Closing wrote the index: a read-only open sees the same order.
    IRLibraryHeaderInfo h = header();
    EXPECT_EQ(h.openMarker, 0);
    EXPECT_EQ(h.liveCount, 4u);
    EXPECT_EQ(faults(), std::vector<std::string>{});
    IRLibrary* ro = open(IR_OPEN_READ_ONLY);
    EXPECT_EQ(names(IRFindAllManufacturers(ro)), (Names{"Zeta", "Alpha"}));
    EXPECT_EQ(names(IRFindAllModels(ro, "Zeta", "TV")), (Names{"Z1", "Z0"}));
    // A fetched buffer can be written back unchanged (its size field is only
    // an upper bound).
    unsigned char* f = IRFetchRemoteRecord(ro, "Zeta", "TV", "Z1");
    EXPECT_EQ(IRWriteRemoteRecord(ro, f), 0);  // read-only handle
    IRCloseLibrary(ro);
    lib = openRw();
    // The fetched buffer outlives the handle it came from and is written through a new read-write
    // handle. The unsized write takes its length from the buffer's own size field.
    EXPECT_EQ(IRWriteRemoteRecord(lib, f), 1);
    IRFreeRemoteRecord(f);
    f = IRFetchRemoteRecord(lib, "Zeta", "TV", "Z1");
    EXPECT_TRUE(sameRemote(f, r1));
    IRFreeRemoteRecord(f);
    IRCloseLibrary(lib);
}

// Every refused change must leave the file byte-for-byte identical to the copy taken before.
TEST_F(EngineTest, ReadOnlyHandleChangesNothing) {
    IRLibrary* lib = openRw();
    ASSERT_TRUE(write(lib, makeRemote("M", "T", "A", {5})));
    IRCloseLibrary(lib);
    const Bytes before = readFile(path);
    IRLibrary* ro = open(IR_OPEN_READ_ONLY);
    EXPECT_FALSE(write(ro, makeRemote("M", "T", "B", {5})));
    EXPECT_EQ(IRDeleteRemoteRecord(ro, "M", "T", "A"), 0);
    EXPECT_EQ(IRCompactLibrary(ro), 0);
    IRCloseLibrary(ro);
    EXPECT_EQ(readFile(path), before);
}

TEST_F(EngineTest, RewritesStayInPlaceUntilTheyOutgrowTheirSlot) {
    IRLibrary* lib = openRw();
    // With the default extra space, growth within the slack stays in place.
    ASSERT_TRUE(write(lib, makeRemote("M", "T", "S", {10})));
    std::uint32_t end = header().endOfRecords;
    // With the default extra space of 1024, a {10} remote uses 79 + 48 + 10 = 137 bytes, so the
    // slot ends at 1570 + 137 + 1024 = 2731.
    ASSERT_EQ(end, 1570 + usedLength(makeRemote("M", "T", "S", {10})) + 1024);
    // A {900} remote uses 1027 bytes, which is within the 1161-byte slot, so the end of records
    // does not move.
    ASSERT_TRUE(write(lib, makeRemote("M", "T", "S", {900})));
    EXPECT_EQ(header().endOfRecords, end);
    ASSERT_EQ(IRDeleteRemoteRecord(lib, "M", "T", "S"), 1);
    // Compacting now leaves no records, so the next write starts again at offset 1570.
    ASSERT_EQ(IRCompactLibrary(lib), 1);

    // Extra space 0: records are exactly as large as their contents.
    IRSetExtraSpaceAmount(lib, 0);
    // The {100} remote uses 79 + 48 + 100 = 227 bytes, and with no extra space its slot is exactly
    // 227 bytes.
    const Bytes big = makeRemote("M", "T", "A", {100});
    const std::size_t bigUsed = usedLength(big);
    ASSERT_TRUE(write(lib, big));
    EXPECT_EQ(header().endOfRecords, 1570 + bigUsed);  // exactly its contents

    // The {60} remote uses 187 bytes, fewer than 227, so it stays in its slot and no free slot
    // appears. The open marker reads 1 while a read-write handle is open.
    ASSERT_TRUE(write(lib, makeRemote("M", "T", "A", {60})));  // smaller: in place
    IRLibraryHeaderInfo h = header();
    EXPECT_EQ(h.endOfRecords, 1570 + bigUsed);
    EXPECT_EQ(h.freeSlotCount, 0u);
    EXPECT_EQ(h.openMarker, 1);

    // Exactly filling the slot again is still in place, and keeps the
    // remote's place among the others.
    ASSERT_TRUE(write(lib, makeRemote("M", "T", "Z", {10})));
    // Seed 7 changes only the code bytes, so this remote uses the full 227 bytes of A's slot, with
    // Z's slot already placed after it.
    const Bytes exact = makeRemote("M", "T", "A", {100}, 7);
    ASSERT_TRUE(write(lib, exact));
    h = header();
    EXPECT_EQ(h.endOfRecords, 1570 + bigUsed + usedLength(makeRemote("M", "T", "Z", {10})));
    EXPECT_EQ(h.freeSlotCount, 0u);
    EXPECT_EQ(names(IRFindAllModels(lib, "M", "T")), (std::vector<std::string>{"A", "Z"}));
    unsigned char* e = IRFetchRemoteRecord(lib, "M", "T", "A");
    EXPECT_TRUE(sameRemote(e, exact));
    IRFreeRemoteRecord(e);
    ASSERT_EQ(IRDeleteRemoteRecord(lib, "M", "T", "Z"), 1);
    // The delete and compaction leave A's 227-byte slot alone at 1570 again.
    ASSERT_EQ(IRCompactLibrary(lib), 1);

    // The {101} remote uses 228 bytes, one more than the slot, so it is appended. Its old 227-byte
    // slot at 1570 becomes the one free slot.
    const Bytes bigger = makeRemote("M", "T", "A", {101});  // outgrows: moves
    ASSERT_TRUE(write(lib, bigger));
    h = header();
    EXPECT_EQ(h.freeSlotCount, 1u);
    EXPECT_EQ(h.freeBytes, bigUsed);
    EXPECT_EQ(h.freeSlots[0].offset, 1570u);
    EXPECT_EQ(h.freeSlots[0].size, bigUsed);
    EXPECT_EQ(h.endOfRecords, 1570 + bigUsed + usedLength(bigger));
    unsigned char* f = IRFetchRemoteRecord(lib, "M", "T", "A");
    EXPECT_TRUE(sameRemote(f, bigger));
    IRFreeRemoteRecord(f);
    IRCloseLibrary(lib);
    EXPECT_EQ(faults(), std::vector<std::string>{});
}

TEST_F(EngineTest, DeletedSlotsAreReusedFirstFitInTableOrder) {
    IRLibrary* lib = openRw();
    IRSetExtraSpaceAmount(lib, 0);
    // With no extra space, the remotes use 327, 177, 227 and 137 bytes, laid out in that order
    // from 1570.
    const Bytes a = makeRemote("M", "T", "A", {200}), b = makeRemote("M", "T", "B", {50}),
                c = makeRemote("M", "T", "C", {100}), d = makeRemote("M", "T", "D", {10});
    for (const Bytes* r : {&a, &b, &c, &d}) ASSERT_TRUE(write(lib, *r));
    ASSERT_EQ(IRDeleteRemoteRecord(lib, "M", "T", "A"), 1);  // entry 0: the large slot
    ASSERT_EQ(IRDeleteRemoteRecord(lib, "M", "T", "C"), 1);  // entry 1: a tighter fit
    const std::uint32_t end = header().endOfRecords;

    // The {90} remote uses 217 bytes, so it fits both A's 327-byte slot and C's 227-byte slot.
    ASSERT_TRUE(write(lib, makeRemote("M", "T", "E", {90})));  // fits both: the first wins
    IRLibraryHeaderInfo h = header();
    EXPECT_EQ(h.endOfRecords, end);
    // All 327 bytes of A's slot are taken, with no remainder left free. Its table entry is emptied
    // to offset 0 rather than entry 1 moving up, and the free bytes are C's alone.
    EXPECT_EQ(h.freeSlotCount, 1u);
    EXPECT_EQ(h.freeSlots[0].offset, 0u);
    EXPECT_EQ(h.freeSlots[1].offset, 1570 + usedLength(a) + usedLength(b));
    EXPECT_EQ(h.freeBytes, usedLength(c));

    // The {150} remote uses 277 bytes; C's 227-byte slot is too small, so the remote goes at the
    // end.
    ASSERT_TRUE(write(lib, makeRemote("M", "T", "F", {150})));  // fits none: appended
    EXPECT_EQ(header().endOfRecords, end + usedLength(makeRemote("M", "T", "F", {150})));
    IRCloseLibrary(lib);
    EXPECT_EQ(faults(), std::vector<std::string>{});
}

TEST_F(EngineTest, DeletionRemovesEmptyLevelsAndKeepsOrder) {
    IRLibrary* lib = openRw();
    for (const char* model : {"A", "B", "C"}) ASSERT_TRUE(write(lib, makeRemote("M", "T", model, {3})));
    ASSERT_TRUE(write(lib, makeRemote("M", "U", "X", {3})));
    ASSERT_TRUE(write(lib, makeRemote("N", "T", "Y", {3})));
    // Deletion matches keys without regard to case, and a second delete of the same keys answers
    // 0.
    EXPECT_EQ(IRDeleteRemoteRecord(lib, "m", "t", "b"), 1);
    EXPECT_EQ(IRDeleteRemoteRecord(lib, "M", "T", "B"), 0);  // gone
    EXPECT_EQ(names(IRFindAllModels(lib, "M", "T")), (Names{"A", "C"}));
    EXPECT_EQ(IRDeleteRemoteRecord(lib, "M", "U", "X"), 1);
    EXPECT_EQ(names(IRFindAllTypes(lib, "M")), (Names{"T"}));
    EXPECT_EQ(IRDeleteRemoteRecord(lib, "N", "T", "Y"), 1);
    EXPECT_EQ(names(IRFindAllManufacturers(lib)), (Names{"M"}));
    EXPECT_EQ(IRFetchRemoteRecord(lib, "N", "T", "Y"), nullptr);
    IRCloseLibrary(lib);
    IRLibraryHeaderInfo h = header();
    EXPECT_EQ(h.liveCount, 2u);
    // Three deletions leave three free slots, while only A and C stay live.
    EXPECT_EQ(h.freeSlotCount, 3u);
    EXPECT_EQ(faults(), std::vector<std::string>{});
}

TEST_F(EngineTest, The255thDeletionCompactsTheLibrary) {
    IRLibrary* lib = openRw();
    IRSetExtraSpaceAmount(lib, 0);
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(write(lib, makeRemote("M" + std::to_string(i % 4), "T", std::to_string(i), {std::uint16_t(i % 7)})));
    for (int i = 0; i < 254; ++i)
        ASSERT_EQ(IRDeleteRemoteRecord(lib, ("M" + std::to_string(i % 4)).c_str(), "T", std::to_string(i).c_str()), 1);
    // 254 deletions fill 254 entries of the free-slot table without compacting.
    EXPECT_EQ(header().freeSlotCount, 254u);
    // Key "M2" matches 254 % 4 = 2. This deletion is the 255th and triggers compaction: the free
    // table empties, the index is written (marker 0), and the file ends right after the 300 − 255
    // = 45 index entries.
    ASSERT_EQ(IRDeleteRemoteRecord(lib, "M2", "T", "254"), 1);
    IRLibraryHeaderInfo h = header();
    EXPECT_EQ(h.freeSlotCount, 0u);
    EXPECT_EQ(h.freeBytes, 0u);
    EXPECT_EQ(h.liveCount, 45u);
    EXPECT_EQ(h.openMarker, 0);
    EXPECT_EQ(h.fileSize, h.endOfRecords + 45u * IR_INDEX_ENTRY_SIZE);
    // The 45 survivors must read back intact after their records were moved.
    for (int i = 255; i < 300; ++i) {
        unsigned char* f = IRFetchRemoteRecord(lib, ("M" + std::to_string(i % 4)).c_str(), "T", std::to_string(i).c_str());
        EXPECT_TRUE(sameRemote(f, makeRemote("M" + std::to_string(i % 4), "T", std::to_string(i), {std::uint16_t(i % 7)})));
        IRFreeRemoteRecord(f);
    }
    
    IRCloseLibrary(lib);
    EXPECT_EQ(faults(), std::vector<std::string>{});
}

TEST_F(EngineTest, CompactionKeepsSlackAndDropsDeletedSlots) {
    IRLibrary* lib = openRw();
    IRSetExtraSpaceAmount(lib, 16);
    const Bytes a = makeRemote("M", "T", "A", {20}), b = makeRemote("M", "T", "B", {30}),
                c = makeRemote("M", "T", "C", {40});
    for (const Bytes* r : {&a, &b, &c}) ASSERT_TRUE(write(lib, *r));
    ASSERT_EQ(IRDeleteRemoteRecord(lib, "M", "T", "A"), 1);
    ASSERT_EQ(IRCompactLibrary(lib), 1);
    IRLibraryHeaderInfo h = header();
    // Compaction keeps B and C in their original order, each laid out with its used length plus
    // the 16 bytes of extra space, and drops A's slot.
    EXPECT_EQ(h.endOfRecords, 1570 + usedLength(b) + 16 + usedLength(c) + 16);
    EXPECT_EQ(h.fileSize, h.endOfRecords + 2u * IR_INDEX_ENTRY_SIZE);
    EXPECT_EQ(h.openMarker, 0);
    unsigned char* f = IRFetchRemoteRecord(lib, "M", "T", "C");
    EXPECT_TRUE(sameRemote(f, c));
    IRFreeRemoteRecord(f);
    // The side file used during compaction must be gone afterwards.
    EXPECT_EQ(::access((path + "-compact").c_str(), F_OK), -1);
    IRCloseLibrary(lib);
    EXPECT_EQ(faults(), std::vector<std::string>{});

    // An empty library compacts to its bare header.
    ASSERT_EQ(IRCreateLibrary(1, path.c_str(), 0), 1);
    lib = openRw();
    EXPECT_EQ(IRCompactLibrary(lib), 1);
    IRCloseLibrary(lib);
    EXPECT_EQ(header().fileSize, 1570u);
}

TEST_F(EngineTest, SixteenBitSizesAreKeptSound) {
    IRLibrary* lib = openRw();
    // Used length above 65535: refused.
    EXPECT_FALSE(write(lib, makeRemote("M", "T", "Huge", {40000, 30000})));
    // Used length + extra space above 65535: the slot is 65535 bytes.
    const Bytes nearMax = makeRemote("M", "T", "Big", {65000});
    ASSERT_EQ(usedLength(nearMax), 65127u);
    ASSERT_TRUE(write(lib, nearMax));
    // 65127 + 1024 = 66151 would overflow the 16-bit size, so the slot is capped at 65535.
    EXPECT_EQ(header().endOfRecords, 1570u + 65535u);
    unsigned char* f = IRFetchRemoteRecord(lib, "M", "T", "Big");
    EXPECT_TRUE(sameRemote(f, nearMax));
    IRFreeRemoteRecord(f);
    // A buffer shorter than its functions claim: refused, not read beyond.
    Bytes cut = makeRemote("M", "T", "Cut", {50});
    // One byte short leaves the last code byte missing, and 66 bytes falls short even of the
    // 67-byte key area.
    EXPECT_EQ(IRWriteRemoteRecordSized(lib, cut.data(), cut.size() - 1), 0);
    EXPECT_EQ(IRWriteRemoteRecordSized(lib, cut.data(), 66), 0);
    IRCloseLibrary(lib);
    EXPECT_EQ(faults(), std::vector<std::string>{});
}

TEST_F(EngineTest, FetchRefusesRecordsThatFailTheirChecks) {
    IRLibrary* lib = openRw();
    IRSetExtraSpaceAmount(lib, 0);
    ASSERT_TRUE(write(lib, makeRemote("M", "T", "A", {8, 8})));
    IRCloseLibrary(lib);
    const Bytes good = readFile(path);
    struct Case {
        const char* what;
        std::size_t at;
    };
    // With two {8} functions, each function takes a 48-byte header plus 8 code bytes, so the
    // second function starts at record offset 79 + 56.
    for (Case c : {Case{"record header", 1570 + 12}, Case{"record magic", 1570}, Case{"first function", 1570 + 79 + 10},
                   Case{"second function magic", 1570 + 79 + 56}}) {
        SCOPED_TRACE(c.what);
        Bytes f = good;
        f[c.at] ^= 0x40;
        writeFile(path, f);
        IRLibrary* ro = open(IR_OPEN_READ_ONLY);
        // Damage is caught when the record is fetched, not when the library is opened.
        ASSERT_NE(ro, nullptr);
        EXPECT_EQ(IRFetchRemoteRecord(ro, "M", "T", "A"), nullptr);
        IRCloseLibrary(ro);
        EXPECT_FALSE(faults().empty());
    }
}

TEST_F(EngineTest, CheckNamesFaultsWithTheirOffsets) {
    IRLibrary* lib = openRw();
    IRSetExtraSpaceAmount(lib, 0);
    ASSERT_TRUE(write(lib, makeRemote("M", "T", "A", {8})));
    ASSERT_TRUE(write(lib, makeRemote("M", "T", "B", {8})));
    ASSERT_EQ(IRDeleteRemoteRecord(lib, "M", "T", "A"), 1);
    IRCloseLibrary(lib);
    const Bytes good = readFile(path);
    ASSERT_TRUE(faults().empty());
    // A's deleted slot takes 79 + 48 + 8 = 135 bytes, so B starts at 1705 and the index starts at
    // 1840.
    const std::size_t slotB = 1570 + 79 + 48 + 8, index = slotB + 79 + 48 + 8;
    struct Case {
        const char* expected;
        void (*damage)(Bytes&, std::size_t slotB, std::size_t index);
    };
    // Header damage is resealed, so only the intended mismatch remains. The reported offset 1835
    // is 1705 + 79 + 48 + 3, the first sequence byte of B's code.
    const Case cases[] = {
        {"20: free bytes is 136 but the deleted slots hold 135",
         [](Bytes& f, std::size_t, std::size_t) { kv::putLE32(&f[20], 136); resealHeader(f); }},
        {"live record \"M\" / \"T\" / \"B\" has no index entry",
         [](Bytes& f, std::size_t, std::size_t) { kv::putLE32(&f[12], 0); resealHeader(f); }},
        {"function record check fails",
         [](Bytes& f, std::size_t b, std::size_t) { f[b + 79 + 20] ^= 1; }},
        {"index entry check fails", [](Bytes& f, std::size_t, std::size_t i) { f[i + 10] ^= 1; }},
        {"deleted slot body is not zero-filled", [](Bytes& f, std::size_t, std::size_t) { f[1570 + 100] = 1; }},
        // Code bytes carry no check of their own; B's code is one 3-byte
        // duration and a sequence of 5 indices.
        {"1835: function 1 \"F0\": sequence entry 0 holds index 2, outside the duration table of 1 entries",
         [](Bytes& f, std::size_t b, std::size_t) { f[b + 79 + 48 + 3] = 2; }},
    };
    // Each case damages a fresh copy of the good file, so faults never stack. A substring match
    // lets other reported faults be ignored.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Bytes f = good;
        c.damage(f, slotB, index);
        writeFile(path, f);
        auto found = faults();
        bool hit = false;
        for (const auto& s : found) hit = hit || s.find(c.expected) != std::string::npos;
        EXPECT_TRUE(hit) << ::testing::PrintToString(found);
    }
}

// Levels long enough to be looked up by hash rather than scanned: 40
// manufacturers, and one type of 200 models. Every name is found without
// regard to case, by the handle that wrote them and after a reload; a write
// under another case replaces; deletions in the middle keep the rest found;
// and a stored index repeating a name (in another case) is refused.
TEST_F(EngineTest, LongLevelsFindEveryNameWithoutRegardToCase) {
    constexpr int kMakers = 40, kModels = 200;
    auto model = [](int i) { return "model " + std::to_string(i); };
    auto upper = [](std::string s) {
        for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    IRLibrary* lib = openRw();
    // 40 manufacturers, each with one remote under type "t" and model "m".
    for (int i = 0; i < kMakers; ++i) ASSERT_TRUE(write(lib, makeRemote("maker " + std::to_string(i), "t", "m", {1}, i)));
    for (int i = 0; i < kModels; ++i) ASSERT_TRUE(write(lib, makeRemote("big", "tv", model(i), {1}, i)));
    // Every query is in a case other than the one stored, so each lookup must fold case. The model
    // list must be insertion order with the deleted models removed.
    auto expectAll = [&](IRLibrary* l, const std::vector<int>& deleted) {
        for (int i = 0; i < kMakers; ++i)
            EXPECT_EQ(IRDoesRemoteRecordExist(l, upper("maker " + std::to_string(i)).c_str(), "T", "M"), 1) << i;
        Names listed = names(IRFindAllModels(l, "BIG", "TV"));
        Names expected;
        for (int i = 0; i < kModels; ++i) {
            const bool gone = std::find(deleted.begin(), deleted.end(), i) != deleted.end();
            if (!gone) expected.push_back(model(i));
            EXPECT_EQ(IRDoesRemoteRecordExist(l, "Big", "Tv", upper(model(i)).c_str()), gone ? 0 : 1) << i;
        }
        EXPECT_EQ(listed, expected);
    };
    expectAll(lib, {});
    // Another case of an existing name is the same remote.
    ASSERT_TRUE(write(lib, makeRemote("BIG", "TV", "MODEL 17", {2}, 99)));
    EXPECT_EQ(names(IRFindAllModels(lib, "big", "tv")).size(), std::size_t(kModels));
    const std::vector<int> deleted = {0, 17, 100, 199};
    // Deletions hit the first, a middle and the last position of the level.
    for (int i : deleted) ASSERT_EQ(IRDeleteRemoteRecord(lib, "big", "tv", model(i).c_str()), 1);
    expectAll(lib, deleted);
    IRCloseLibrary(lib);

    // A read-only open must find every name from the index stored on close.
    IRLibrary* ro = open(IR_OPEN_READ_ONLY);
    ASSERT_NE(ro, nullptr);
    expectAll(ro, deleted);
    IRCloseLibrary(ro);

    // The last index entry renamed to an earlier model of its type.
    Bytes b = readFile(path);
    const IRLibraryHeaderInfo h = header();
    // The index starts at endOfRecords, one fixed-size entry per live remote. The model name sits
    // at entry offset 4 + 42, after the two 21-byte names; model 199 was deleted, so the last
    // entry is model 198.
    const std::size_t last = h.endOfRecords + (h.liveCount - 1) * IR_INDEX_ENTRY_SIZE;
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(&b[last + 4 + 42])), model(198));
    const std::string twin = upper(model(5));
    // The whole field is cleared first so no byte of the old name survives. Resealing leaves the
    // case-folded duplicate as the only fault, and the open must refuse it.
    std::fill_n(&b[last + 4 + 42], 21, 0);
    std::copy(twin.begin(), twin.end(), &b[last + 4 + 42]);
    reseal(b, last, IR_INDEX_ENTRY_SIZE, 0);
    writeFile(path, b);
    int error = 0;
    EXPECT_EQ(open(IR_OPEN_READ_ONLY, &error), nullptr);
    EXPECT_EQ(error, IR_OPEN_NOT_SOUND);
}

// Names read back from a stored index keep their exact spelling and are found
// in any case: ASCII letters and the code page's own (é/É, š/Š, ÿ/Ÿ), names
// ending either side of every 8-byte boundary and filling the whole field,
// and the characters next to the letters, which do not fold ("@[" and "`{"
// are two names). Bytes an index entry carries after a name's NUL are not
// part of the name.
TEST_F(EngineTest, StoredNamesKeepTheirSpellingAndAreFoundInAnyCase) {
    struct Case {
        const char* model;
        const char* query;
    };
    // The model lengths are 1, 7, 8, 9, 15, 16, 18 and 21. The 21-character name fills the field
    // and is stored without a NUL.
    const Case cases[] = {
        {"a", "A"},
        {"abcdefg", "ABCDEFG"},
        {"abcdefgh", "ABCDEFGH"},
        {"abcdefghi", "ABCDEFGHI"},
        {"mIxEd cAsE 0123", "Mixed Case 0123"},
        {"mixed case 01234", "MIXED CASE 01234"},
        {"mixed case 012345z", "MIXED CASE 012345Z"},
        {"twenty-one letters az", "TWENTY-ONE LETTERS AZ"},
        {"x@[", "X@["},
        {"x`{", "X`{"},
        {"caf\xe9 \x9a\xff", "CAF\xc9 \x8a\x9f"},
        {"\xe0 la carte", "\xc0 LA CARTE"},
    };
    IRLibrary* lib = openRw();
    Names stored;
    for (const Case& c : cases) {
        // All models go under one manufacturer and type, so they share one level.
        ASSERT_TRUE(write(lib, makeRemote("maker\xe9", "tv", c.model, {1})));
        stored.push_back(c.model);
    }
    IRCloseLibrary(lib);

    // The last entry of the index gets bytes after its name's NUL.
    Bytes b = readFile(path);
    const IRLibraryHeaderInfo h = header();
    const std::size_t last = h.endOfRecords + (h.liveCount - 1) * IR_INDEX_ENTRY_SIZE;
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(&b[last + 4 + 42])), stored.back());
    // The last model name is 10 bytes long, so bytes 19 and 20 of its field lie past the NUL.
    // Filling them must not change the name.
    b[last + 4 + 42 + 19] = 'Q';
    b[last + 4 + 42 + 20] = 0xE9;
    reseal(b, last, IR_INDEX_ENTRY_SIZE, 0);
    writeFile(path, b);

    IRLibrary* ro = open(IR_OPEN_READ_ONLY);
    ASSERT_NE(ro, nullptr);
    // The manufacturer comes back in the exact spelling it was written with.
    EXPECT_EQ(names(IRFindAllManufacturers(ro)), Names{"maker\xe9"});
    EXPECT_EQ(names(IRFindAllModels(ro, "MAKER\xc9", "TV")), stored);
    for (const Case& c : cases) {
        EXPECT_EQ(IRDoesRemoteRecordExist(ro, "Maker\xc9", "Tv", c.query), 1) << c.model;
        EXPECT_EQ(IRDoesRemoteRecordExist(ro, "maker\xe9", "tv", c.model), 1) << c.model;
    }
    // "X@{" differs from "x@[" in its last byte by the same bit as a case change, but '[' and '{'
    // are not letters, so nothing matches.
    EXPECT_EQ(IRDoesRemoteRecordExist(ro, "maker\xe9", "tv", "X@{"), 0);
    IRCloseLibrary(ro);
}

}  // namespace
}  // namespace irtest
