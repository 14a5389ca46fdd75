// Options shared by the mzatool commands that open a system file.
//
//   --yes / --no   the answer to "convert this older system file?" (message
//                  21020). Without either the question is asked on the
//                  terminal; when standard input is not a terminal the
//                  conversion is refused, so scripts never convert by
//                  accident.
//
// Usage in a command that changes a device of "SYS.mza SLOT":
//
//   #include "SystemOptions.h"
//   auto confirm = kv::tools::conversionAnswer(a);   // before a.finish()
//   kv::tools::editDevice(path, slot, confirm, [&](DeviceData& d) { ...; return true; });
//
// A command that only reads uses readDevice(path, slot), which never
// converts and needs no answer.
//
// Every system file is opened through openSystem (or readDevice, editDevice,
// createSystem), so that all commands wait out another holder of the file
// for the time the global --wait option gives (tools/BusyWait.h).
#pragma once

#include "tools/Json.h"

#include "model/SystemFile.h"
#include "tools/Args.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::tools {

// model::SystemFile::open, model::readSystemDevice, model::editSystemDevice
// and SystemFile::create, each trying the open (or the replacement) again
// while another open holds the file, until the --wait time is up. Nothing
// but the open is ever tried twice.
kv::model::SystemFile openSystem(const std::string& path, const kv::model::ConfirmConversion& confirm = {},
                                 kv::model::SystemFile::Access access = kv::model::SystemFile::Access::ReadWrite,
                                 kv::Progress& progress = kv::Progress::none());
kv::model::DeviceData readDevice(const std::string& path, int slot, kv::Progress& progress = kv::Progress::none());
void editDevice(const std::string& path, int slot, const kv::model::ConfirmConversion& confirm,
                const std::function<bool(kv::model::DeviceData&)>& edit, kv::Progress& progress = kv::Progress::none());
kv::model::SystemFile createSystem(const std::string& path);

// Consumes --yes and --no from `a` (both together: UsageError).
kv::model::ConfirmConversion conversionAnswer(Args& a);

// Parses a slot number of a system file (0 ... 65534).
int parseSlot(const std::string& text);

// A button or extra command of a device, as the macro commands name it:
// GROUP press|hold|double with BUTTON the slot number 1-532, or GROUP extra
// with BUTTON ZONE:NUMBER (zone 1-6, number 0-199).
struct ButtonAddress {
    std::string group;    // the command group's name ("Press", ...)
    std::uint32_t key;    // 254 for buttons, zone - 1 for extra commands
    std::uint32_t number; // button slot 1-532, or extra command 0-199
};
ButtonAddress parseButtonAddress(const std::string& group, const std::string& button);

// A name typed on the command line (UTF-8) as the file stores it
// (Windows-1252). A character Windows-1252 cannot hold, or a control
// character, is refused with a MessageError naming it and its place.
std::string storedName(const std::string& utf8, const std::string& what);

// The whole of a file the user names as input. A missing, unreadable or
// non-regular file is a MessageError naming the file and the reason.
std::vector<std::uint8_t> readInputFile(const std::string& path);


}  // namespace kv::tools
