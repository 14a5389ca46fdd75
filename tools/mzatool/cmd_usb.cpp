// mzatool usb: the controller and the keypad over USB, region by region.
//
//   usb list                                   present units: ids, model, release, path
//   usb read REGION LENGTH -o FILE [--product ID]
//   usb write REGION FILE [--product ID]
//   usb end [--product ID]
//
// REGION, LENGTH and ID are decimal or 0x-hex; ID may also be mza1 or k2210
// (the controller is the default). Regions 0-5 are the code banks, 0x80 the
// general data block, 0x81 (read only) the identification block. The units
// are the simulator's when "Comm"/"HID Simulator" or KORVANE_HID_SOCKET names
// its socket, else the real ones.
#include "Messages.h"
#include "TerminalProgress.h"
#include "comms/Messages.h"
#include "comms/UsbHidManager.h"
#include "desktop/CommPorts.h"
#include "desktop/SettingsStore.h"
#include "platform/HidBackend.h"
#include "tools/Args.h"
#include "tools/Command.h"
#include "tools/Progress.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

namespace {

using namespace kv::tools;
using kv::comms::CUSBHIDManager;

std::unique_ptr<kv::platform::HidBackend> backend() {
    kv::desktop::SettingsStore store;
    const kv::desktop::Settings settings(store, std::string(kv::desktop::kDesignerProgramKey));
    return kv::platform::makeHidBackend(kv::desktop::hidSimulatorSocket(settings));
}

std::uint16_t parseProduct(Args& a) {
    const std::string text = a.option("--product", "mza1");
    if (text == "mza1") return kv::comms::kUsbProductMza1;
    if (text == "k2210") return kv::comms::kUsbProductK2210;
    return std::uint16_t(parseNumber(text, "--product", 0, 0xFFFF));
}

std::uint8_t parseRegion(const std::string& text, bool reading) {
    const auto r = std::uint8_t(parseNumber(text, "REGION", 0, 0xFF));
    const bool ok = r <= 5 || r == kv::comms::kUsbGeneralDataRegion || (reading && r == kv::comms::kUsbIdentityRegion);
    if (!ok)
        throw UsageError(kv::MessageError(kv::comms::commsMessages(),
                                          kv::Message(kv::comms::kMsgUsbBadRegion,
                                                      {text, reading ? "0-5, 0x80 or 0x81" : "0-5 or 0x80"})));
    return r;
}

const char* modelName(std::uint16_t productId) {
    switch (productId) {
    case kv::comms::kUsbProductMza1: return "MZA1";
    case kv::comms::kUsbProductK2210: return "K2210";
    default: return "-";
    }
}

// Runs one transfer; a transport failure becomes the "Communications Error"
// message with the transport's code and cause.
template <class Work>
void transfer(std::uint16_t productId, const std::string& label, Work&& work) {
    auto hid = backend();
    kv::mzatool::TerminalProgress progress(kv::mzatool::TerminalProgress::retriesWanted(), label);
    CUSBHIDManager usb(*hid, productId, kv::comms::kUsbVendorId, progress);
    try {
        usb.Open();
        work(usb);
    } catch (const CUSBHIDManager::Error& e) {
        throw kv::comms::communicationsError(e);
    }
    progress.done();
}

int runList(Args& a) {
    a.finish(0, 0);
    for (const auto& d : backend()->enumerate()) {
        if (d.vendorId != kv::comms::kUsbVendorId) continue;
        std::printf("%04X:%04X\t%s\t%X.%02X\t%s\n", d.vendorId, d.productId, modelName(d.productId), d.release >> 8,
                    d.release & 0xFF, d.path.c_str());
    }
    return 0;
}

int runRead(Args& a) {
    const auto out = a.option("-o");
    const std::uint16_t product = parseProduct(a);
    a.finish(2, 2);
    if (!out) throw UsageError("-o FILE is needed");
    const std::uint8_t region = parseRegion(a.pos(0), true);
    const auto length = std::uint16_t(parseNumber(a.pos(1), "LENGTH", 1, kv::comms::kUsbMaxRegionLength));
    kv::Bytes data(length);
    transfer(product, "Reading", [&](CUSBHIDManager& usb) { usb.Read(region, length, data.data()); });
    std::ofstream f(*out, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (!f.flush()) throw kv::mzatool::toolError(kv::mzatool::kMsgCannotWrite, {*out});
    return 0;
}

int runWrite(Args& a) {
    const std::uint16_t product = parseProduct(a);
    a.finish(2, 2);
    const std::uint8_t region = parseRegion(a.pos(0), false);
    const std::string& path = a.pos(1);
    std::ifstream f(path, std::ios::binary);
    if (!f) throw kv::mzatool::toolError(kv::mzatool::kMsgCannotRead, {path});
    // One byte more than a region holds is enough to refuse the file.
    kv::Bytes data;
    std::istreambuf_iterator<char> it(f), end;
    for (; it != end && data.size() <= kv::comms::kUsbMaxRegionLength; ++it) data.push_back(std::uint8_t(*it));
    if (f.bad()) throw kv::mzatool::toolError(kv::mzatool::kMsgCannotRead, {path});
    if (data.empty() || data.size() > kv::comms::kUsbMaxRegionLength)
        throw kv::MessageError(kv::comms::commsMessages(),
                               kv::Message(kv::comms::kMsgUsbFileLength,
                                           {path, data.size() > kv::comms::kUsbMaxRegionLength ? std::string("more than 32768")
                                                                                                : std::string("0")}));
    transfer(product, "Writing", [&](CUSBHIDManager& usb) {
        usb.Write(region, std::uint16_t(data.size()), data.data());
    });
    return 0;
}

int runEnd(Args& a) {
    const std::uint16_t product = parseProduct(a);
    a.finish(0, 0);
    transfer(product, "Ending", [&](CUSBHIDManager& usb) { usb.End(); });
    return 0;
}

CommandRegistration regList{{"usb list", "", "lists the present USB units of the family", runList}};
CommandRegistration regRead{{"usb read", "REGION LENGTH -o FILE [--product ID|mza1|k2210]",
                             "reads LENGTH bytes of a region of a USB unit into FILE", runRead}};
CommandRegistration regWrite{{"usb write", "REGION FILE [--product ID|mza1|k2210]",
                              "writes FILE to a region of a USB unit", runWrite}};
CommandRegistration regEnd{{"usb end", "[--product ID|mza1|k2210]", "sends the end report to a USB unit", runEnd}};

}  // namespace
