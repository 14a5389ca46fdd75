// mzatool build, usage, digest and unpack: the device image of a design.
//
//   build SYS.mza SLOT -o DIR    writes what a send puts into the device:
//                                gdata.bin (287 bytes, as sent) and
//                                bank0.bin ... bank5.bin (each its used length,
//                                receive-back archive included)
//   usage SYS.mza SLOT           the memory dialog's four lines, then the byte
//                                counts; or "This file is too large to send
//                                to the MZA1." (exit 1)
//   digest SYS.mza SLOT          the image digest, 40 lower-case hex digits
//   unpack DIR [-o STREAM] [--type MZA1|K2210]
//                                reads a design back from the files of build:
//                                prints its name, device type, model and
//                                number of macros, or writes its device stream
//
// Read-only opens: an older system file is read as it stands.
#include "compiler/ReceiveArchive.h"
#include "compiler/Transfer.h"
#include "model/DeviceStream.h"
#include "model/SystemFile.h"
#include "tools/Args.h"
#include "tools/Command.h"

#include <filesystem>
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

Design readDesign(const std::string& path, const std::string& slotText) {
    const int slot = int(parseNumber(slotText, "device slot", 0, 65535));
    const auto sys = kv::model::SystemFile::open(path, {}, kv::model::SystemFile::Access::ReadOnly);
    return {sys.openDevice(slot), sys.record(slot).deviceName};
}

void writeFile(const fs::path& path, kv::ByteSpan bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

kv::Bytes readFile(const fs::path& path, bool required) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (required) throw std::runtime_error("cannot read " + path.string());
        return {};
    }
    return kv::Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string bankFile(int b) { return "bank" + std::to_string(b) + ".bin"; }

int runBuild(Args& a) {
    const auto out = a.option("-o");
    a.finish(2, 2);
    if (!out) throw UsageError("-o DIR is needed");
    const Design d = readDesign(a.pos(0), a.pos(1));
    const TransferSet set = PrepareTransfer(d.device, d.name);
    fs::create_directories(*out);
    writeFile(fs::path(*out) / "gdata.bin", set.generalData);
    std::cout << "gdata.bin " << set.generalData.size() << "\n";
    for (int b = 0; b < kBankCount; ++b) {
        writeFile(fs::path(*out) / bankFile(b), set.banks[std::size_t(b)]);
        std::cout << bankFile(b) << " " << set.banks[std::size_t(b)].size() << "\n";
    }
    if (set.notice) std::cerr << "mzatool: [" << set.notice->id() << "] " << set.notice->what() << "\n";
    return 0;
}

int runUsage(Args& a) {
    a.finish(2, 2);
    const Design d = readDesign(a.pos(0), a.pos(1));
    const MemoryUsage u = GetMemoryUsage(d.device);
    if (!u.fits) {
        std::cout << tooLargeText(d.device.modelName) << "\n";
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
    const std::string type = a.option("--type", "MZA1");
    a.finish(1, 1);
    if (type != "MZA1" && type != "K2210") throw UsageError("--type is MZA1 or K2210");
    const fs::path dir = a.pos(0);
    const kv::Bytes general = readFile(dir / "gdata.bin", true);
    std::array<kv::Bytes, kBankCount> banks;
    std::array<kv::ByteSpan, kBankCount> spans;
    for (int b = 0; b < kBankCount; ++b) {
        banks[std::size_t(b)] = readFile(dir / bankFile(b), false);
        spans[std::size_t(b)] = banks[std::size_t(b)];
    }
    const ReceivedDesign r = readTransferSet(
        general, spans, type == "MZA1" ? kv::model::kDeviceTypeMZA1 : kv::model::kDeviceTypeK2210);
    if (out) {
        writeFile(*out, kv::model::writeDeviceStream(r.device));
        return 0;
    }
    std::size_t macros = 0;
    for (const auto& g : r.device.groups)
        for (const auto& s : g.slots) macros += s.macro ? 1 : 0;
    std::cout << "design: " << r.designName << "\n"
              << "device type: " << r.device.deviceType << "\n"
              << "model: " << r.device.modelName << "\n"
              << "macros: " << macros << "\n";
    return 0;
}

CommandRegistration regBuild{{"build", "SYS.mza SLOT -o DIR",
                              "writes the general data block and the six banks a send puts into the device", runBuild}};
CommandRegistration regUsage{{"usage", "SYS.mza SLOT", "prints the memory use of a device's image", runUsage}};
CommandRegistration regDigest{{"digest", "SYS.mza SLOT", "prints the image digest of a device", runDigest}};
CommandRegistration regUnpack{{"unpack", "DIR [-o STREAM] [--type MZA1|K2210]",
                               "reads a design back from the files of build", runUnpack}};

}  // namespace
