/*
 * Turns a design into the data sent to the device and reports how much memory it uses.
 * PrepareTransfer builds the bank image, fills the general data block from the design's settings
 * and places the receive-back archive in the bank space that is left. It then records each bank's
 * used length, archive offset and CRC-16 in the general data block. writeTransferSet and
 * writeBankFiles pass the result to writeFilesTogether, which writes every file under a temporary
 * name and renames them only after all have been written. ComputeImageDigest and GetMemoryUsage
 * build the image on their own, without the archive.
 */
#include "compiler/Transfer.h"

#include "compiler/Messages.h"
#include "compiler/ReceiveArchive.h"

#include <boost/crc.hpp>
#include <boost/format.hpp>
#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace kv::compiler {
namespace {

// Clamping the step count to 0..kMacroCapacity keeps a negative or oversized count from indexing
// past the steps. A step counts only when it is a library step whose code reports RS-232.
bool usesRs232(const model::DeviceData& device) {
    for (const ImageSlot& s : imageSlots(device)) {
        if (!s.macro) continue;
        const int n = std::clamp(s.macro->count, 0, model::kMacroCapacity);
        for (int i = 0; i < n; ++i) {
            const model::MacroStep& step = s.macro->steps[std::size_t(i)];
            if (step.kind == model::kStepLibrary && step.code && step.code->isRs232()) return true;
        }
    }
    return false;
}

// Keeps the low 8 bits, so -1 becomes 0xFF and 300 becomes 44.
std::uint8_t low(std::int32_t v) { return static_cast<std::uint8_t>(v); }

std::string systemText(int err) { return std::error_code(err, std::generic_category()).message(); }

[[noreturn]] void cannotWrite(const std::filesystem::path& path, int err) {
    throw messageError(kMsgCannotWrite, {path.string()}, systemText(err));
}

struct OutputFile {
    std::string name;
    ByteSpan bytes;
};

// Writes `bytes` to a new file ".NAME.part-PID-N" beside `target` and syncs
// it; returns the file's path. The name is taken exclusively, so writers in
// other threads or processes never share one.
std::string writeBeside(const std::filesystem::path& target, ByteSpan bytes) {
    // The counter is shared across calls and threads, so together with the process id each attempt
    // tries a new name.
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path folder = target.parent_path();
    // O_EXCL makes open fail with EEXIST on a name already in use, and the loop moves on to the
    // next counter value; after 100 such collisions the write is reported as failing with EEXIST.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = (folder / ("." + target.filename().string() + ".part-" + std::to_string(::getpid()) +
                                            "-" + std::to_string(counter++)))
                                     .string();
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            cannotWrite(target, errno);
        }
        std::size_t done = 0;
        int err = 0;
        // write may store fewer bytes than asked, so the loop resumes from done; EINTR retries
        // without counting as an error.
        while (done < bytes.size() && err == 0) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno != EINTR) err = errno;
            if (n > 0) done += std::size_t(n);
        }
        // fsync runs before close so the bytes are flushed before the caller renames the file into
        // place. Any error from write, fsync or close removes the temporary file.
        if (err == 0 && ::fsync(fd) != 0) err = errno;
        if (::close(fd) != 0 && err == 0) err = errno;
        if (err != 0) {
            ::unlink(temp.c_str());
            cannotWrite(target, err);
        }
        return temp;
    }
    cannotWrite(target, EEXIST);
}

