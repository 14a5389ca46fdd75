// mzatool compile: one macro of a device as the controller gets it.
//
//   compile SYS.mza SLOT GROUP BUTTON [--listing text|html]
//
// GROUP is press, hold, double or extra; BUTTON is the button slot 1-532,
// or ZONE:NUMBER (zone 1-6, number 0-199) for extra. The macro compiled is
// the one the device image runs at that place (for a global key, the macro of
// the same key on the first page). Without --listing the block is printed as
// its count byte on the first line and one instruction per line as seven hex
// bytes; IR codes are numbered from 0 over the codes of this macro alone, as
// the image's code table would number them in a design of this one macro.
#include "compiler/DeviceImage.h"
#include "compiler/Listing.h"
#include "compiler/MacroCompiler.h"
#include "model/SystemFile.h"
#include "tools/Args.h"
#include "tools/Command.h"

#include <cstdio>
#include <iostream>

namespace {

using namespace kv::tools;
using namespace kv::compiler;

struct Place {
    std::uint32_t frame;
    std::uint32_t record;
};

Place parsePlace(const std::string& group, const std::string& button) {
    if (group == "extra") {
        const auto colon = button.find(':');
        if (colon == std::string::npos) throw UsageError("an extra command is ZONE:NUMBER, e.g. 2:15");
        const auto zone = parseNumber(button.substr(0, colon), "zone", 1, kv::model::kZoneCount);
        const auto number =
            parseNumber(button.substr(colon + 1), "extra command number", 0, kv::model::kExtraCommandsPerZone - 1);
        return {std::uint32_t(zone + 2), std::uint32_t(number)};
    }
    const int frame = group == "press" ? 0 : group == "hold" ? 1 : group == "double" ? 2 : -1;
    if (frame < 0) throw UsageError("GROUP is press, hold, double or extra");
    const auto slot = parseNumber(button, "button slot", 1, kv::model::kButtonSlotCount);
    return {std::uint32_t(frame), std::uint32_t(slot - 1)};
}

std::string hexLine(const std::uint8_t* p, std::size_t n) {
    std::string s;
    char buf[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", p[i]);
        s += buf;
    }
    return s;
}

int runCompile(Args& a) {
    const auto listing = a.option("--listing");
    a.finish(4, 4);
    if (listing && *listing != "text" && *listing != "html") throw UsageError("--listing is text or html");
    const int slot = int(parseNumber(a.pos(1), "device slot", 0, 65535));
    const Place place = parsePlace(a.pos(2), a.pos(3));

    const kv::model::DeviceData device = kv::model::readSystemDevice(a.pos(0), slot);
    const kv::model::Macro* macro = nullptr;
    bool found = false;
    for (const ImageSlot& s : imageSlots(device)) {
        if (s.frame == place.frame && s.record == place.record) {
            macro = s.macro;
            found = true;
            break;
        }
    }
    if (!found) throw kv::MessageError(0, "the device has no slot " + a.pos(3) + " in group " + a.pos(2));
    if (!macro) throw kv::MessageError(0, "slot " + a.pos(3) + " of group " + a.pos(2) + " has no macro");

    IrCodeTable codes;
    const kv::Bytes block = CompileMacro(*macro, codes);
    if (listing) {
        const ListingFormat format = *listing == "html" ? ListingFormat::Html : ListingFormat::Text;
        std::cout << (format == ListingFormat::Html ? listingDocument({block}, format) : blockListing(block, format));
        return 0;
    }
    std::cout << hexLine(block.data(), 1) << "\n";
    for (std::size_t i = 1; i + kInstructionSize <= block.size(); i += kInstructionSize)
        std::cout << hexLine(&block[i], kInstructionSize) << "\n";
    return 0;
}

CommandRegistration reg{{"compile", "SYS.mza SLOT GROUP BUTTON [--listing text|html]",
                         "prints the compiled block of one macro, or its listing", runCompile}};

}  // namespace
