#include "Journal.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "base/Crc32.h"

namespace kv::irstore {

namespace {
constexpr char kJournalMagic[8] = {'K', 'V', 'I', 'R', 'J', 'N', 'L', '1'};
constexpr std::size_t kJournalHeaderSize = 24;

void putLE64(Bytes& b, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
std::uint64_t getLE64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
void appendLE32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
}  // namespace

std::string journalPathOf(const std::string& libraryPath) { return libraryPath + "-journal"; }

File* Journal::file() {
    if (!file_.valid()) {
        file_ = File::open(path_, O_RDWR | O_CREAT, 0644);
        if (!file_.valid()) return nullptr;
        if (!syncDirectoryOf(path_)) {
            file_.close();
            return nullptr;
        }
    }
    return &file_;
}

void Journal::remove() {
    if (file_.valid()) {
        file_.close();
        ::unlink(path_.c_str());
    }
}

void Transaction::write(std::uint64_t offset, Bytes data) {
    if (!data.empty()) writes_.push_back({offset, std::move(data)});
}

bool Transaction::commit() {
    if (writes_.empty()) return true;
    long long length = file_.size();
    if (length < 0) return false;
    const auto original = static_cast<std::uint64_t>(length);

    // 1. Original bytes of every region inside the file.
    Bytes journal;
    journal.insert(journal.end(), kJournalMagic, kJournalMagic + 8);
    putLE64(journal, original);
    std::uint32_t regions = 0;
    appendLE32(journal, 0);  // region count, filled below
    appendLE32(journal, 0);  // header check, filled below
    struct Saved {
        std::uint64_t offset;
        Bytes bytes;
    };
    std::vector<Saved> saved;
    for (const auto& w : writes_) {
        if (w.offset >= original) continue;
        std::uint64_t n = std::min<std::uint64_t>(w.data.size(), original - w.offset);
        Saved s{w.offset, Bytes(n)};
        if (!file_.readAt(w.offset, s.bytes.data(), n)) return false;
        std::size_t start = journal.size();
        putLE64(journal, s.offset);
        appendLE32(journal, std::uint32_t(n));
        journal.insert(journal.end(), s.bytes.begin(), s.bytes.end());
        appendLE32(journal, kv::crc32(journal.data() + start, journal.size() - start));
        saved.push_back(std::move(s));
        ++regions;
    }
    putLE32(&journal[16], regions);
    putLE32(&journal[20], kv::crc32(journal.data(), journal.size()));  // the field is still 0 here

    // 2. The journal, durable before the library is touched.
    static const std::uint8_t zeros[kJournalHeaderSize] = {};
    File* j = journal_.file();
    if (!j) return false;
    if (!j->writeAt(0, journal.data(), journal.size()) || !j->dataSync()) {
        j->writeAt(0, zeros, sizeof zeros);
        return false;
    }

    // After a failure once the library may have been touched: put the
    // original bytes and length back at once, then the journal is no longer
    // needed. If even that fails the hot journal stays for the next
    // read-write open.
    auto undo = [&] {
        bool restored = true;
        for (const auto& s : saved) restored = restored && file_.writeAt(s.offset, s.bytes.data(), s.bytes.size());
        restored = restored && file_.truncate(original) && file_.dataSync();
        if (restored)
            j->writeAt(0, zeros, sizeof zeros);
        else
            hotLeft_ = true;
    };

    // 3. The new bytes in place, durable before the commit.
    bool ok = true;
    for (const auto& w : writes_) {
        if (!file_.writeAt(w.offset, w.data.data(), w.data.size())) {
            ok = false;
            break;
        }
    }
    if (!ok || !file_.dataSync()) {
        undo();
        return false;
    }

    // 4. Commit: the zeroed journal header must be durable before success is
    //    reported, or a power cut could leave the journal hot and the next
    //    open would roll back a change that had been acknowledged. If it is
    //    not, whether the commit reached the disk is unknown: the journal is
    //    made hot again and the change undone, so that the failure reported
    //    leaves the library as it was.
    if (!j->writeAt(0, zeros, sizeof zeros) || !j->dataSync()) {
        if (!j->writeAt(0, journal.data(), kJournalHeaderSize) || !j->dataSync()) hotLeft_ = true;
        undo();
        return false;
    }
    writes_.clear();
    return true;
}

namespace {

struct ParsedJournal {
    Bytes data;
    std::uint64_t original = 0;
    struct Region {
        std::uint64_t offset;
        std::size_t at, length;
    };
    std::vector<Region> regions;
};

// Reads and checks a journal; false when it is not hot.
bool parseJournal(const File& j, ParsedJournal& out) {
    long long size = j.size();
    if (size < static_cast<long long>(kJournalHeaderSize)) return false;
    Bytes& data = out.data;
    data.resize(std::size_t(size));
    if (!j.readAt(0, data.data(), data.size()) || std::memcmp(data.data(), kJournalMagic, 8) != 0) return false;
    out.original = getLE64(&data[8]);
    std::uint32_t count = getLE32(&data[16]);
    std::size_t pos = kJournalHeaderSize;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (data.size() - pos < 12) return false;
        std::uint64_t off = getLE64(&data[pos]);
        std::size_t len = getLE32(&data[pos + 8]);
        if (data.size() - pos - 12 < len || data.size() - pos - 12 - len < 4 ||
            getLE32(&data[pos + 12 + len]) != kv::crc32(&data[pos], 12 + len))
            return false;
        out.regions.push_back({off, pos + 12, len});
        pos += 12 + len + 4;
    }
    // The whole journal, its check field taken as 0.
    static const std::uint8_t zeros[4] = {};
    std::uint32_t crc = kv::crc32(data.data(), 20);
    crc = kv::crc32(crc, zeros, 4);
    crc = kv::crc32(crc, data.data() + kJournalHeaderSize, pos - kJournalHeaderSize);
    return getLE32(&data[20]) == crc;
}

}  // namespace

bool hotJournalExists(const std::string& libraryPath) {
    File j = File::open(journalPathOf(libraryPath), O_RDONLY);
    ParsedJournal p;
    return j.valid() && parseJournal(j, p);
}

RollbackResult rollbackHotJournal(File& library, const std::string& libraryPath) {
    const std::string jpath = journalPathOf(libraryPath);
    File j = File::open(jpath, O_RDONLY);
    if (!j.valid()) return fileExists(jpath) ? RollbackResult::Failed : RollbackResult::None;
    ParsedJournal p;
    const bool hot = parseJournal(j, p);
    j.close();
    if (hot) {
        for (const auto& r : p.regions)
            if (!library.writeAt(r.offset, &p.data[r.at], r.length)) return RollbackResult::Failed;
        if (!library.truncate(p.original) || !library.dataSync()) return RollbackResult::Failed;
    }
    if (::unlink(jpath.c_str()) != 0) return RollbackResult::Failed;
    syncDirectoryOf(libraryPath);
    return hot ? RollbackResult::RolledBack : RollbackResult::Discarded;
}

}  // namespace kv::irstore
