// mzatool: transfers with the controller and the keypad over USB, which
// devices of a system need sending, and firmware files.
//
//   send SYS.mza SLOT [--wait SECONDS] [--yes|--no]
//                               sends the device's program to the unit of its
//                               type and records the send in the system file
//   receive SYS.mza [--name NAME] [--yes|--no]
//                               reads the program of the unit present and adds
//                               it to the system (named NAME, else the design's
//                               name, else "Recevied File"); prints its slot
//   receive -o FILE.stream      the same program written as a device stream
//   status SYS.mza [--json]     every device with "Up To Date" or "Needs Updating"
//   firmware version [--product mza1|k2210]
//                               the unit's identification; without --product
//                               the unit present, the controller first
//   firmware update FILE.kfw [--yes|--no] [--wait SECONDS]
//                               loads new firmware into the unit present; it
//                               erases the unit's program, so it goes on only
//                               with --yes or an OK typed on the terminal
//   firmware pack -o FILE.kfw --product 19|20 --min-version M.mm BANKFILE...
//                               a firmware file of up to three banks; a bank
//                               file named "-" leaves that bank out
//
// The units are the simulator's when "Comm"/"HID Simulator" or
// KORVANE_HID_SOCKET names its socket, else the real ones. Without --wait a
// missing unit fails at once; with it the cable prompt's text is printed and
// the unit is waited for up to SECONDS. On a terminal every step of a
// transfer shows its operation text with a progress bar on standard error;
// notices (the archive did not fit, a design rebuilt, unplug after a
// firmware update) are printed there with their numbers, and results are
// plain lines on standard output.
#include "Messages.h"
#include "TerminalProgress.h"
#include "SystemOptions.h"
#include "base/Cp1252.h"
#include "base/Progress.h"
#include "comms/DownloadStatus.h"
#include "comms/FirmwareFile.h"
#include "comms/LinkProgress.h"
#include "comms/Messages.h"
#include "comms/Transfers.h"
#include "comms/UsbConnectWait.h"
#include "comms/UsbHidManager.h"
#include "comms/UsbUnitPort.h"
#include "desktop/CommPorts.h"
#include "desktop/SettingsStore.h"
#include "model/DeviceStream.h"
#include "model/SystemDocument.h"
#include "model/SystemMessages.h"
#include "platform/HidBackend.h"
#include "tools/Args.h"
#include "tools/Command.h"
#include "tools/Json.h"
#include "tools/Progress.h"
#include "tools/Version.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <unistd.h>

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

// The name this program gives itself where a firmware file states the
// program it needs.
constexpr const char* kProgramName = "MZAMan";

std::string oneLine(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::string messageText(const kv::Message& m) {
    return displayText(kv::mzatool::programMessages().text(m));
}

void printNotice(const kv::Message& m) { std::cerr << "mzatool: [" << m.id << "] " << oneLine(messageText(m)) << "\n"; }

std::unique_ptr<kv::platform::HidBackend> hidBackend() {
    kv::desktop::SettingsStore store;
    const kv::desktop::Settings settings(store, std::string(kv::desktop::kDesignerProgramKey));
    return kv::platform::makeHidBackend(kv::desktop::hidSimulatorSocket(settings));
}

// No unit with `productId` present: the transport's error 1 as the
// "Communications Error" the user is shown.
kv::MessageError noUnit(std::uint16_t productId) {
    return kv::comms::communicationsError(kv::comms::CUSBHIDManager::Error(1, {}, kv::comms::kUsbVendorId, productId));
}

// An OK/Cancel question: a flag answers it; without one it is asked on a
// terminal, and refused when standard input is none, so a script never
// erases a unit by accident.
bool askOkCancel(std::optional<bool> given, const kv::Message& question) {
    if (given) return *given;
    if (!::isatty(STDIN_FILENO)) return false;
    std::cerr << messageText(question) << "\n[OK/Cancel] " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) return false;
    for (char& c : answer) c = char(std::tolower(static_cast<unsigned char>(c)));
    return answer == "ok" || answer == "o" || answer == "y" || answer == "yes";
}

std::optional<bool> yesNo(Args& a) {
    const bool yes = a.flag("--yes");
    const bool no = a.flag("--no");
    if (yes && no) throw UsageError("--yes and --no exclude each other");
    if (yes) return true;
    if (no) return false;
    return std::nullopt;
}

