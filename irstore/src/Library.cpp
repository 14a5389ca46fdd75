// The engine's operations on one library file.
//
// Every change goes through a Transaction (Journal.h): the library header and
// the slots an operation touches are written together or not at all, so a
// crash never leaves a torn record or a record freed before its replacement
// exists. Compaction builds the compacted library in "<library>-compact"
// beside the original and renames it over the original, so it too is all or
// nothing, and a compaction that fails leaves the library untouched.
#include "Library.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/Crc32.h"

namespace kv::irstore {

namespace {

// The header fields that follow from the free-slot table are recomputed from
// it after every change: free-slot count = occupied entries, free bytes =
// their sizes. In a sound file this is what the counts already hold; in a
// damaged one it keeps them from wrapping around.
void recountFreeSlots(LibraryHeader& h) {
    std::uint32_t count = 0, bytes = 0;
    for (const auto& e : h.freeSlots)
        if (e.offset != 0) {
            ++count;
            bytes += e.size;
        }
    h.freeSlotCount = count;
    h.freeBytes = bytes;
}

// Whether the manufacturer and type fields (42 bytes) at a and b are the same
// bytes, compared a word at a time.
bool sameGroupKeys(const std::uint8_t* a, const std::uint8_t* b) {
    static_assert(2 * kNameSize == 42);
    std::uint64_t diff = 0;
    for (std::size_t at : {0, 8, 16, 24, 34}) {
        std::uint64_t x, y;
        std::memcpy(&x, a + at, 8);
        std::memcpy(&y, b + at, 8);
        diff |= x ^ y;
    }
    return diff == 0;
}

// Index of the first empty free-slot table entry, or -1.
int firstEmptyFreeSlot(const LibraryHeader& h) {
    for (std::size_t i = 0; i < kFreeSlots; ++i)
        if (h.freeSlots[i].offset == 0) return int(i);
    return -1;
}

Keys keysOfBuffer(const std::uint8_t* p) {
    auto name = [&](std::size_t off) { return Name::fromField(reinterpret_cast<const char*>(p + off)); };
    return {name(4), name(4 + kNameSize), name(4 + 2 * kNameSize)};
}

// The stored used length of the record in a buffer of `length` bytes:
// 79 + sum over functions of (48 + code length). Nothing when the functions
// run past the buffer or the length would not fit a 16-bit field.
std::optional<std::uint16_t> storedLengthOf(const std::uint8_t* record, std::size_t length) {
    const unsigned count = getLE16(record + 2);
    std::size_t pos = kBufferHeaderSize;
    std::uint64_t used = kRecordHeaderSize;
    for (unsigned i = 0; i < count; ++i) {
        if (length - pos < kFunctionHeaderSize) return std::nullopt;
        std::size_t codeLength = getLE16(record + pos + 3);
        if (length - pos - kFunctionHeaderSize < codeLength) return std::nullopt;
        pos += kFunctionHeaderSize + codeLength;
        used += kFunctionRecordSize + codeLength;
        if (used > kMaxSlotSize) return std::nullopt;
    }
    return std::uint16_t(used);
}

// The bytes a write puts in a slot of `allocated` bytes: the record header,
// the function records (each with its magic and check), then zeroed slack,
// `imageLength` bytes in all. The buffer has passed storedLengthOf.
Bytes recordImage(const std::uint8_t* record, const Keys& keys, std::uint16_t used, std::size_t imageLength,
                  std::uint16_t allocated) {
    RecordHeader rh;
    rh.usedLength = used;
    rh.allocatedLength = allocated;
    rh.functionCount = getLE16(record + 2);
    rh.deleted = 0;
    rh.keys = keys;
    Bytes image(imageLength, 0);
    auto rhb = rh.encode();
    std::memcpy(image.data(), rhb.data(), rhb.size());
    std::size_t in = kBufferHeaderSize, out = kRecordHeaderSize;
    for (unsigned i = 0; i < rh.functionCount; ++i) {
        std::size_t codeLength = getLE16(record + in + 3);
        putLE32(&image[out], kFunctionMagic);
        std::memcpy(&image[out + 8], record + in, kFunctionHeaderSize + codeLength);
        putLE32(&image[out + 4], structureCheck(&image[out], kFunctionRecordSize, 4));
        in += kFunctionHeaderSize + codeLength;
        out += kFunctionRecordSize + codeLength;
    }
    return image;
}

// Sequential reads of a file through a window, for compaction.
class WindowReader {
public:
    explicit WindowReader(const File& f) : file_(f) {}
    // n bytes at pos, or null when the file ends before them.
    const std::uint8_t* need(std::uint64_t pos, std::size_t n) {
        if (pos < start_ || pos + n > start_ + have_) {
            buf_.resize(std::max<std::size_t>(kWindow, n));
            long long got = file_.readSomeAt(pos, buf_.data(), buf_.size());
            if (got < 0) return nullptr;
            start_ = pos;
            have_ = std::size_t(got);
            if (have_ < n) return nullptr;
        }
        return buf_.data() + (pos - start_);
    }

private:
    static constexpr std::size_t kWindow = 1 << 20;
    const File& file_;
    Bytes buf_;
    std::uint64_t start_ = 0;
    std::size_t have_ = 0;
};

class AppendWriter {
public:
    AppendWriter(File& f, std::uint64_t pos) : file_(f), pos_(pos) {}
    bool append(const std::uint8_t* p, std::size_t n) {
        buf_.insert(buf_.end(), p, p + n);
        return buf_.size() < kFlush || flush();
    }
    bool flush() {
        bool ok = file_.writeAt(pos_, buf_.data(), buf_.size());
        pos_ += buf_.size();
        buf_.clear();
        return ok;
    }

private:
    static constexpr std::size_t kFlush = 1 << 20;
    File& file_;
    std::uint64_t pos_;
    Bytes buf_;
};

std::string compactPathOf(const std::string& path) { return path + "-compact"; }

// Opens "<library>-compact" to build a new copy of the library in. Everyone
// who makes that library anew uses the one name, so the file is emptied (and,
// on failure, removed) only by the holder of its lock, and only while the name
// still leads to the file locked: a creator that lost the race must neither
// empty the other's copy nor, after it was renamed into place, the library.
File openScratch(const std::string& temp, int mode) {
    File f = File::open(temp, O_RDWR | O_CREAT, mode);
    if (!f.valid() || !f.lockExclusive()) return File();
    struct stat held, named;
    if (::fstat(f.fd(), &held) != 0 || ::stat(temp.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino)
        return File();
    if (!f.truncate(0)) return File();
    return f;
}

}  // namespace

bool fileIdentity(const std::string& path, std::uint64_t& dev, std::uint64_t& ino) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    dev = st.st_dev;
    ino = st.st_ino;
    return true;
}

std::optional<LibraryHeader> Library::readHeader() const {
    std::array<std::uint8_t, kLibraryHeaderSize> b;
    if (!file_.readAt(0, b.data(), b.size())) return std::nullopt;
    return LibraryHeader::parse(b);
}

std::unique_ptr<Library> Library::open(const std::string& path, std::uint32_t openFlags, std::uint32_t permission,
                                       const Prompt& prompt, int& error) {
    std::unique_ptr<Library> lib(new (std::nothrow) Library);
    if (!lib) {
        error = IR_OPEN_NO_MEMORY;
        return nullptr;
    }
    lib->path_ = path;
    lib->openFlags_ = openFlags;
    if (!lib->openAndLock(error) || !lib->settleJournal(prompt, error)) return nullptr;
    auto header = lib->readHeader();
    if (!header) {
        error = IR_OPEN_NOT_SOUND;
        return nullptr;
    }
    if (!lib->admit(*header, permission, error)) return nullptr;
    lib->kindFlags_ = header->kindFlags;
    if (!lib->repairIfNeeded(*header, prompt, error)) return nullptr;
    error = IR_OPEN_OK;
    return lib;
}

// Opens and locks the file; if the path was replaced by another file between
// the open and the lock (a compaction or creation elsewhere renamed a new file
// over it), the lock is on a file nobody will see again: start over.
bool Library::openAndLock(int& error) {
    const bool readOnly = !readWrite();
    for (int attempt = 0; attempt <= 5; ++attempt) {
        file_ = File::open(path_, readOnly ? O_RDONLY : O_RDWR);
        if (!file_.valid() || !(readOnly ? file_.lockShared() : file_.lockExclusive())) break;
        struct stat a, b;
        if (::fstat(file_.fd(), &a) != 0 || !S_ISREG(a.st_mode)) break;
        if (::stat(path_.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
            dev_ = a.st_dev;
            ino_ = a.st_ino;
            return true;
        }
    }
    error = IR_OPEN_CANNOT_OPEN;
    return false;
}

// A hot journal means a process died in the middle of a change. A read-write
// open (holding the exclusive lock) rolls it back first; a read-only open may
// not write and treats the file as not closed properly.
bool Library::settleJournal(const Prompt& prompt, int& error) {
    if (!readWrite()) {
        if (!hotJournalExists(path_)) return true;
        prompt(IR_PROMPT_NOT_CLOSED_READ_ONLY, IR_ICON_EXCLAMATION, kTextNotClosedReadOnly);
        error = IR_OPEN_NOT_SOUND;
        return false;
    }
    journal_ = std::make_unique<Journal>(path_);
    if (rollbackHotJournal(file_, path_) != RollbackResult::Failed) return true;
    error = IR_OPEN_NOT_SOUND;
    return false;
}

// The kind the caller requires, and a protected library opened for writing
// only with the permission to.
bool Library::admit(const LibraryHeader& h, std::uint32_t permission, int& error) const {
    if (((openFlags_ & IR_OPEN_REQUIRE_IR_KIND) && !(h.kindFlags & kKindIr)) ||
        ((openFlags_ & IR_OPEN_REQUIRE_KIND_8) && !(h.kindFlags & kKind8))) {
        error = IR_OPEN_WRONG_KIND;
        return false;
    }
    if ((h.kindFlags & kKindProtected) && readWrite() && !(permission & IR_PERMIT_PROTECTED_WRITE)) {
        error = IR_OPEN_PROTECTED;
        return false;
    }
    return true;
}

// Loads the index. A properly closed library whose stored index cannot be
// read whole (cut short, or an entry failing its check) is treated like one
// not closed properly: a read-only open refuses it with the same message
// rather than list only the remotes read so far, and a read-write open
// rebuilds the index from the records (the index it would write at close
// would otherwise lose the remotes it could not read for good).
bool Library::repairIfNeeded(const LibraryHeader& h, const Prompt& prompt, int& error) {
    if (h.openMarker == 0 && loadIndex(h)) return true;
    error = IR_OPEN_NOT_SOUND;
    if (!readWrite()) {
        prompt(IR_PROMPT_NOT_CLOSED_READ_ONLY, IR_ICON_EXCLAMATION, kTextNotClosedReadOnly);
        return false;
    }
    if (!prompt(IR_PROMPT_RECOVER, IR_ICON_EXCLAMATION, kTextRecover)) return false;
    if (!compact()) {
        prompt(IR_PROMPT_RECOVERY_FAILED, IR_ICON_STOP, kTextRecoveryFailed);
        return false;
    }
    return true;
}

// Every entry of the stored index is checked (its CRC, and that it points
// into the record area) before it goes into the index. The index is written
// grouped by manufacturer and type, so the entries come in runs with the same
// two key fields: each run is added to its type at once, without building or
// looking up those two names again. Byte-equal fields are equal names; fields
// that differ (another group, or the same names spelled otherwise) start a
// new run, which finds its type by name. The checks run a batch ahead of the
// runs, so that the entries are still in the cache when they are added.
bool Library::loadIndex(const LibraryHeader& h) {
    index_.clear();
    long long size = file_.size();
    if (size < 0) return false;
    std::uint64_t available = std::uint64_t(size) > h.endOfRecords ? std::uint64_t(size) - h.endOfRecords : 0;
    std::uint64_t wanted = std::uint64_t(h.liveCount) * kIndexEntrySize;
    // A stored index that cannot be read whole is refused before any of it
    // is read.
    if (available < wanted) return false;
    const std::size_t n = std::size_t(wanted);
    // Not zeroed first: every byte is read over.
    std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[n ? n : 1]);
    if (n && !file_.readAt(h.endOfRecords, data.get(), n)) return false;

    static const std::uint8_t zeros[4] = {};
    const std::uint32_t checkStart = kv::crc32(0, zeros, 4);  // the check field counts as 0
    constexpr std::size_t kKeysAt = 4, kBatch = 256;
    const std::uint8_t* const begin = data.get();
    const std::uint8_t* const end = begin + n;
    const std::uint8_t* checked = begin;  // the entries before it passed
    std::uint32_t checks[kBatch];
    auto checkBatch = [&] {
        const std::size_t batch = std::min(kBatch, std::size_t(end - checked) / kIndexEntrySize);
        kv::crc32Each(checkStart, checked + 4, kIndexEntrySize - 4, kIndexEntrySize, batch, checks);
        for (std::size_t i = 0; i < batch; ++i, checked += kIndexEntrySize) {
            const std::uint32_t offset = getLE32(checked + 67);
            if (getLE32(checked) != checks[i] || offset < kLibraryHeaderSize || offset >= h.endOfRecords)
                return false;
        }
        return true;
    };
    for (const std::uint8_t* p = begin; p != end;) {
        const std::uint8_t* q = p + kIndexEntrySize;
        while (q != end && sameGroupKeys(q + kKeysAt, p + kKeysAt)) q += kIndexEntrySize;
        while (checked < q)
            if (!checkBatch()) {
                index_.clear();
                return false;
            }
        if (!index_.loadGroup(p, std::size_t(q - p) / kIndexEntrySize)) {
            index_.clear();
            return false;
        }
        p = q;
    }
    return true;
}

bool Library::create(const std::string& path, std::uint32_t creationFlags) {
    // Lock the file being replaced (if any) so that a library in use is not
    // replaced under its users, and roll back a hot journal of it so that the
    // journal cannot later be applied to the new file.
    File old = File::open(path, O_RDWR);
    if (old.valid()) {
        if (!old.lockExclusive()) return false;
        if (rollbackHotJournal(old, path) == RollbackResult::Failed) return false;
    } else if (errno != ENOENT) {
        return false;
    } else {
        ::unlink(journalPathOf(path).c_str());  // a journal of no library
    }

    LibraryHeader h;
    h.kindFlags = (creationFlags & IR_CREATE_PROTECTED) ? kKindProtected : 0;
    if (creationFlags & IR_CREATE_KIND_4)
        h.kindFlags |= kKind4;
    else if (creationFlags & IR_CREATE_KIND_8)
        h.kindFlags |= kKind8;
    else
        h.kindFlags |= kKindIr;
    auto bytes = h.encode();

    const std::string temp = compactPathOf(path);
    File f = openScratch(temp, 0666);
    if (!f.valid()) return false;
    if (!f.writeAt(0, bytes.data(), bytes.size()) || !f.sync() || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    syncDirectoryOf(path);
    return true;
}

bool Library::close() {
    // If writing the index fails the open marker stays 1 and the next
    // read-write open repairs the library; a journal left by a failed change
    // stays for that open to roll back.
    const bool clean = !readWrite() || (changesAllowed() && (!modified_ || writeIndex()));
    if (journal_ && clean) journal_->remove();
    index_.clear();
    file_.close();
    return clean;
}

bool Library::commit(Transaction& tx) {
    if (!changesAllowed()) return false;
    if (tx.commit()) return true;
    if (tx.leftHotJournal()) broken_ = true;
    return false;
}

bool Library::writeIndex() {
    auto h = readHeader();
    if (!h) return false;
    h->openMarker = 0;
    auto header = h->encode();
    Transaction tx(file_, *journal_);
    tx.write(h->endOfRecords, index_.encode());
    tx.write(0, header.data(), header.size());
    if (!commit(tx)) return false;
    modified_ = false;
    return true;
}

unsigned char* Library::fetch(const Keys& keys) const {
    std::uint32_t offset = index_.find(keys);
    if (offset == 0) return nullptr;
    std::array<std::uint8_t, kRecordHeaderSize> hb;
    if (!file_.readAt(offset, hb.data(), hb.size())) return nullptr;
    auto rh = RecordHeader::parse(hb);
    if (!rh || rh->deleted != 0) return nullptr;

    Bytes slot(rh->usedLength);
    if (!file_.readAt(offset, slot.data(), slot.size())) return nullptr;
    auto* block = static_cast<unsigned char*>(std::calloc(rh->usedLength, 1));
    if (!block) return nullptr;
    putLE16(block, rh->usedLength);
    putLE16(block + 2, rh->functionCount);
    std::memcpy(block + 4, slot.data() + 16, 3 * kNameSize);

    // Function records lie inside the used length; the block (used length
    // long) always holds their 40-byte headers and code, being 12 + 8 per
    // function shorter than what it copies from.
    std::size_t in = kRecordHeaderSize, out = kBufferHeaderSize;
    for (unsigned i = 0; i < rh->functionCount; ++i) {
        if (slot.size() - in < kFunctionRecordSize || getLE32(&slot[in]) != kFunctionMagic ||
            getLE32(&slot[in + 4]) != structureCheck(&slot[in], kFunctionRecordSize, 4)) {
            std::free(block);
            return nullptr;
        }
        std::size_t codeLength = getLE16(&slot[in + 8 + 3]);
        if (slot.size() - in - kFunctionRecordSize < codeLength) {
            std::free(block);
            return nullptr;
        }
        std::memcpy(block + out, &slot[in + 8], kFunctionHeaderSize + codeLength);
        in += kFunctionRecordSize + codeLength;
        out += kFunctionHeaderSize + codeLength;
    }
    return block;
}

bool Library::write(const std::uint8_t* record, std::size_t length) {
    if (!changesAllowed() || !record || length < kBufferHeaderSize) return false;
    const auto used = storedLengthOf(record, length);
    if (!used) return false;
    const auto U = *used;
    // Slot size = used length + extra space; where that sum passes 65535 the
    // slot gets the largest size a 16-bit field holds, still >= U.
    const auto A = std::uint16_t(std::min<std::uint32_t>(std::uint32_t(U) + extraSpace_, kMaxSlotSize));
    const Keys keys = keysOfBuffer(record);

    auto h = readHeader();
    if (!h) return false;
    Transaction tx(file_, *journal_);
    const auto slot = place(*h, keys, U, A, tx);
    if (!slot) return false;
    recountFreeSlots(*h);
    h->openMarker = 1;
    auto hdr = h->encode();
    tx.write(0, hdr.data(), hdr.size());
    tx.write(slot->offset, recordImage(record, keys, U, std::min(A, slot->allocated), slot->allocated));
    if (!commit(tx)) return false;
    modified_ = true;

    if (slot->moved) index_.remove(keys);
    if (!slot->inPlace) index_.insert(keys, slot->offset);
    compactIfFull(*h);
    return true;
}

// 1. Over the remote's own slot if it exists and is large enough; otherwise
//    that slot is freed (inside the same transaction). 2. First fit in the
//    free-slot table's order. 3. Appended at the end of records.
std::optional<Library::Placement> Library::place(LibraryHeader& h, const Keys& keys, std::uint16_t used,
                                                 std::uint16_t slotSize, Transaction& tx) const {
    Placement p;
    if (std::uint32_t old = index_.find(keys)) {
        std::array<std::uint8_t, kRecordHeaderSize> hb;
        if (!file_.readAt(old, hb.data(), hb.size())) return std::nullopt;
        auto rh = RecordHeader::parse(hb);
        if (!rh || rh->deleted != 0) return std::nullopt;
        if (rh->allocatedLength >= used) {
            p.inPlace = true;
            p.offset = old;
            p.allocated = rh->allocatedLength;
            return p;
        }
        int e = firstEmptyFreeSlot(h);
        if (e < 0) return std::nullopt;
        h.freeSlots[std::size_t(e)] = {old, rh->allocatedLength};
        h.liveCount = h.liveCount ? h.liveCount - 1 : 0;
        tx.write(old, deletedSlotImage(rh->allocatedLength));
        p.moved = true;
    } else if (!index_.canInsert(keys)) {
        return std::nullopt;
    }

    bool found = false;
    if (h.freeSlotCount != 0) {
        for (auto& e : h.freeSlots) {
            if (e.offset != 0 && e.size >= used) {
                p.offset = e.offset;
                p.allocated = e.size;
                e = {};
                found = true;
                break;
            }
        }
    }
    if (!found) {
        std::uint64_t end = std::uint64_t(h.endOfRecords) + slotSize;
        if (end + (std::uint64_t(index_.size()) + 1) * kIndexEntrySize > 0xFFFFFFFFu) return std::nullopt;
        p.offset = h.endOfRecords;
        p.allocated = slotSize;
        h.endOfRecords = std::uint32_t(end);
    }
    h.liveCount = h.liveCount == 0xFFFFFFFFu ? h.liveCount : h.liveCount + 1;
    return p;
}

bool Library::remove(const Keys& keys) {
    if (!changesAllowed()) return false;
    std::uint32_t offset = index_.find(keys);
    if (offset == 0) return false;
    std::array<std::uint8_t, kRecordHeaderSize> hb;
    if (!file_.readAt(offset, hb.data(), hb.size())) return false;
    auto rh = RecordHeader::parse(hb);
    if (!rh || rh->deleted != 0) return false;
    auto h = readHeader();
    if (!h) return false;
    int e = firstEmptyFreeSlot(*h);
    if (e < 0) return false;
    h->freeSlots[std::size_t(e)] = {offset, rh->allocatedLength};
    h->liveCount = h->liveCount ? h->liveCount - 1 : 0;
    recountFreeSlots(*h);
    h->openMarker = 1;

    Transaction tx(file_, *journal_);
    auto hdr = h->encode();
    tx.write(offset, deletedSlotImage(rh->allocatedLength));
    tx.write(0, hdr.data(), hdr.size());
    if (!commit(tx)) return false;
    modified_ = true;
    index_.remove(keys);
    // The deletion has happened whatever the automatic compaction does; a
    // failed compaction leaves a sound library that still has its deleted
    // slots, so the result stays 1.
    compactIfFull(*h);
    return true;
}

void Library::compactIfFull(const LibraryHeader& h) {
    if (h.freeSlotCount >= kAutoCompactFreeSlots) compact();
}

// Compaction copies the live slots (header and slack unchanged) into
// "<library>-compact" in file order, leaving out the deleted ones, appends the
// rebuilt index, writes the new header last, syncs, and renames the copy over
// the library. Until that rename the library is untouched: every failure and
// every cancel before it removes the copy and nothing else.
Library::CompactResult Library::compact(ProgressReport& progress) {
    if (!changesAllowed()) return CompactResult::Failed;
    auto h = readHeader();
    if (!h) return CompactResult::Failed;
    long long fileSize = file_.size();
    if (fileSize < 0) return CompactResult::Failed;
    if (progress.stopAt(0)) return CompactResult::Cancelled;
    // Nothing to do only when the file is already exactly an empty, properly
    // closed library; an empty library left open (marker 1) is still
    // rewritten so that the marker is cleared.
    if (h->liveCount == 0 && h->freeSlotCount == 0 && h->openMarker == 0 &&
        h->endOfRecords == kLibraryHeaderSize && fileSize == kLibraryHeaderSize) {
        index_.clear();
        progress.finish();
        return CompactResult::Done;
    }

    const std::string temp = compactPathOf(path_);
    struct stat st;
    if (::fstat(file_.fd(), &st) != 0) return CompactResult::Failed;
    File out = openScratch(temp, int(st.st_mode & 07777));
    if (!out.valid()) return CompactResult::Failed;
    // The copy goes on every way out before the rename, an exception's too.
    struct RemoveUnlessKept {
        File& file;
        const std::string& path;
        bool keep = false;
        ~RemoveUnlessKept() {
            if (keep) return;
            file.close();
            ::unlink(path.c_str());
        }
    } scratch{out, temp};

    Index rebuilt;
    std::uint64_t end = kLibraryHeaderSize;
    CompactResult copied = copyLiveSlots(*h, out, rebuilt, end, progress);
    if (copied != CompactResult::Done) return copied;

    LibraryHeader nh = *h;
    nh.freeSlots = {};
    nh.freeSlotCount = 0;
    nh.freeBytes = 0;
    nh.endOfRecords = std::uint32_t(end);
    nh.openMarker = 0;
    auto hdr = nh.encode();
    if (!out.writeAt(0, hdr.data(), hdr.size())) return CompactResult::Failed;
    if (progress.stopAt(97)) return CompactResult::Cancelled;
    if (!out.sync()) return CompactResult::Failed;
    // The last point at which the library is still as it was.
    if (progress.stopAt(99)) return CompactResult::Cancelled;
    if (::rename(temp.c_str(), path_.c_str()) != 0) return CompactResult::Failed;
    scratch.keep = true;
    syncDirectoryOf(path_);

    file_ = std::move(out);
    fileIdentity(path_, dev_, ino_);
    index_ = std::move(rebuilt);
    modified_ = false;
    progress.finish();
    return CompactResult::Done;
}

// Walks the slots from the start of the record area while either count is not
// reached, appending each live slot to `out` (the first after the library
// header) and entering it in `rebuilt`; then appends the index. `end` receives the new end
// of records. Counts that disagree with the slots fail.
Library::CompactResult Library::copyLiveSlots(const LibraryHeader& h, File& out, Index& rebuilt, std::uint64_t& end,
                                              ProgressReport& progress) const {
    WindowReader reader(file_);
    AppendWriter writer(out, kLibraryHeaderSize);
    std::uint32_t liveLeft = h.liveCount, deletedLeft = h.freeSlotCount;
    std::uint64_t readPos = kLibraryHeaderSize, writePos = kLibraryHeaderSize;
    const std::uint64_t area = h.endOfRecords > kLibraryHeaderSize ? h.endOfRecords - kLibraryHeaderSize : 0;
    while (liveLeft != 0 || deletedLeft != 0) {
        if (progress.stopAt(1, 95, readPos - kLibraryHeaderSize, area)) return CompactResult::Cancelled;
        if (readPos + kRecordHeaderSize > h.endOfRecords) return CompactResult::Failed;
        const std::uint8_t* p = reader.need(readPos, kRecordHeaderSize);
        if (!p) return CompactResult::Failed;
        auto rh = RecordHeader::parse(ByteSpan(p, kRecordHeaderSize));
        if (!rh || readPos + rh->allocatedLength > h.endOfRecords) return CompactResult::Failed;
        if (rh->deleted != 0) {
            if (deletedLeft == 0) return CompactResult::Failed;
            --deletedLeft;
        } else {
            if (liveLeft == 0) return CompactResult::Failed;
            --liveLeft;
            if (!rebuilt.insert(rh->keys, std::uint32_t(writePos))) return CompactResult::Failed;
            const std::uint8_t* slot = reader.need(readPos, rh->allocatedLength);
            if (!slot || !writer.append(slot, rh->allocatedLength)) return CompactResult::Failed;
            writePos += rh->allocatedLength;
        }
        readPos += rh->allocatedLength;
    }
    if (progress.stopAt(95)) return CompactResult::Cancelled;
    Bytes index = rebuilt.encode();
    if (!writer.append(index.data(), index.size()) || !writer.flush()) return CompactResult::Failed;
    end = writePos;
    return CompactResult::Done;
}

}  // namespace kv::irstore
