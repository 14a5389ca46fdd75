// The tagged-chunk format and its reader/writer, `StreamArchive`.
//
// Device streams, job info, the receive-back archive and clipboard copies are
// sequences of items. Every item starts with a u16 little-endian tag whose
// top three bits give its size class:
//
//   class   length field   payload
//   0x0000  none           none
//   0x2000  none           exactly 1 byte
//   0x4000  none           exactly 2 bytes
//   0x6000  none           exactly 4 bytes
//   0x8000  u8             that many bytes
//   0xA000  u16 LE         that many bytes
//   0xC000  u32 LE         that many bytes
//   0xE000  none           none
//
// The tag 0xFFFF ends the current level. A chunk of a length class may hold a
// nested sequence closed by its own 0xFFFF. Fixed-size values are little-
// endian; a value written under a 1- or 2-byte class keeps its low bytes, a
// value read from one is zero-extended. Booleans are 0 or 1 and read as true
// when not zero.
//
// Writing: items go straight to the stream. A nested chunk writes its tag and
// reserves its length field; `endChunk` seeks back, fills in the length
// (end - field position - field width) and returns to the end. Only the
// length fields of open chunks are ever rewritten, so no buffer of the whole
// device is needed. Over a `MemoryStream` (whose writes cannot fail) the
// archive gathers items in a block of its own and hands the stream whole
// blocks, patching lengths inside the block where it still holds them;
// whenever no chunk is open (after every top-level item) and when the
// archive is destroyed, everything written is in the stream, unless the
// writer asked it to gather everything until finish() (gatherUntilFinished).
//
// Reading: `nextItem` reads a tag and its length and leaves the payload for a
// handler; whatever the handler does not read is skipped at the next call, so
// an unknown chunk of any class is passed over by its length. Every length is
// checked against what is left of the stream and of each enclosing chunk
// before anything is read or skipped: a malformed stream throws PersistError
// (code 3 when it ends early), it never reads past its bounds. `enterChunk`
// descends into the current chunk; the 0xFFFF of that level brings the reader
// back to the end of the chunk in the level above, skipping any bytes the
// chunk holds after its 0xFFFF.
//
// Errors: every failure throws `PersistError` with one of the codes below; its
// message is 60200 + code, with what was wrong (the tag, the item) as cause.
//
// Threads: one object is used by one thread at a time; distinct objects are
// independent of each other.
#pragma once

#include "model/ModelMessages.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kv::model {

class ByteStream;
class MemoryStream;
class SpanStream;

class PersistError : public MessageError {
public:
    enum Code : int {
        kWriteOnLoading = 0,  // write on a loading archive
        kReadOnStoring = 1,   // read on a storing archive
        kReadFailed = 3,      // the stream's read failed (or the data ends early)
        kWriteFailed = 4,     // the stream's write failed
        kSeekFailed = 5,      // the stream's seek failed
        kWrongReadClass = 6,  // a value read whose tag class does not fit
        kWrongWriteClass = 7, // a value written under a tag that is not of a fixed class
    };

    explicit PersistError(int code, const std::string& detail = {});
    int code() const { return code_; }

private:
    int code_;
};

// ---- tags ---------------------------------------------------------------------

inline constexpr std::uint16_t kTagEnd = 0xFFFF;

enum SizeClass : std::uint16_t {
    kClassNone = 0x0000,
    kClassU8 = 0x2000,
    kClassU16 = 0x4000,
    kClassU32 = 0x6000,
    kClassLen8 = 0x8000,
    kClassLen16 = 0xA000,
    kClassLen32 = 0xC000,
    kClassMarker = 0xE000,
};

constexpr std::uint16_t tagClass(std::uint16_t tag) { return std::uint16_t(tag & 0xE000); }
// Payload width of a fixed class (1, 2 or 4); 0 for the other classes.
constexpr int fixedWidth(std::uint16_t tag) {
    switch (tagClass(tag)) {
    case kClassU8: return 1;
    case kClassU16: return 2;
    case kClassU32: return 4;
    default: return 0;
    }
}
// Width of the length field of a length class (1, 2 or 4); 0 otherwise.
constexpr int lengthFieldWidth(std::uint16_t tag) {
    switch (tagClass(tag)) {
    case kClassLen8: return 1;
    case kClassLen16: return 2;
    case kClassLen32: return 4;
    default: return 0;
    }
}

