/*
 * StreamArchive stores and loads a stream of tagged items over a ByteStream, with a 16-bit
 * little-endian tag whose top nibble selects the item's class. Classes 2, 4 and 6 carry fixed
 * values of one, two and four bytes, 0 and E are bare markers, and 8, A and C carry a payload
 * after a length of one, two or four bytes; such a payload may be a chunk of nested items. Every
 * level ends with the tag FFFF, and a chunk's length, patched by the writer at endChunk, counts
 * everything after the length field up to and including that FFFF. ChunkBuilder spells out the
 * expected bytes by hand, and PersistError codes tell each kind of misuse or stream failure apart.
 */
#include "ChunkBuilder.h"
#include "model/ByteStream.h"
#include "model/StreamArchive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>

namespace kv::model {
namespace {

using test::ChunkBuilder;
using Bytes = std::vector<std::uint8_t>;
using Dir = StreamArchive::Direction;

// Returns the PersistError code that f throws, or -1 when f completes, so -1 reads as success
// below; an exception of any other type passes through.
int persistCode(const std::function<void()>& f) {
    try {
        f();
    } catch (const PersistError& e) {
        return e.code();
    }
    return -1;
}

// A stream whose operations fail on demand.
class FailingStream : public ByteStream {
public:
    // Each flag is read on every call, so a test can switch a failure on after setup. A failed
    // read returns zero bytes and leaves the inner stream where it was.
    bool failWrite = false, failSeek = false, failRead = false;
    MemoryStream inner;
    std::size_t read(void* b, std::size_t n) override { return failRead ? 0 : inner.read(b, n); }
    bool write(const void* b, std::size_t n) override { return !failWrite && inner.write(b, n); }
    bool seek(std::uint64_t p) override { return !failSeek && inner.seek(p); }
    std::uint64_t tell() const override { return inner.tell(); }
    std::uint64_t size() const override { return inner.size(); }
};

TEST(StreamArchive, WritesItemsOfEveryClassAndPatchesNestedLengths) {
    MemoryStream m;
    StreamArchive ar(m, Dir::Store);
    ar.writeValue(0x2001, 0x1234);      // truncated to its low byte
    ar.writeValue(0x4002, 0xABCDEF);    // low two bytes
    ar.writeValue(0x6003, 0x01020304);
    ar.writeMarker(0x0004);
    ar.writeMarker(0xE005);
    ar.writeBlock(0x8006, Bytes{9, 8});
    // With its NUL the string stores 'ab' plus a terminator, 3 bytes under a two-byte A-class
    // length; the next line's limit of 3 without NUL cuts 'abcdef' to 'abc'.
    ar.writeString(0xA007, "ab", true, 10);
    ar.writeString(0x8008, "abcdef", false, 3);
    ar.beginChunk(0xC001);
    ar.writeValue(0x2001, 7);
    ar.beginChunk(0x8001);
    ar.writeEnd();
    ar.endChunk();
    ar.writeEnd();
    ar.endChunk();
    EXPECT_EQ(ar.openChunks(), 0u);
    ar.writeEnd();

    Bytes expected = ChunkBuilder()
                         .value(0x2001, 0x34)
                         .value(0x4002, 0xCDEF)
                         .value(0x6003, 0x01020304)
                         .tag(0x0004)
                         .tag(0xE005)
                         .block(0x8006, {9, 8})
                         .block(0xA007, {'a', 'b', 0})
                         .block(0x8008, {'a', 'b', 'c'})
                         .begin(0xC001)
                         .value(0x2001, 7)
                         .begin(0x8001)
                         .end()
                         .end()
                         .endLevel()
                         .bytes();
    EXPECT_EQ(m.bytes(), expected);
    // The patched lengths: the outer C001 holds 3 + 3 + 2 + 2 bytes, the
    // inner 8001 its FFFF.
    EXPECT_EQ(m.bytes()[37], 10);
    // Offset 37 is the first byte of C001's length, after 35 bytes of top-level items and C001's
    // two tag bytes. Offset 46 follows that four-byte length, the three-byte value and 8001's tag.
    EXPECT_EQ(m.bytes()[46], 2);
}

// A memory stream gathers items in blocks and patches lengths inside them or,
// for chunks that outgrow a block, in the stream; any other stream is written
// item by item. Both must give the same bytes.
TEST(StreamArchive, MemoryStreamsGetTheBytesOtherStreamsGet) {
    const Bytes prefix = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    struct Case {
        const char* what;
        std::size_t startAt;  // where the archive starts in a stream holding `prefix`
        std::function<void(StreamArchive&)> write;
    } cases[] = {
        {"chunks spanning many blocks, nested ones at every boundary", 10,
         [](StreamArchive& ar) {
             ar.beginChunk(0xC001);
             // 9000 small chunks make an outer C001 far larger than any one gathered block, so
             // inner chunks open and close across block boundaries.
             for (int i = 0; i < 9000; ++i) {
                 ar.beginChunk(0x8002);
                 ar.writeValue(0x6001, std::uint32_t(i));
                 ar.writeString(0x8001, "item " + std::to_string(i), true, 20);
                 ar.writeEnd();
                 ar.endChunk();
             }
             ar.writeEnd();
             ar.endChunk();
             ar.writeEnd();
         }},
        {"payloads larger than a block", 10,
         [](StreamArchive& ar) {
             ar.beginChunk(0xC001);
             // Both payloads exceed what a two-byte length can hold; their C-class tags give them
             // four-byte lengths.
             ar.writeBlock(0xC002, Bytes(100000, 0x5A));
             ar.writeString(0xC003, std::string(70000, 'x'), true, 0xFFFFFFFF);
             ar.writeEnd();
             ar.endChunk();
             // 65535 bytes is the largest payload a two-byte A-class length allows.
             ar.writeBlock(0xA004, Bytes(65535, 0xA5));
             ar.writeEnd();
         }},
        {"over bytes already in the stream", 4,
         [](StreamArchive& ar) {
             ar.writeValue(0x2001, 0xEE);
             ar.beginChunk(0x8001);
             ar.writeMarker(0x0002);
             ar.writeString(0xC003, std::string("ab\0cd", 5), true, 20);  // cut at its NUL
             ar.writeString(0xA004, "abcdef", false, 4);
             ar.writeEnd();
             ar.endChunk();
         }},
        {"left with a chunk open", 10,
         [](StreamArchive& ar) {
             // The archive is destroyed with C001 still open and no end tag written; the streams
             // are compared only afterwards.
             ar.writeValue(0x4001, 0x1234);
             ar.beginChunk(0xC001);
             ar.writeBlock(0x8002, Bytes(200, 1));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The three streams start from the same prefix. memory takes the archive's memory-stream
        // path, gathered takes the same path kept whole until the archive ends, and direct, which
        // is no MemoryStream, takes the item-by-item path that seeks back to write lengths.
        MemoryStream memory(prefix), gathered(prefix);
        FailingStream direct;  // fails nothing: a stream that is not a memory stream
        direct.inner = MemoryStream(prefix);
        for (ByteStream* s : {static_cast<ByteStream*>(&memory), static_cast<ByteStream*>(&gathered),
                              static_cast<ByteStream*>(&direct)}) {
            // startAt 4 has the archive overwrite the last six prefix bytes and then grow the
            // stream; all three streams must still agree byte for byte and end at the same
            // position.
            ASSERT_TRUE(s->seek(c.startAt));
            StreamArchive ar(*s, Dir::Store);
            // Kept whole until the archive ends, lengths patched in kept blocks.
            if (s == &gathered) ar.gatherUntilFinished();
            c.write(ar);
        }
        // Each archive was destroyed at the end of its pass of the inner loop, so these compare
        // what the streams hold afterwards, position included.
        EXPECT_EQ(memory.bytes(), direct.inner.bytes());
        EXPECT_EQ(memory.tell(), direct.tell());
        EXPECT_EQ(gathered.bytes(), direct.inner.bytes());
        EXPECT_EQ(gathered.tell(), direct.tell());
    }
}

// With no chunk open, everything written is in the stream.
TEST(StreamArchive, TopLevelItemsReachTheStreamAtOnce) {
    MemoryStream m;
    StreamArchive ar(m, Dir::Store);
    ar.writeValue(0x2001, 1);
    // Three bytes: the two tag bytes and the one-byte value.
    EXPECT_EQ(m.size(), 3u);
    ar.beginChunk(0xC001);
    ar.writeBlock(0x8001, Bytes(10, 7));
    ar.writeEnd();
    ar.endChunk();
    // C001 adds its tag and four-byte length (6), the block adds 2 + 1 + 10 (13) and the chunk's
    // FFFF adds 2, all in the stream once endChunk returns.
    EXPECT_EQ(m.size(), 3u + 6 + 13 + 2);
    EXPECT_EQ(m.tell(), m.size());
    // Only now is the top-level FFFF written, matching the builder's endLevel.
    ar.writeEnd();
    EXPECT_EQ(m.bytes(), ChunkBuilder()
                             .value(0x2001, 1)
                             .begin(0xC001)
                             .block(0x8001, Bytes(10, 7))
                             .end()
                             .endLevel()
                             .bytes());
}

// readValue zero-extends the payload and readSigned sign-extends it from the class width: one byte
// FF reads as 255 or as -1, and two bytes FFFE read as -2. readBool is true for the nonzero value
// 2.
TEST(StreamArchive, ReadsValuesZeroOrSignExtendedByClass) {
    Bytes s = ChunkBuilder()
                  .value(0x2001, 0xFF)
                  .value(0x2002, 0xFF)
                  .value(0x4003, 0xFFFE)
                  .value(0x6004, 0x80000000)
                  .value(0x2005, 2)
                  .endLevel()
                  .bytes();
    SpanStream in(s);
    StreamArchive ar(in, Dir::Load);
    ASSERT_TRUE(ar.nextItem());
    EXPECT_EQ(ar.readValue(), 0xFFu);
    ASSERT_TRUE(ar.nextItem());
    EXPECT_EQ(ar.readSigned(), -1);
    ASSERT_TRUE(ar.nextItem());
    EXPECT_EQ(ar.readSigned(), -2);
    ASSERT_TRUE(ar.nextItem());
    EXPECT_EQ(ar.readValue(), 0x80000000u);
    ASSERT_TRUE(ar.nextItem());
    EXPECT_TRUE(ar.readBool());
    // The top-level FFFF makes nextItem return false.
    EXPECT_FALSE(ar.nextItem());
}

// nextItem passes over whatever part of the current item was not read: a whole block or value, or
// the rest of an entered chunk, including nested chunks that were never entered.
TEST(StreamArchive, UnreadPayloadsAndNestedRemaindersAreSkipped) {
    Bytes s = ChunkBuilder()
                  .block(0xC010, Bytes(300, 0xAA))   // unread block
                  .value(0x6011, 5)                  // unread value
                  .begin(0xA012)                     // nested, left early below
                  .value(0x2001, 1)
                  .begin(0x8001)
                  .value(0x2002, 2)
                  .end()
                  .end()
                  .block(0x8013, {1, 2, 3, 4, 5})
                  .value(0x2014, 42)
                  .endLevel()
                  .bytes();
    SpanStream in(s);
    StreamArchive ar(in, Dir::Load);
    std::vector<std::uint16_t> seen;
    while (ar.nextItem()) {
        seen.push_back(ar.tag());
        if (ar.tag() == 0xA012) {
            ar.enterChunk();
            EXPECT_EQ(ar.depth(), 1u);
            ASSERT_TRUE(ar.nextItem());
            EXPECT_EQ(ar.readValue(), 1u);
            ASSERT_TRUE(ar.nextItem());  // 8001 entered, never read
            // Reaching the entered chunk's own FFFF returns false and leaves the chunk, so the
            // depth drops back to 0 and the outer loop goes on with 8013.
            ASSERT_FALSE(ar.nextItem());
            EXPECT_EQ(ar.depth(), 0u);
        } else if (ar.tag() == 0x8013) {
            std::array<std::uint8_t, 3> field{};
            EXPECT_EQ(ar.readInto(field), 3u);  // longer payload: first bytes only
            EXPECT_EQ(field, (std::array<std::uint8_t, 3>{1, 2, 3}));
        } else if (ar.tag() == 0x2014) {
            EXPECT_EQ(ar.readValue(), 42u);
        }
    }
    EXPECT_EQ(seen, (std::vector<std::uint16_t>{0xC010, 0x6011, 0xA012, 0x8013, 0x2014}));
    // All input was consumed, the final FFFF included.
    EXPECT_EQ(in.tell(), s.size());
}

TEST(StreamArchive, ShortFieldsKeepTheirTail) {
    Bytes s = ChunkBuilder().block(0x8001, {7, 7}).str(0x8002, std::string("abc\0def", 7), false).endLevel().bytes();
    SpanStream in(s);
    StreamArchive ar(in, Dir::Load);
    ASSERT_TRUE(ar.nextItem());
    std::array<std::uint8_t, 4> field = {1, 1, 1, 1};
    // A payload shorter than the field fills only the field's first bytes and returns their count;
    // the remaining bytes keep their earlier content.
    EXPECT_EQ(ar.readInto(field), 2u);
    EXPECT_EQ(field, (std::array<std::uint8_t, 4>{7, 7, 1, 1}));
    ASSERT_TRUE(ar.nextItem());
    // readString stops at the first NUL even when the payload holds more after it.
    EXPECT_EQ(ar.readString(100), "abc");
}

TEST(StreamArchive, ErrorCodesOfMisuse) {
    Bytes s = ChunkBuilder().block(0x8001, {1}).value(0x2002, 1).value(0x0003, 0).endLevel().bytes();
    s.resize(s.size() - 3);  // 0003 is a bare tag
    s.push_back(0xFF);
    s.push_back(0xFF);
    // Each call builds a fresh archive over a fresh stream, so one misuse cannot affect the next.
    auto loading = [&](const std::function<void(StreamArchive&)>& f) {
        return persistCode([&] {
            SpanStream in(s);
            StreamArchive ar(in, Dir::Load);
            f(ar);
        });
    };
    auto storing = [&](const std::function<void(StreamArchive&)>& f) {
        return persistCode([&] {
            MemoryStream m;
            StreamArchive ar(m, Dir::Store);
            f(ar);
        });
    };
    // 6: a fixed read on a length class, a block read on a fixed class.
    EXPECT_EQ(loading([](auto& ar) { ar.nextItem(); ar.readValue(); }), 6);
    // The second nextItem lands on 2002, a fixed one-byte value, so every length-class read of it
    // fails with 6.
    EXPECT_EQ(loading([](auto& ar) { ar.nextItem(); ar.nextItem(); ar.readBlock(); }), 6);
    EXPECT_EQ(loading([](auto& ar) { ar.nextItem(); ar.nextItem(); ar.enterChunk(); }), 6);
    EXPECT_EQ(loading([](auto& ar) { ar.nextItem(); ar.nextItem(); ar.readString(5); }), 6);
    // 0 and 1: the wrong direction.
    EXPECT_EQ(loading([](auto& ar) { ar.writeValue(0x2001, 1); }), 0);
    EXPECT_EQ(loading([](auto& ar) { ar.beginChunk(0xC001); }), 0);
    EXPECT_EQ(storing([](auto& ar) { ar.nextItem(); }), 1);
    EXPECT_EQ(storing([](auto& ar) { ar.readValue(); }), 1);
    // 7: a value under a class that is not fixed, a marker under a fixed class.
    EXPECT_EQ(storing([](auto& ar) { ar.writeValue(0x8001, 1); }), 7);
    EXPECT_EQ(storing([](auto& ar) { ar.writeValue(0x0001, 1); }), 7);
    EXPECT_EQ(storing([](auto& ar) { ar.writeMarker(0x2001); }), 7);
    EXPECT_EQ(storing([](auto& ar) { ar.writeBlock(0x6001, Bytes{1}); }), 7);
    // 4: a payload larger than its length field can say.
    EXPECT_EQ(storing([](auto& ar) { ar.writeBlock(0x8001, Bytes(256)); }), 4);
    // 255 bytes is the most a one-byte length holds; -1 means nothing was thrown.
    EXPECT_EQ(storing([](auto& ar) { ar.writeBlock(0x8001, Bytes(255)); }), -1);
    // With its terminating NUL, 255 characters need 256 bytes; 254 characters make exactly 255.
    EXPECT_EQ(storing([](auto& ar) { ar.writeString(0x8001, std::string(255, 'x'), true, 300); }), 4);
    EXPECT_EQ(storing([](auto& ar) { ar.writeString(0x8001, std::string(254, 'x'), true, 300); }), -1);
    // The chunk already holds 2 + 1 + 254 bytes for the block, more than its one-byte length can
    // say.
    EXPECT_EQ(storing([](auto& ar) {
                  ar.beginChunk(0x8001);
                  ar.writeBlock(0x8002, Bytes(254));
                  ar.endChunk();
              }),
              4);
}

// A failed write gives 4, and so does writing into the SpanStream here; a failed seek gives 5; a
// read that comes back short gives 3.
TEST(StreamArchive, StreamFailuresBecomeTheirCodes) {
    FailingStream f;
    f.failWrite = true;
    EXPECT_EQ(persistCode([&] { StreamArchive(f, Dir::Store).writeValue(0x2001, 1); }), 4);
    EXPECT_EQ(persistCode([&] {
                  SpanStream ro(Bytes{});
                  StreamArchive(ro, Dir::Store).writeEnd();
              }),
              4);

    FailingStream g;
    g.failSeek = true;
    // FailingStream is not a MemoryStream, so the archive writes item by item and must seek to
    // patch C001's length.
    EXPECT_EQ(persistCode([&] {
                  StreamArchive ar(g, Dir::Store);
                  ar.beginChunk(0xC001);
                  ar.writeEnd();
                  ar.endChunk();
              }),
              5);

    // A reader seeks when it passes over a payload it did not read.
    FailingStream k;
    k.inner = MemoryStream(ChunkBuilder().block(0x8001, {1, 2}).endLevel().bytes());
    k.failSeek = true;
    EXPECT_EQ(persistCode([&] {
                  StreamArchive ar(k, Dir::Load);
                  ar.nextItem();
                  // The second call has to pass over the unread two-byte payload.
                  ar.nextItem();
              }),
              5);

    FailingStream h;
    h.inner = MemoryStream(ChunkBuilder().value(0x2001, 1).endLevel().bytes());
    h.failRead = true;
    // Not even the first tag can be read.
    EXPECT_EQ(persistCode([&] { StreamArchive(h, Dir::Load).nextItem(); }), 3);
}

// Every truncated length or payload, and every one that reaches past its chunk, at any depth, is
// reported as a short read, code 3.
TEST(StreamArchive, MalformedLengthsAreShortReads) {
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty stream", {}},
        {"half a tag", {0x01}},
        {"missing end tag", ChunkBuilder().value(0x2001, 1).bytes()},
        {"fixed payload cut", {0x01, 0x60, 0x00, 0x00}},
        {"length field cut", {0x01, 0xC0, 0x05, 0x00}},
        {"length beyond the stream", {0x01, 0x80, 0x05, 0x00, 0x00, 0xFF, 0xFF}},
        {"u32 length near 4 GiB", {0x01, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        // A nested chunk whose inner item reaches past the chunk's end.
        {"inner item crosses its chunk", {0x01, 0xC0, 0x03, 0x00, 0x00, 0x00, 0x01, 0x60, 0x09, 0x00, 0x00, 0x00,
                                          0xFF, 0xFF, 0xFF, 0xFF}},
        // A nested chunk that ends without its FFFF.
        {"nested level without end", {0x01, 0x80, 0x03, 0x01, 0x20, 0x05, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int code = persistCode([&] {
            SpanStream in(c.bytes);
            StreamArchive ar(in, Dir::Load);
            // Enters every item that has a length field, so nested payloads are read down to their
            // ends.
            std::function<void()> walk = [&] {
                while (ar.nextItem())
                    if (lengthFieldWidth(ar.tag())) {
                        ar.enterChunk();
                        walk();
                    }
            };
            walk();
        });
        EXPECT_EQ(code, 3);
    }
}

// The file is 19 bytes: C001's tag and length (6), the string 8001 holding hello and its NUL (2 +
// 1 + 6), C001's FFFF and the top-level FFFF.
TEST(StreamArchive, FileStreamsRoundTripAndPatchLengths) {
    // The process id in the name gives two test processes running at once different files.
    auto path = std::filesystem::temp_directory_path() / ("kv_model_stream_" + std::to_string(::getpid()));
    {
        FileStream f(path.string(), FileStream::Mode::Create);
        StreamArchive ar(f, Dir::Store);
        ar.beginChunk(0xC001);
        ar.writeString(0x8001, "hello", true, 20);
        ar.writeEnd();
        ar.endChunk();
        ar.writeEnd();
        ASSERT_TRUE(f.flush());
    }
    FileStream f(path.string(), FileStream::Mode::Read);
    EXPECT_EQ(f.size(), 2u + 4 + 9 + 2 + 2);
    StreamArchive ar(f, Dir::Load);
    ASSERT_TRUE(ar.nextItem());
    // The patched length: 9 bytes for the string plus 2 for C001's own FFFF.
    EXPECT_EQ(ar.length(), 11u);
    ar.enterChunk();
    ASSERT_TRUE(ar.nextItem());
    EXPECT_EQ(ar.readString(20), "hello");
    EXPECT_FALSE(ar.nextItem());
    // nextItem keeps returning false once the top level has ended.
    EXPECT_FALSE(ar.nextItem());
    std::filesystem::remove(path);
    // Opening a missing file for reading throws MessageError, not PersistError.
    EXPECT_THROW(FileStream((path / "missing").string(), FileStream::Mode::Read), MessageError);
}

}  // namespace
}  // namespace kv::model
