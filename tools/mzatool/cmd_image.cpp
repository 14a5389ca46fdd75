// mzatool build, usage, digest and unpack: the device image of a design.
//
//   build SYS.mza SLOT -o DIR    writes what a send puts into the device:
//                                gdata.bin (287 bytes, as sent) and
//                                bank0.bin ... bank5.bin (each its used length,
//                                receive-back archive included)
//   usage SYS.mza SLOT [--json]  the memory dialog's four lines, then the byte
//                                counts; or "This file is too large to send
//                                to the MZA1." (exit 1). With --json one object:
//                                {"fits": true, "commands": N, "macros": N,
//                                 "systemData": N, "free": N, "labels": [4 texts]}
//                                or {"fits": false, "message": TEXT, "reason": TEXT}
//   digest SYS.mza SLOT          the image digest, 40 lower-case hex digits
//   unpack DIR [-o STREAM] [--type MZA1|K2210]
//                                reads a design back from the files of build:
//                                prints its name, device type, model and
//                                number of macros, or writes its device stream.
//                                The design names its device type; --type
//                                states the type expected and refuses another.
//
// Read-only opens: an older system file is read as it stands. build and
// unpack show a progress bar on a terminal, driven by the progress of the
// core calls. build writes its files together: a failure leaves the folder
// as it was.
#include "compiler/ReceiveArchive.h"
#include "compiler/Transfer.h"
#include "model/DeviceStream.h"
#include "model/SystemFile.h"
#include "tools/Args.h"
#include "tools/Command.h"
#include "tools/Progress.h"

#include "SystemOptions.h"
#include "base/Cp1252.h"
#include "Messages.h"
#include "base/MessageError.h"
#include "base/Progress.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <fstream>
#include <iostream>
#include <iterator>

namespace {

using namespace kv::tools;
using namespace kv::compiler;
namespace fs = std::filesystem;

struct Design {
    kv::model::DeviceData device;
    std::string name;
};

Design readDesign(const std::string& path, const std::string& slotText, kv::Progress& progress = kv::Progress::none()) {
    const int slot = int(parseNumber(slotText, "device slot", 0, 65535));
    const auto sys = kv::tools::openSystem(path, {}, kv::model::SystemFile::Access::ReadOnly, progress);
    return {sys.openDevice(slot), sys.record(slot).deviceName};
}

// A progress whose every change moves `bar`.
kv::Progress::Sink drawOn(ProgressBar& bar) {
    return [&bar](const kv::ProgressState& s) { bar.update(s.percent, s.retries); };
}

void writeFile(const fs::path& path, kv::ByteSpan bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw kv::mzatool::toolError(kv::mzatool::kMsgCannotWrite, {path.string()}, std::error_code(errno, std::generic_category()).message());
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) throw kv::mzatool::toolError(kv::mzatool::kMsgCannotWrite, {path.string()});
}

// A bank file that is absent stands for an empty bank; anything else that
// stands under the name must be readable.
kv::Bytes readFile(const fs::path& path, bool required) {
    std::error_code ec;
    if (!required && !fs::exists(fs::symlink_status(path, ec))) return {};
    return readInputFile(path.string());
}

void createFolder(const std::string& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw kv::mzatool::toolError(kv::mzatool::kMsgCannotCreateFolder, {dir}, ec.message());
    if (!fs::is_directory(dir, ec)) throw kv::mzatool::toolError(kv::mzatool::kMsgCannotCreateFolder, {dir}, "a file stands there");
}

std::string shown(const std::string& text) { return kv::cp1252::toUtf8(text); }

int runBuild(Args& a) {
    const auto out = a.option("-o");
    a.finish(2, 2);
    if (!out) throw UsageError("-o DIR is needed");
    ProgressBar bar("Building");
    bar.update(0);
    kv::Progress progress(drawOn(bar));
    const Design d = [&] {
        kv::Progress::Phase reading(progress, 0, 20);
        return readDesign(a.pos(0), a.pos(1), progress);
    }();
    const TransferSet set = [&] {
        kv::Progress::Phase preparing(progress, 20, 70);
        return PrepareTransfer(d.device, d.name, {}, progress);
    }();
    createFolder(*out);
    {
        kv::Progress::Phase writing(progress, 70, 100);
        writeTransferSet(set, *out, progress);
    }
    std::string report = std::string(kGeneralDataFileName) + " " + std::to_string(set.generalData.size()) + "\n";
    for (int b = 0; b < kBankCount; ++b)
        report += bankFileName(b) + " " + std::to_string(set.banks[std::size_t(b)].size()) + "\n";
    bar.done();
    std::cout << report;
    if (set.notice) std::cerr << "mzatool: [" << set.notice->id() << "] " << shown(set.notice->what()) << "\n";
    return 0;
}

