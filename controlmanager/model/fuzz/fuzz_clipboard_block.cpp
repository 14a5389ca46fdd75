// Fuzzes the clipboard block parser, and the paste of whatever it accepts
// into a sample device. A block must parse or be refused with the damaged-
// block message; one that parses must give back its own bytes, and a paste
// must either be refused with a message or leave the device storable.
#include "model/ByteStream.h"
#include "model/ClipboardBlock.h"
#include "model/DeviceStream.h"
#include "model/ModelMessages.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kv::model;
    std::span<const std::uint8_t> bytes(data, size);
    ClipboardBlock block;
    try {
        block = ClipboardBlock::parse(bytes);
    } catch (const kv::MessageError& e) {
        if (e.id() != kMsgClipboardDamaged) std::abort();
        return 0;
    }
    // The data may hold items the writer skips (unknown tags), so compare
    // what a second round gives.
    const std::vector<std::uint8_t> once = block.bytes();
    if (ClipboardBlock::parse(once).bytes() != once) std::abort();

    static const DeviceData sample = newDevice(kDeviceTypeMZA1);
    DeviceDocument doc{DeviceData(sample)};
    PasteQuestions yes;
    yes.pasteWarning = [](const std::string&) { return PasteWarningReply{true, false}; };
    yes.pasteZoneSetup = [](const std::string&) { return PasteAnswer::Yes; };
    const int page = int(block.shownPage % kPageCount);
    try {
        paste(doc, block, {.page = page, .button = 1, .engineeringMode = true}, yes);
    } catch (const kv::MessageError&) {
        return 0;
    }
    const std::vector<std::uint8_t> stream = writeDeviceStream(doc.device());
    if (writeDeviceStream(readDeviceStream(stream)) != stream) std::abort();
    return 0;
}
