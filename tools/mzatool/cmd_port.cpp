// mzatool port: the serial ports and a serial family device on one of them.
//
//   port probe
//   port identify [--port N]
//   port receive CMD [--port N] [--speed low|medium|high] -o FILE
//   port send CMD PARAM FILE [--port N] [--speed low|medium|high]
//
// Ports are COM1-COM4, mapped to device paths by the "Comm"/"COMn Device"
// settings; without --port the port is "Last Port". --speed replaces the
// "High Speed" setting for the run. A failed exchange prints the link's
// message (26000-26011) with what went wrong.
#include "Messages.h"
#include "TerminalProgress.h"
#include "comms/SerialLink.h"
#include "desktop/CommPorts.h"
#include "desktop/Settings.h"
#include "desktop/SettingsStore.h"
#include "tools/Args.h"
#include "tools/Command.h"
#include "tools/Progress.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>

namespace {

using namespace kv::tools;
using kv::comms::SerialLink;

constexpr const char* kProgramName = "mzatool";

// The store comes before the settings because members are built in declaration order and the
// settings are constructed from the store.
struct Session {
    kv::desktop::SettingsStore store;
    kv::desktop::Settings settings{store, std::string(kv::desktop::kDesignerProgramKey)};
};

// No --port gives nullopt, so each command picks its own default: identify falls back to
// lastComPort and open is handed the empty value. A number outside kFirstComPort to kLastComPort
// is refused by parseNumber.
std::optional<int> portOption(Args& a) {
    const auto text = a.option("--port");
    if (!text) return std::nullopt;
    return int(parseNumber(*text, "--port", kv::desktop::kFirstComPort, kv::desktop::kLastComPort));
}

// An absent --speed yields nullopt, which setSpeedOverride receives unchanged. Any word other than
// the three names is a usage error.
std::optional<std::uint32_t> speedOption(Args& a) {
    const auto text = a.option("--speed");
    if (!text) return std::nullopt;
    if (*text == "low") return kv::comms::kSpeedLow;
    if (*text == "high") return kv::comms::kSpeedHigh;
    if (*text == "medium") return kv::comms::kSpeedMedium;
    throw UsageError("--speed is low, medium or high");
}

// CMD is bounded to 0-63 before the narrowing cast, so the uint8_t never wraps.
std::uint8_t commandNumber(const std::string& text) { return std::uint8_t(parseNumber(text, "CMD", 0, 63)); }

int runProbe(Args& a) {
    a.finish(0, 0);
    Session s;
    // Bit n-1 of the mask stands for COMn: a mask of 0x5 marks COM1 and COM3 present and COM2 and
    // COM4 absent. Every port in the range is listed either way.
    const unsigned mask = kv::comms::probeCommPorts(s.settings);
    for (int n = kv::desktop::kFirstComPort; n <= kv::desktop::kLastComPort; ++n)
        std::cout << kv::desktop::comPortName(n) << " " << kv::desktop::comPortDevicePath(s.settings, n) << " "
                  << (mask & (1u << (n - 1)) ? "present" : "absent") << "\n";
    std::printf("mask 0x%X\n", mask);
    return 0;
}

int runIdentify(Args& a) {
    const auto port = portOption(a);
    a.finish(0, 0);
    Session s;
    kv::mzatool::TerminalProgress progress(kv::mzatool::TerminalProgress::retriesWanted());
    const auto r = kv::comms::testCommPort(s.settings, port ? *port : kv::desktop::lastComPort(s.settings),
                                           kProgramName, progress);
    progress.done();
    std::cout << r.text << "\n";
    char line[64];
    // A firmware loader reports its type as four hex digits, any other device as a decimal number.
    if (r.identity.loader)
        std::snprintf(line, sizeof line, "type 0x%04X (firmware loader)\n", unsigned(r.identity.type));
    else
        std::snprintf(line, sizeof line, "type %u\n", unsigned(r.identity.type));
    std::cout << line;
    // The minor byte prints as two separate digits, high nibble then low: major 2 with minor 0x15
    // prints "firmware 2.15".
    std::printf("firmware %d.%d%d\n", r.identity.firmwareMajor, r.identity.firmwareMinor >> 4,
                r.identity.firmwareMinor & 0x0F);
    // Version and device value are printed only for a device that is not a loader.
    if (!r.identity.loader) {
        std::printf("firmware version %u\n", unsigned(r.identity.firmwareVersion));
        std::printf("device value 0x%08X\n", unsigned(r.identity.deviceValue));
    }
    return 0;
}

int runReceive(Args& a) {
    const auto port = portOption(a);
    const auto speed = speedOption(a);
    const auto out = a.option("-o");
    a.finish(1, 1);
    // A missing -o is refused before the settings are read or a port is opened, so the device is
    // never contacted.
    if (!out) throw UsageError("-o FILE is needed");
    const std::uint8_t command = commandNumber(a.pos(0));
    Session s;
    auto link = SerialLink::open(s.settings, port);
    link->setSpeedOverride(speed);
    kv::mzatool::TerminalProgress progress(kv::mzatool::TerminalProgress::retriesWanted());
    // The output file is opened only after the whole block has arrived, so a failed exchange
    // leaves any existing FILE untouched.
    const kv::Bytes data = link->receiveBlock(command, progress);
    progress.done();
    std::ofstream file(*out, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    // A failed open leaves the stream failed too, so this one check reports both an unopenable
    // file and a failed write.
    if (!file.flush()) throw kv::mzatool::toolError(kv::mzatool::kMsgCannotWrite, {*out});
    std::cout << "received " << data.size() << " bytes\n";
    return 0;
}

int runSend(Args& a) {
    const auto port = portOption(a);
    const auto speed = speedOption(a);
    a.finish(3, 3);
    const std::uint8_t command = commandNumber(a.pos(0));
    // PARAM is bounded to 0-0xFFFF before narrowing to 16 bits.
    const auto parameter = std::uint16_t(parseNumber(a.pos(1), "PARAM", 0, 0xFFFF));
    std::ifstream file(a.pos(2), std::ios::binary);
    if (!file) throw kv::mzatool::toolError(kv::mzatool::kMsgCannotRead, {a.pos(2)});
    // The whole file is read before any port is opened, so a read or size failure never reaches
    // the device.
    const kv::Bytes data((std::istreambuf_iterator<char>(file)), {});
    // The size limit matches the largest value a 16-bit length can hold. A file of 65536 bytes or
    // more is refused.
    if (data.size() > 0xFFFF) throw UsageError("FILE holds more than 65535 bytes");
    Session s;
    auto link = SerialLink::open(s.settings, port);
    link->setSpeedOverride(speed);
    kv::mzatool::TerminalProgress progress(kv::mzatool::TerminalProgress::retriesWanted());
    link->sendBlock(command, data, parameter, progress);
    progress.done();
    std::cout << "sent " << data.size() << " bytes\n";
    return 0;
}

CommandRegistration probe{{"port probe", "", "lists COM1-COM4 with their device paths and whether they exist",
                           runProbe}};
CommandRegistration identify{{"port identify", "[--port N]", "identifies the serial device on a port", runIdentify}};
CommandRegistration receive{{"port receive", "CMD [--port N] [--speed low|medium|high] -o FILE",
                             "runs a command whose data the device sends, into FILE", runReceive}};
CommandRegistration send{{"port send", "CMD PARAM FILE [--port N] [--speed low|medium|high]",
                          "sends FILE to the device with a command and its parameter", runSend}};

}  // namespace
