// Rebuilding a design from the memory of a controller.
//
// A design received from a controller normally comes back whole from the
// receive-back archive (compiler/ReceiveArchive.h). When the archive was
// dropped at send time or fails a check, the design is rebuilt from what the
// controller runs instead:
//
//   - the button tables of bank 0 give, for frames 0-2, the macro of every
//     button of the "Press", "Press and Hold" and "Double Press" groups and,
//     for frames 3-8, the extra commands of zones 1-6;
//   - a key whose seven pages run the same macro in all three button frames
//     comes back as a global key (its bit in the flag set; the macro on the
//     first page only);
//   - every compiled macro is read back into macro steps by the patterns the
//     macro compiler emits (compiler/MacroCompiler.h). An instruction that
//     belongs to no pattern is what a Direct Command Entry step compiles to,
//     and comes back as one;
//   - every IR code or RS-232 string a macro refers to becomes a library step
//     whose code object holds the code as the device form keeps it; names are
//     not kept in the device, so all four read "(unknown)", and neither is
//     the output port (port 1 is given to IR codes, port 5 to RS-232 strings);
//   - the settings of the general data block (compiler/Transfer.h, offsets 0
//     to 244) go back into the device's fields; everything the block does not
//     carry (zone names, button texts, the two unused source names) keeps the
//     default of a new device.
//
// The rebuilt design compiles back to the same runnable image: the same
// bytes in the used part of every bank (without the archive) and in bytes 0
// to 244 of the general data block. Every macro read back is compiled again
// and compared with its block before it is accepted.
//
// Bank codes. Banks 3 to 5 carry bank code 0, as bank 0 does, so an address
// with code 0 may point into any of banks 0, 3, 4 and 5, and two different
// items at the same offset of two such banks are named by the same bytes.
// The builder's placement is therefore replayed. Items are placed first-fit
// in table order: every IR code in the order the macros first use them, then
// every macro in the order the button tables first name them. The codes of a
// bank come before its macros, so the codes' part of each bank is the run of
// codes from its start that some macro refers to. The macros are replayed
// from there, record by record, then the codes, macro by macro: a reference
// names a new item in bank b when bank b's used length is exactly its
// offset at that turn and b is the first bank with room for the item's
// length there, and otherwise the item already placed with that reference.
// Designs whose slots were stored in another order than a new device's were
// not laid out in that order; for them the lowest bank holding a valid item
// at the address is taken, and the result says the placement could not be
// replayed.
//
// Checks. Every length, count, address and instruction read from the banks is
// checked before it is used; a damaged block or bank throws a MessageError
// (60150-60154) that says what is wrong and where. An empty bank 0 throws
// 21113 "All pages are empty.". Branches are never followed, only matched
// against the patterns, so no input can make the reading loop.
//
// Threads: the function keeps no state of its own; it may be called from any
// thread at once, each call on its own data.
#pragma once

#include "base/Bytes.h"
#include "model/DeviceData.h"

#include <array>
#include <cstddef>

namespace kv::compiler {

inline constexpr const char* kUnknownTitle = "(unknown)";

struct RebuiltDesign {
    model::DeviceData device;
    std::size_t macros = 0;        // distinct compiled macros read
    std::size_t irCodes = 0;       // distinct IR codes and RS-232 strings read
    // Macros that matched no step pattern as a whole and came back as one
    // Direct Command Entry step per instruction.
    std::size_t macrosAsCommandBytes = 0;
    // True when the builder's first-fit placement was replayed over every
    // item, so that sending the rebuilt design gives the same banks.
    bool placementReplayed = true;
};

// Rebuilds the design of a device of `deviceType` from the general data
// block and banks 0-5 as received (each bank at least its used length).
RebuiltDesign rebuildFromBanks(ByteSpan generalData, const std::array<ByteSpan, 6>& banks, int deviceType);

}  // namespace kv::compiler