// ---- read context ---------------------------------------------------------------

// Shared by the readers of one load.
struct ReadContext {
    static constexpr int kModeNormal = 0;
    static constexpr int kModeGroupsOnly = 1;  // device level: only groups; slots: no macros

    int mode = kModeNormal;
    int deviceType = 0;            // the type of the device being read, 0 when unknown
    bool legacyNumbering = false;  // set by device tag 2006 of older writers
    int macrosRead = 0;            // slot macros created so far by the readers of this load
};

// ---- the archive ------------------------------------------------------------------

class StreamArchive {
public:
    enum class Direction { Store, Load };

    // `context` may be null: the archive then uses one of its own.
    StreamArchive(ByteStream& stream, Direction direction, ReadContext* context = nullptr);
    ~StreamArchive();
    StreamArchive(const StreamArchive&) = delete;
    StreamArchive& operator=(const StreamArchive&) = delete;

    bool isStoring() const { return direction_ == Direction::Store; }
    bool isLoading() const { return direction_ == Direction::Load; }
    ReadContext& context() { return *context_; }
    ByteStream& stream() { return stream_; }

    // ---- storing (each throws code 0 on a loading archive) ----

    // A fixed-class item; code 7 when the tag is not of class 0x2000/0x4000/0x6000.
    void writeValue(std::uint16_t tag, std::uint32_t value);
    void writeBool(std::uint16_t tag, bool value) { writeValue(tag, value ? 1 : 0); }
    // A length-class item holding `payload`; code 7 for another class, code 4
    // when the payload does not fit the class's length field.
    void writeBlock(std::uint16_t tag, std::span<const std::uint8_t> payload);
    // A string item: its first `maxChars` characters, then a NUL when `withNul`.
    void writeString(std::uint16_t tag, std::string_view text, bool withNul, std::size_t maxChars);
    // An item without payload (class 0x0000 or 0xE000); code 7 for another class.
    void writeMarker(std::uint16_t tag);
    // Opens a nested chunk of a length class: writes the tag and reserves the
    // length field. The content (ending with writeEnd) follows; `endChunk`
    // fills in the length.
    void beginChunk(std::uint16_t tag);
    void endChunk();
    // The 0xFFFF that ends a level.
    void writeEnd();
    // Open chunks (0 at the top level).
    std::size_t openChunks() const { return open_.size(); }

    // Over a memory stream: keep everything written until finish() and then
    // hand it over in one piece, into room the stream gets once for all of
    // it (a stream of megabytes is then neither grown step by step nor
    // measured beforehand). Until then the stream holds nothing written
    // after this call. Without a memory stream it changes nothing.
    void gatherUntilFinished();
    // Hands the stream whatever the archive still holds. The destructor does
    // the same but cannot report a failure; a storing caller that gathers
    // calls this.
    void finish();

    // Over a memory stream: room for `n` bytes at the write position, for a
    // writer that lays out whole items itself (closing any chunk it opens in
    // them, length field included); null when the archive has no such room
    // (another stream, or more than a block). `advance(n)` then counts the
    // n bytes written there.
    std::uint8_t* room(std::size_t n);
    void advance(std::size_t n) {
        staged_ += n;
        pos_ += n;
        itemDone();
    }

    // ---- loading (each throws code 1 on a storing archive) ----

    // Moves to the next item of the current level, skipping what is left of
    // the previous one. Returns false at the 0xFFFF of the level; inside a
    // nested chunk the reader is then placed at the end of that chunk and
    // the level above becomes current.
    bool nextItem();
    std::uint16_t tag() const { return tag_; }
    // Payload length of the current item (fixed width for the fixed classes).
    std::uint32_t length() const { return length_; }
    // Nesting depth of the current level (0 at the top).
    std::size_t depth() const { return levels_.size(); }

