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
//   kv::model::editSystemDevice(path, slot, confirm, [&](DeviceData& d) { ...; return true; });
//
// A command that only reads uses kv::model::readSystemDevice(path, slot),
// which never converts and needs no answer.
#pragma once

#include "tools/Json.h"

#include "model/SystemFile.h"
#include "tools/Args.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::tools {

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
