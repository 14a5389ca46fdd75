// mzatool: which devices of a system need sending, and firmware files.
//
//   status SYS.mza [--json]     every device with "Up To Date" or "Needs Updating"
//   firmware pack -o FILE.kfw --product 19|20 --min-version M.mm BANKFILE...
//                               a firmware file of up to three banks; a bank
//                               file named "-" leaves that bank out
#include "Messages.h"
#include "SystemOptions.h"
#include "base/Cp1252.h"
#include "comms/DownloadStatus.h"
#include "comms/FirmwareFile.h"
#include "model/SystemDocument.h"
#include "tools/Args.h"
#include "tools/Command.h"
#include "tools/Json.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

namespace {

using namespace kv::tools;
namespace fs = std::filesystem;

// Written beside the target and renamed over it, so a failed write never
// leaves half a file under the name.
void writeWhole(const std::string& path, kv::ByteSpan bytes) {
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            throw kv::mzatool::toolError(kv::mzatool::kMsgCannotWrite, {path},
                                         std::error_code(errno, std::generic_category()).message());
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            throw kv::mzatool::toolError(kv::mzatool::kMsgCannotWrite, {path});
        }
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (ec) {
        std::remove(temporary.c_str());
        throw kv::mzatool::toolError(kv::mzatool::kMsgCannotWrite, {path}, ec.message());
    }
}

int runStatus(Args& a) {
    const bool json = a.flag("--json");
    a.finish(1, 1);
    kv::model::SystemDocument system(
        kv::model::SystemFile::open(a.pos(0), {}, kv::model::SystemFile::Access::ReadOnly));
    const kv::comms::DownloadStatusList list(system);
    if (json) {
        std::cout << "{\"devices\": [";
        bool first = true;
        for (const auto& r : list.rows()) {
            std::cout << (first ? "\n  " : ",\n  ") << "{\"slot\": " << r.slot
                      << ", \"name\": " << jsonString(kv::cp1252::toUtf8(r.deviceName))
                      << ", \"model\": " << jsonString(kv::cp1252::toUtf8(r.modelName))
                      << ", \"status\": " << jsonString(kv::comms::statusText(r.status)) << ", \"lastDownloaded\": "
                      << (r.lastDownloaded ? std::to_string(r.lastDownloaded) : "null");
            if (!r.problem.empty()) std::cout << ", \"problem\": " << jsonString(r.problem);
            std::cout << "}";
            first = false;
        }
        std::cout << (first ? "]}\n" : "\n]}\n");
        return 0;
    }
    for (const auto& r : list.rows()) {
        std::cout << r.slot << '\t' << kv::cp1252::toUtf8(r.deviceName) << '\t' << kv::comms::statusText(r.status);
        if (!r.problem.empty()) std::cout << '\t' << r.problem;
        std::cout << '\n';
    }
    return 0;
}

int runFirmwarePack(Args& a) {
    const auto out = a.option("-o");
    const auto product = a.option("--product");
    const auto version = a.option("--min-version");
    a.finish(1, kv::comms::kFirmwareBanks);
    if (!out) throw UsageError("missing -o FILE.kfw");
    if (!product) throw UsageError("missing --product 19|20");
    if (!version) throw UsageError("missing --min-version M.mm");
    const auto type = parseNumber(*product, "--product", 19, 20);
    int major = 0, minor = 0;
    char dot = 0, extra = 0;
    if (std::sscanf(version->c_str(), "%d%c%d%c", &major, &dot, &minor, &extra) != 3 || dot != '.' || major < 0 ||
        major > 255 || minor < 0 || minor > 99 || version->size() - version->find('.') != 3)
        throw UsageError("--min-version is MAJOR.MINOR with two digits after the point, as 1.05");
    std::array<std::optional<kv::Bytes>, kv::comms::kFirmwareBanks> banks;
    for (std::size_t i = 0; i < a.posCount(); ++i) {
        if (a.pos(i) == "-") continue;
        kv::Bytes bank = readInputFile(a.pos(i));
        if (bank.empty() || bank.size() > kv::comms::kFirmwareBankLimit)
            throw UsageError(a.pos(i) + " holds " + std::to_string(bank.size()) +
                             " bytes; a firmware bank holds 1 to 32768");
        banks[i] = std::move(bank);
    }
    writeWhole(*out, kv::comms::packFirmware(std::uint8_t(type), std::uint8_t(major), std::uint8_t(minor), banks));
    return 0;
}

const CommandRegistration kStatus({"status", "SYS.mza [--json]",
                                   "which devices are up to date with their last send", runStatus});
const CommandRegistration kFirmwarePack({"firmware pack", "-o FILE.kfw --product 19|20 --min-version M.mm BANKFILE...",
                                         "write a firmware file of up to three banks (\"-\" skips a bank)",
                                         runFirmwarePack});

}  // namespace