    // A fixed-class value, zero-extended; code 6 on any other class.
    std::uint32_t readValue();
    bool readBool() { return readValue() != 0; }
    // A fixed-class value, sign-extended from its width (0xFF gives -1).
    std::int32_t readSigned();
    // The whole payload of a length-class item; code 6 on any other class.
    std::vector<std::uint8_t> readBlock();
    // The payload into a field of fixed size: the first bytes that fit, the
    // rest of a longer payload skipped, the rest of a longer field left
    // untouched. Returns the number of bytes copied. Code 6 on a fixed class.
    std::size_t readInto(std::span<std::uint8_t> field);
    // A string payload: the characters before the first NUL, at most
    // `maxChars` of them. Code 6 on a fixed class.
    std::string readString(std::size_t maxChars);
    // Descends into the current chunk (a length class), whose content is a
    // nested sequence ended by 0xFFFF. Code 6 on another class.
    void enterChunk();

    // For a reader that parses a level's items itself, straight from memory:
    // over a memory stream, inside a nested chunk, with no item current
    // (just after enterChunk), `rest` receives the bytes from the read
    // position to the end of the chunk and the result is true; otherwise
    // false and nothing changes. Having parsed them (up to the level's
    // 0xFFFF, with the same checks as nextItem), the reader calls leaveLevel.
    bool levelInPlace(std::span<const std::uint8_t>& rest);
    // Passes what is left of the current nested chunk, as reading its 0xFFFF
    // with nextItem does.
    void leaveLevel();
    // The failures nextItem reports, for readers that parse items themselves.
    [[noreturn]] static void throwEndsEarly();
    [[noreturn]] static void throwLongerThanLeft(std::uint16_t tag);

private:
    void requireStoring() {
        if (direction_ != Direction::Store) wrongDirection();
    }
    void requireLoading() {
        if (direction_ != Direction::Load) wrongDirection();
    }
    [[noreturn]] void wrongDirection() const;
    void put(const std::uint8_t* p, std::size_t n);
    void putHeader(std::uint16_t tag, std::uint32_t word, std::size_t n);
    // Hands the gathered block to the memory stream.
    void flushStaged();
    // After an item: with no chunk open, the stream holds all of it.
    void itemDone() {
        if (staged_ && open_.empty() && !gathering_) flushStaged();
    }
    void get(std::uint8_t* p, std::size_t n);
    // n bytes in place at the read position (moved past them), or null when
    // the stream does not keep its bytes in memory.
    const std::uint8_t* inPlace(std::size_t n);
    void seekTo(std::uint64_t pos);
    std::uint64_t limit() const { return levels_.empty() ? size_ : levels_.back().end; }

    struct OpenChunk {
        std::uint64_t fieldPos;
        int width;
    };
    struct Level {
        std::uint64_t end;  // end of the enclosing chunk's payload
    };

    ByteStream& stream_;
    // The stream again when it is one of the memory streams: their calls are
    // direct and inlined, which is most of the cost of small items.
    MemoryStream* memory_ = nullptr;
    SpanStream* span_ = nullptr;
    Direction direction_;
    ReadContext ownContext_;
    ReadContext* context_;
    std::uint64_t pos_ = 0;   // mirrors the stream position
    std::uint64_t size_ = 0;  // stream size at the start of loading

    std::vector<OpenChunk> open_;  // storing
    // Storing over a MemoryStream: the block of items not yet in the stream,
    // which hold the positions [pos_ - staged_, pos_).
    std::unique_ptr<std::uint8_t[]> stage_;
    std::size_t stageSize_ = 0;  // 0: not staging
    std::size_t staged_ = 0;
    // Blocks kept back while gathering, in order, from position gatherFrom_.
    struct Gathered {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t size;
    };
    bool gathering_ = false;
    std::uint64_t gatherFrom_ = 0;
    std::vector<Gathered> gathered_;
    void patchGathered(std::uint64_t pos, const std::uint8_t* p, std::size_t n);

    std::vector<Level> levels_;    // loading
    std::uint16_t tag_ = 0;
    std::uint32_t length_ = 0;
    std::uint64_t itemEnd_ = 0;    // end of the current item's payload
    bool inItem_ = false;          // an item is current and not yet passed
};

}  // namespace kv::model
