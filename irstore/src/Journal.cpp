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
    putLE32(&journal[20], kv::crc32(journal.data(), 20));

    // 2. The journal, durable before the library is touched.
    const std::string jpath = journalPathOf(path_);
    {
        File j = File::open(jpath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (!j.valid()) return false;
        if (!j.writeAt(0, journal.data(), journal.size()) || !j.sync()) {
            j.close();
            ::unlink(jpath.c_str());
            return false;
        }
    }
    if (!syncDirectoryOf(path_)) {
        ::unlink(jpath.c_str());
        return false;
    }

    // 3. The new bytes in place.
    bool ok = true;
    for (const auto& w : writes_) {
        if (!file_.writeAt(w.offset, w.data.data(), w.data.size())) {
            ok = false;
            break;
        }
    }
    if (ok) ok = file_.sync();
    if (!ok) {
        // Put the original bytes back at once; if even that fails the hot
        // journal stays for the next read-write open.
        bool restored = true;
        for (const auto& s : saved) restored = restored && file_.writeAt(s.offset, s.bytes.data(), s.bytes.size());
        restored = restored && file_.truncate(original) && file_.sync();
        if (restored) {
            ::unlink(jpath.c_str());
            syncDirectoryOf(path_);
        }
        return false;
    }

    // 4. Commit.
    if (::unlink(jpath.c_str()) != 0) return false;
    syncDirectoryOf(path_);
    writes_.clear();
    return true;
}

RollbackResult rollbackHotJournal(File& library, const std::string& libraryPath) {
    const std::string jpath = journalPathOf(libraryPath);
    File j = File::open(jpath, O_RDONLY);
    if (!j.valid()) return fileExists(jpath) ? RollbackResult::Failed : RollbackResult::None;
    long long size = j.size();
    Bytes data;
    bool complete = false;
    struct Region {
        std::uint64_t offset;
        std::size_t at, length;
    };
    std::vector<Region> regions;
    std::uint64_t original = 0;
    if (size >= static_cast<long long>(kJournalHeaderSize)) {
        data.resize(std::size_t(size));
        if (j.readAt(0, data.data(), data.size()) && std::memcmp(data.data(), kJournalMagic, 8) == 0 &&
            getLE32(&data[20]) == kv::crc32(data.data(), 20)) {
            original = getLE64(&data[8]);
            std::uint32_t count = getLE32(&data[16]);
            std::size_t pos = kJournalHeaderSize;
            complete = true;
            for (std::uint32_t i = 0; i < count && complete; ++i) {
                if (data.size() - pos < 12) {
                    complete = false;
                    break;
                }
                std::uint64_t off = getLE64(&data[pos]);
                std::size_t len = getLE32(&data[pos + 8]);
                if (data.size() - pos - 12 < len || data.size() - pos - 12 - len < 4 ||
                    getLE32(&data[pos + 12 + len]) != kv::crc32(&data[pos], 12 + len)) {
                    complete = false;
                    break;
                }
                regions.push_back({off, pos + 12, len});
                pos += 12 + len + 4;
            }
        }
    }
    j.close();
    if (complete) {
        for (const auto& r : regions)
            if (!library.writeAt(r.offset, &data[r.at], r.length)) return RollbackResult::Failed;
        if (!library.truncate(original) || !library.sync()) return RollbackResult::Failed;
    }
    // An incomplete journal was cut short before the library was written.
    if (::unlink(jpath.c_str()) != 0) return RollbackResult::Failed;
    syncDirectoryOf(libraryPath);
    return complete ? RollbackResult::RolledBack : RollbackResult::Discarded;
}

}  // namespace kv::irstore
