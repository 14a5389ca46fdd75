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
#include "Messages.h"
#include "SystemOptions.h"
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

// Where the image keeps the macro of a button or extra command: frames 0-2
// are the three button groups (records are slot - 1), frames 3-8 the extra
// commands of zones 1-6.
Place placeOf(const ButtonAddress& at) {
    if (at.key != kv::model::kButtonGroupKey) return {at.key + 3, at.number};
    const std::uint32_t frame = at.group == kv::model::kGroupPress ? 0 : at.group == kv::model::kGroupPressAndHold ? 1 : 2;
    return {frame, at.number - 1};
}

int runCompile(Args& a) {
    const auto listing = a.option("--listing");
    a.finish(4, 4);
    if (listing && *listing != "text" && *listing != "html") throw UsageError("--listing is text or html");
    const int slot = parseSlot(a.pos(1));
    const Place place = placeOf(parseButtonAddress(a.pos(2), a.pos(3)));

    const kv::model::DeviceData device = kv::tools::readDevice(a.pos(0), slot);
    const kv::model::Macro* macro = nullptr;
    bool found = false;
    for (const ImageSlot& s : imageSlots(device)) {
        if (s.frame == place.frame && s.record == place.record) {
            macro = s.macro;
            found = true;
            break;
        }
    }
    if (!found) throw kv::mzatool::toolError(kv::mzatool::kMsgNoSlotInGroup, {a.pos(3), a.pos(2)});
    if (!macro) throw kv::mzatool::toolError(kv::mzatool::kMsgSlotHasNoMacro, {a.pos(3), a.pos(2)});

    IrCodeTable codes;
    const kv::Bytes block = CompileMacro(*macro, codes);
    if (listing) {
        const ListingFormat format = *listing == "html" ? ListingFormat::Html : ListingFormat::Text;
        std::cout << (format == ListingFormat::Html ? listingDocument({block}, format) : blockListing(block, format));
        return 0;
    }
    std::cout << kv::hexBytes(kv::ByteSpan(block.data(), 1)) << "\n";
    for (std::size_t i = 1; i + kInstructionSize <= block.size(); i += kInstructionSize)
        std::cout << kv::hexBytes(kv::ByteSpan(&block[i], kInstructionSize)) << "\n";
    return 0;
}

CommandRegistration reg{{"compile", "SYS.mza SLOT GROUP BUTTON [--listing text|html]",
                         "prints the compiled block of one macro, or its listing", runCompile}};

}  // namespace