// Writes `files` into `folder` together: each is written whole under a
// temporary name first, and only when all are written are they renamed over
// their names. Until then a failure or a cancel removes what was written
// (and the folder, when this call made it) and every file stays as it was.
void writeFilesTogether(const std::filesystem::path& folder, const std::vector<OutputFile>& files,
                        Progress& progress) {
    progress.throwIfCancelled();
    std::error_code ec;
    // Recorded before create_directories so that discard removes the folder only when this call
    // created it.
    const bool made = !std::filesystem::exists(folder, ec);
    std::filesystem::create_directories(folder, ec);
    if (ec) throw messageError(kMsgCannotCreateFolder, {folder.string()}, ec.message());
    std::vector<std::string> temps;
    // Removes the temporaries from index from onward; earlier ones have already been renamed by
    // then and stay in place. The folder removal reports into ec, so a failure there is ignored.
    auto discard = [&](std::size_t from) {
        for (std::size_t i = from; i < temps.size(); ++i) ::unlink(temps[i].c_str());
        if (made) std::filesystem::remove(folder, ec);
    };
    try {
        for (std::size_t i = 0; i < files.size(); ++i) {
            progress.throwIfCancelled();
            temps.push_back(writeBeside(folder / files[i].name, files[i].bytes));
            // Progress counts files.size() + 1 steps; the last step stands for the renames and is
            // completed by setPercent(100).
            progress.step(i + 1, files.size() + 1);
        }
        // The last point at which the writing may stop.
        progress.throwIfCancelled();
    } catch (...) {
        discard(0);
        throw;
    }
    // Renames start only after every temporary exists. If rename i fails, temporaries i onward are
    // removed and the error names the target.
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::filesystem::path target = folder / files[i].name;
        if (::rename(temps[i].c_str(), target.c_str()) != 0) {
            const int err = errno;
            discard(i);
            cannotWrite(target, err);
        }
    }
    progress.setPercent(100);
}

}  // namespace

// Lays the design's settings into a zero-filled block at fixed byte positions; bytes 0..4 get a
// constant head and byte 6 stays zero. The per-bank used lengths, archive offsets and CRCs are not
// written here but by PrepareTransfer, so ComputeImageDigest hashes the block without them.
Bytes MakeGeneralData(const model::DeviceData& d) {
    Bytes g(kGeneralDataSize, 0);
    const std::uint8_t head[] = {1, 2, 3, 4, 9};
    std::memcpy(g.data(), head, sizeof head);
    // Two bits are set when a setting is off: 0x04 when no macro uses RS-232, and 0x80 when the
    // tuner is not European.
    std::uint8_t flags = 0;
    if (d.flagA) flags |= 0x01;
    if (d.paging) flags |= 0x02;
    if (!usesRs232(d)) flags |= 0x04;
    if (d.autoMute) flags |= 0x40;
    if (!d.tunerEurope) flags |= 0x80;
    g[5] = flags;
    g[7] = low(d.settingA);
    g[8] = low(d.frontPanelIrZone);
    // Each per-zone setting has its own run of bytes, starting at 9, 15, 21, 27, 33 or 39 and
    // indexed by zone. Party mode and paging are packed as bit z of bytes 49 and 50.
    for (int z = 0; z < model::kZoneCount; ++z) {
        const model::ZoneSettings& zs = d.zones[std::size_t(z)];
        g[9 + z] = low(zs.defaultVolume);
        g[15 + z] = low(zs.bass);
        g[21 + z] = low(zs.treble);
        g[27 + z] = low(zs.balance);
        g[33 + z] = low(zs.pagingVolume);
        g[39 + z] = low(zs.maximumVolume);
        if (zs.partyMode) g[49] |= std::uint8_t(1 << z);
        if (zs.paging) g[50] |= std::uint8_t(1 << z);
    }
    for (int s = 0; s < model::kSourceCount; ++s) g[45 + s] = low(d.sourceVolumeOffsets[std::size_t(s)]);
    for (int p = 0; p < model::kPresetCount; ++p) {
        // Frequencies are big-endian 16-bit values starting at byte 51. Each preset name takes 9
        // bytes from byte 75: a length byte and then up to 8 characters, so a 10-character name is
        // stored as its first 8 with length 8.
        putBE16(&g[51 + 2 * p], d.presetFrequencies[std::size_t(p)]);
        const std::string& name = d.presetNames[std::size_t(p)];
        const std::size_t n = std::min<std::size_t>(name.size(), 8);
        g[75 + 9 * p] = std::uint8_t(n);
        std::memcpy(&g[76 + 9 * p], name.data(), n);
    }
    for (int s = 0; s < model::kSourceCount; ++s) {
        const std::string& name = d.sourceNames[std::size_t(s)];
        // Source names get 15-byte slots starting at byte 183 but at most 14 characters, so every
        // stored name is followed by at least one zero byte; no length byte is written.
        std::memcpy(&g[183 + 15 * s], name.data(), std::min<std::size_t>(name.size(), 14));
    }
    g[244] = low(d.unitId);
    return g;
}