std::optional<std::chrono::seconds> waitOption(Args& a) {
    const auto text = a.option("--wait");
    if (!text) return std::nullopt;
    return std::chrono::seconds(parseNumber(*text, "--wait", 0, 24 * 3600));
}

// The cable prompt: without `limit` a missing unit fails at once; with it
// the prompt's text is printed once and the unit waited for until `limit`
// has passed, which then fails as a missing unit does.
bool waitForUnit(kv::platform::HidBackend& hid, const std::vector<std::uint16_t>& productIds,
                 const std::string& modelName, std::optional<std::chrono::seconds> limit) {
    using kv::comms::kUsbVendorId;
    if (!limit) throw noUnit(productIds.front());
    std::cerr << oneLine(messageText(kv::Message(kv::comms::kMsgUsbConnectCable, {modelName}))) << "\n";
    kv::comms::UsbConnectWait waiting(hid, std::chrono::milliseconds(100));
    // Cancels the wait when the time is up; stopped at once when the wait
    // ends first.
    struct Timer {
        std::mutex mutex;
        std::condition_variable stop;
        bool stopped = false;
        std::thread thread;
        ~Timer() {
            {
                std::lock_guard lock(mutex);
                stopped = true;
            }
            stop.notify_all();
            if (thread.joinable()) thread.join();
        }
    } timer;
    timer.thread = std::thread([&] {
        std::unique_lock lock(timer.mutex);
        if (!timer.stop.wait_for(lock, *limit, [&] { return timer.stopped; })) waiting.cancel();
    });
    std::optional<kv::comms::UsbDeviceId> other;
    if (productIds.size() > 1) other = kv::comms::UsbDeviceId{kUsbVendorId, productIds[1]};
    const auto unit = waiting.wait({kUsbVendorId, productIds.front()}, other);
    if (!unit) throw noUnit(productIds.front());
    return true;
}

// The answers a transfer gets from the command line.
kv::comms::TransferPrompts prompts(kv::platform::HidBackend& hid, std::optional<std::chrono::seconds> wait,
                                   std::optional<bool> answer) {
    kv::comms::TransferPrompts p;
    p.waitForUnit = [&hid, wait](const std::vector<std::uint16_t>& ids, const std::string& modelName) {
        return waitForUnit(hid, ids, modelName, wait);
    };
    p.confirm = [answer](const kv::Message& question) { return askOkCancel(answer, question); };
    p.notify = printNotice;
    return p;
}

// The device type of the unit present, asking for one once on a terminal.
int presentType(kv::comms::UnitPort& port, const kv::comms::TransferPrompts& p) {
    const auto type = kv::comms::presentDeviceType(port, p);
    if (!type)
        throw kv::MessageError(kv::comms::commsMessages(), kv::Message(kv::comms::kMsgConnectDevice));
    return *type;
}

int runSend(Args& a) {
    const auto wait = waitOption(a);
    const auto confirm = conversionAnswer(a);
    a.finish(2, 2);
    const int slot = parseSlot(a.pos(1));
    kv::model::SystemDocument system(kv::tools::openSystem(a.pos(0), confirm));
    const std::string name = system.file().record(slot).deviceName;
    const auto hid = hidBackend();
    kv::comms::UsbUnitPort port(*hid);
    kv::mzatool::TerminalProgress progress(kv::mzatool::TerminalProgress::retriesWanted());
    const bool sent = kv::comms::SendToDevice(system, slot, port, progress, prompts(*hid, wait, std::nullopt));
    progress.done();
    if (!sent) throw kv::Cancelled();
    std::cout << "sent slot " << slot << " (" << displayText(name) << ") to the "
              << kv::model::modelName(int(system.file().record(slot).deviceType)) << "\n";
    return 0;
}