int runUsage(Args& a) {
    const bool json = a.flag("--json");
    a.finish(2, 2);
    const Design d = readDesign(a.pos(0), a.pos(1));
    const MemoryUsage u = GetMemoryUsage(d.device);
    if (json) {
        if (!u.fits) {
            std::cout << "{\"fits\": false, \"message\": " << jsonString(shown(tooLargeText(d.device.modelName)))
                      << ", \"reason\": " << jsonString(shown(u.error)) << "}\n";
            return 1;
        }
        std::cout << "{\"fits\": true, \"commands\": " << u.commands << ", \"macros\": " << u.macros
                  << ", \"systemData\": " << u.systemData << ", \"free\": " << u.free << ", \"labels\": [";
        const auto labels = memoryUsageLabels(u);
        for (std::size_t i = 0; i < labels.size(); ++i) std::cout << (i ? ", " : "") << jsonString(shown(labels[i]));
        std::cout << "]}\n";
        return 0;
    }
    if (!u.fits) {
        std::cout << shown(tooLargeText(d.device.modelName)) << "\n";
        if (!u.error.empty()) std::cerr << "mzatool: " << u.error << "\n";
        return 1;
    }
    for (const auto& line : memoryUsageLabels(u)) std::cout << line << "\n";
    std::cout << "commands " << u.commands << " bytes\n"
              << "macros " << u.macros << " bytes\n"
              << "system data " << u.systemData << " bytes\n"
              << "free " << u.free << " bytes\n";
    return 0;
}

int runDigest(Args& a) {
    a.finish(2, 2);
    const Design d = readDesign(a.pos(0), a.pos(1));
    std::cout << digestHex(ComputeImageDigest(d.device)) << "\n";
    return 0;
}

int runUnpack(Args& a) {
    const auto out = a.option("-o");
    const auto type = a.option("--type");
    a.finish(1, 1);
    std::optional<int> expected;
    if (type) {
        if (*type == "MZA1" || *type == "19") expected = kv::model::kDeviceTypeMZA1;
        else if (*type == "K2210" || *type == "20") expected = kv::model::kDeviceTypeK2210;
        else throw UsageError("--type is MZA1 or K2210");
    }
    ProgressBar bar("Unpacking");
    bar.update(0);
    kv::Progress progress(drawOn(bar));
    const fs::path dir = a.pos(0);
    const kv::Bytes general = readFile(dir / kGeneralDataFileName, true);
    std::array<kv::Bytes, kBankCount> banks;
    std::array<kv::ByteSpan, kBankCount> spans;
    for (int b = 0; b < kBankCount; ++b) {
        banks[std::size_t(b)] = readFile(dir / bankFileName(b), false);
        spans[std::size_t(b)] = banks[std::size_t(b)];
        progress.setPercent(40 * (b + 1) / kBankCount);
    }
    // The stream inside names the device type; the type given here only
    // fills in for a stream that does not, and is checked against it.
    const ReceivedDesign r = readTransferSet(general, spans, expected.value_or(kv::model::kDeviceTypeMZA1));
    progress.setPercent(90);
    if (expected && r.device.deviceType != *expected)
        throw kv::mzatool::toolError(kv::mzatool::kMsgDesignOfOtherType,
                                     {dir.string(), r.device.deviceType, *type, *expected});
    if (out) {
        writeFile(*out, kv::model::writeDeviceStream(r.device));
        progress.setPercent(100);
        bar.done();
        return 0;
    }
    progress.setPercent(100);
    bar.done();
    std::size_t macros = 0;
    for (const auto& g : r.device.groups)
        for (const auto& s : g.slots) macros += s.macro ? 1 : 0;
    std::cout << "design: " << shown(r.designName) << "\n"
              << "device type: " << r.device.deviceType << "\n"
              << "model: " << shown(r.device.modelName) << "\n"
              << "macros: " << macros << "\n";
    return 0;
}

CommandRegistration regBuild{{"build", "SYS.mza SLOT -o DIR",
                              "writes the general data block and the six banks a send puts into the device", runBuild}};
CommandRegistration regUsage{{"usage", "SYS.mza SLOT [--json]", "prints the memory use of a device's image", runUsage}};
CommandRegistration regDigest{{"digest", "SYS.mza SLOT", "prints the image digest of a device", runDigest}};
CommandRegistration regUnpack{{"unpack", "DIR [-o STREAM] [--type MZA1|K2210]",
                               "reads a design back from the files of build", runUnpack}};

}  // namespace