// Reflected CRC-16 with polynomial 0x8005, initial value 0xFFFF and no final XOR, the
// CRC-16/MODBUS parameters. An empty input returns 0xFFFF; PrepareTransfer writes 0 for empty
// banks instead of calling this.
std::uint16_t crc16Modbus(ByteSpan data) {
    boost::crc_optimal<16, 0x8005, 0xFFFF, 0, true, true> crc;
    crc.process_bytes(data.data(), data.size());
    return crc.checksum();
}

TransferSet PrepareTransfer(const model::DeviceData& device, const std::string& designName,
                            const BuildOptions& options, Progress& progress) {
    // Building the image is reported as the first 90% of progress.
    DeviceImage image = [&] {
        Progress::Phase building(progress, 0, 90);
        return BuildImage(device, options, progress);
    }();
    progress.throwIfCancelled();
    TransferSet set;
    set.generalData = MakeGeneralData(device);

    const Bytes archive = buildReceiveArchive(device, designName);
    std::array<std::uint32_t, kBankCount> used = image.used;
    std::array<std::uint16_t, kBankCount> offsets{};
    std::size_t placed = 0;
    // The archive is split over the banks in order, each part going right after the bank's used
    // bytes and filling it up to kBankSize. Example: with a 3000-byte archive, 1000 bytes free in
    // bank 0 and 5000 free in bank 1, bank 0 takes archive bytes 0..999 and bank 1 the remaining
    // 2000; later banks keep offset 0.
    for (int b = 0; b < kBankCount && placed < archive.size(); ++b) {
        const std::size_t ub = used[std::size_t(b)];
        // A full bank is skipped and keeps offset 0.
        if (ub >= kBankSize) continue;
        const std::size_t part = std::min<std::size_t>(kBankSize - ub, archive.size() - placed);
        std::memcpy(image.banks[std::size_t(b)].data() + ub, archive.data() + placed, part);
        offsets[std::size_t(b)] = std::uint16_t(ub);
        used[std::size_t(b)] = std::uint32_t(ub + part);
        placed += part;
    }
    // When the archive does not fit, each bank goes back to its image length and every offset is
    // set to kArchiveDropped, the marker that rebuildReceiveArchive checks for. The bytes already
    // copied lie past the used length and are cut off below.
    if (placed < archive.size()) {
        // The design runs without it; it just cannot be received back.
        used = image.used;
        offsets.fill(kArchiveDropped);
        set.notice = messageError(kMsgArchiveDoesNotFit);
    } else {
        set.archiveStored = true;
    }

    for (int b = 0; b < kBankCount; ++b) {
        const std::size_t n = used[std::size_t(b)];
        const Bytes& bank = image.banks[std::size_t(b)];
        // Each bank is cut to its used length, which now includes any archive part.
        set.banks[std::size_t(b)].assign(bank.begin(), bank.begin() + std::ptrdiff_t(n));
        std::uint8_t* g = set.generalData.data();
        putBE16(&g[kUsedLengthOffset + 2 * b], std::uint16_t(n));
        putBE16(&g[kArchiveOffsetOffset + 2 * b], offsets[std::size_t(b)]);
        // Used lengths and offsets are stored big-endian but the CRC little-endian; an empty bank
        // gets CRC 0.
        putLE16(&g[kBankCrcOffset + 2 * b], n ? crc16Modbus(set.banks[std::size_t(b)]) : 0);
    }
    progress.setPercent(100);
    return set;
}

std::string bankFileName(int bank) { return "bank" + std::to_string(bank) + ".bin"; }

// The general data file comes first, then bank0.bin onward, and they are all written as one set.
void writeTransferSet(const TransferSet& set, const std::filesystem::path& folder, Progress& progress) {
    std::vector<OutputFile> files{{kGeneralDataFileName, set.generalData}};
    for (int b = 0; b < kBankCount; ++b) files.push_back({bankFileName(b), set.banks[std::size_t(b)]});
    writeFilesTogether(folder, files, progress);
}