int runReceive(Args& a) {
    const auto out = a.option("-o");
    const auto name = a.option("--name");
    const auto confirm = conversionAnswer(a);
    a.finish(out ? 0 : 1, out ? 0 : 1);
    if (out && name) throw UsageError("--name names the device added to a system; -o writes a stream instead");
    std::string newName;
    if (name) {
        newName = storedName(*name, "device name");
        if (newName.empty()) throw UsageError("--name needs a name");
        if (newName.size() > kv::model::kDeviceNameInputMax)
            throw UsageError("a device name holds at most 128 characters");
    }
    // The system is opened (and converted, if need be) before the unit is
    // read, so a file that will not take the design costs no transfer.
    std::optional<kv::model::SystemFile> system;
    if (!out) system.emplace(kv::tools::openSystem(a.pos(0), confirm));

    const auto hid = hidBackend();
    kv::comms::UsbUnitPort port(*hid);
    const kv::comms::TransferPrompts p = prompts(*hid, std::nullopt, std::nullopt);
    const int type = presentType(port, p);
    kv::mzatool::TerminalProgress progress(kv::mzatool::TerminalProgress::retriesWanted());
    kv::comms::ReceivedProgram received = kv::comms::ReceiveFromDevice(type, port, progress, p);
    progress.done();

    if (out) {
        writeWhole(*out, kv::model::writeDeviceStream(received.device));
        return 0;
    }
    if (newName.empty()) newName = received.designName.empty() ? "Recevied File" : received.designName;
    const auto slot = system->addDevice(received.device, newName);
    if (!slot)
        throw kv::MessageError(kv::model::systemMessages(), kv::Message(kv::model::kMsgCannotAddDevice));
    std::cout << *slot << "\n";
    return 0;
}

int runFirmwareVersion(Args& a) {
    const auto product = a.option("--product");
    a.finish(0, 0);
    const auto hid = hidBackend();
    kv::comms::UsbUnitPort port(*hid);
    std::uint16_t productId = 0;
    if (!product) {
        productId = kv::comms::productIdOf(presentType(port, prompts(*hid, std::nullopt, std::nullopt)));
    } else if (*product == "mza1") {
        productId = kv::comms::kUsbProductMza1;
    } else if (*product == "k2210") {
        productId = kv::comms::kUsbProductK2210;
    } else {
        throw UsageError("--product is mza1 or k2210");
    }
    kv::mzatool::TerminalProgress progress(kv::mzatool::TerminalProgress::retriesWanted());
    const auto id = kv::comms::CheckFirmwareVersion(productId, port, progress, kProgramName);
    progress.done();
    if (!id)
        throw kv::MessageError(kv::comms::commsMessages(),
                               kv::Message(kv::comms::kMsgCommsFailed, {}, "the unit sent no identification block"));
    std::cout << "Manufacturer: " << displayText(id->maker) << "\nProduct: " << displayText(id->product)
              << "\nFirmware Version: " << id->version << "\n";
    return 0;
}

int runFirmwareUpdate(Args& a) {
    const auto wait = waitOption(a);
    const auto answer = yesNo(a);
    a.finish(1, 1);
    const kv::Bytes file = readInputFile(a.pos(0));
    const auto hid = hidBackend();
    kv::comms::UsbUnitPort port(*hid);
    kv::mzatool::TerminalProgress progress(kv::mzatool::TerminalProgress::retriesWanted());
    const SuiteVersion v = suiteVersion();
    const bool updated = kv::comms::UpdateFirmware(file, {v.major, v.minor}, kProgramName, port, progress,
                                                   prompts(*hid, wait, answer));
    progress.done();
    if (!updated) throw kv::Cancelled();
    return 0;
}

int runStatus(Args& a) {
    const bool json = a.flag("--json");
    a.finish(1, 1);
    kv::model::SystemDocument system(
        kv::tools::openSystem(a.pos(0), {}, kv::model::SystemFile::Access::ReadOnly));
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

const CommandRegistration kSend({"send", "SYS.mza SLOT [--wait SECONDS] [--yes|--no]",
                                 "sends a device's program to the unit of its type over USB", runSend});
const CommandRegistration kReceive({"receive", "SYS.mza [--name NAME] [--yes|--no] | -o FILE.stream",
                                    "reads the program of the unit present and adds it to the system; prints its slot",
                                    runReceive});
const CommandRegistration kFirmwareVersion({"firmware version", "[--product mza1|k2210]",
                                            "the maker, product and firmware version of a unit", runFirmwareVersion});
const CommandRegistration kFirmwareUpdate({"firmware update", "FILE.kfw [--yes|--no] [--wait SECONDS]",
                                           "loads new firmware into the unit present (erases its program)",
                                           runFirmwareUpdate});
const CommandRegistration kStatus({"status", "SYS.mza [--json]",
                                   "which devices are up to date with their last send", runStatus});
const CommandRegistration kFirmwarePack({"firmware pack", "-o FILE.kfw --product 19|20 --min-version M.mm BANKFILE...",
                                         "write a firmware file of up to three banks (\"-\" skips a bank)",
                                         runFirmwarePack});

}  // namespace