// SHA-1 over the used bytes of each bank in order and then the general data block. Both are built
// without the archive or the per-bank fields, so the design name has no effect on the digest.
ImageDigest ComputeImageDigest(const model::DeviceData& device) {
    const DeviceImage image = BuildImage(device);
    const Bytes general = MakeGeneralData(device);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) throw std::bad_alloc();
    ImageDigest out{};
    unsigned len = 0;
    bool ok = EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr) == 1;
    // Each step runs only while ok holds, so after a failure the remaining steps are skipped and
    // the context is still freed before the throw.
    for (int b = 0; ok && b < kBankCount; ++b) {
        const ByteSpan bytes = image.usedBytes(b);
        if (!bytes.empty()) ok = EVP_DigestUpdate(ctx, bytes.data(), bytes.size()) == 1;
    }
    ok = ok && EVP_DigestUpdate(ctx, general.data(), general.size()) == 1;
    // The length check confirms the digest filled out exactly.
    ok = ok && EVP_DigestFinal_ex(ctx, out.data(), &len) == 1 && len == out.size();
    EVP_MD_CTX_free(ctx);
    if (!ok) throw messageError(kMsgDigestFailed);
    return out;
}

// Two lowercase hex digits per byte, high nibble first: 0x3A gives 3a.
std::string digestHex(const ImageDigest& digest) {
    static const char* kHex = "0123456789abcdef";
    std::string s;
    for (std::uint8_t b : digest) {
        s += kHex[b >> 4];
        s += kHex[b & 15];
    }
    return s;
}

// A failure while building the tables returns at once with only error set. A failed placement
// still reports the command and macro byte counts; only BanksFullError is caught there, and any
// other error propagates.
MemoryUsage GetMemoryUsage(const model::DeviceData& device) {
    MemoryUsage u;
    ImageTables tables;
    try {
        tables = buildImageTables(device);
    } catch (const MessageError& e) {
        u.error = e.what();
        return u;
    }
    for (const auto& it : tables.irCodes) u.commands += it.length;
    for (const auto& it : tables.macros) u.macros += it.length;
    try {
        BuildImage(std::move(tables));
        u.fits = true;
    } catch (const BanksFullError& e) {
        u.error = e.what();
    }
    // Free space is clamped at zero when the parts together exceed kImageCapacity.
    const std::size_t taken = u.systemData + u.commands + u.macros;
    u.free = taken < kImageCapacity ? kImageCapacity - taken : 0;
    return u;
}

std::array<std::string, 4> memoryUsageLabels(const MemoryUsage& u) {
    auto kb = [](const char* label, std::size_t bytes) {
        // Bytes are shown as KB with one decimal, so 1536 bytes gives Commands (1.5 KB).
        return (boost::format(label) % (double(bytes) / 1024.0)).str();
    };
    return {kb("Commands (%0.1f KB)", u.commands), kb("Macros (%0.1f KB)", u.macros),
            kb("System Data (%0.1f KB)", u.systemData), kb("Free (%0.1f KB)", u.free)};
}

std::string tooLargeText(const std::string& modelName) {
    return (boost::format("This file is too large to send to the %s.") % modelName).str();
}

std::filesystem::path defaultBankFileFolder() {
    return std::filesystem::temp_directory_path() / "mza1_banks";
}

// Always writes seven bank files, and indexes at or beyond kBankCount get an empty file. The
// general data file is written last, and the returned summary lists each file's size.
std::string writeBankFiles(const TransferSet& set, const std::filesystem::path& folder, Progress& progress) {
    std::vector<OutputFile> files;
    unsigned sizes[7] = {};
    for (int b = 0; b < 7; ++b) {
        const ByteSpan bytes = b < kBankCount ? ByteSpan(set.banks[std::size_t(b)]) : ByteSpan();
        sizes[b] = unsigned(bytes.size());
        files.push_back({(boost::format("mza1_bank%d.bin") % b).str(), bytes});
    }
    files.push_back({"mza1_gdata.bin", set.generalData});
    writeFilesTogether(folder, files, progress);
    return (boost::format("Files written.  Bank0Size = %u    Bank1Size = %u    Bank2Size = %u    Bank3Size = %u    "
                          "Bank4Size = %u    Bank5Size = %u    Bank6Size = %u    GenSize = %u") %
            sizes[0] % sizes[1] % sizes[2] % sizes[3] % sizes[4] % sizes[5] % sizes[6] % set.generalData.size())
        .str();
}

}  // namespace kv::compiler
