// The model's own message texts (numbers 60200-60299): failures of the
// device data, the stream format and the system file that the program's
// string table has no text for.
//
//   60200-60207  the stream format, one number for each PersistError code
//                (60200 + code)
//   60210-60229  the system file and the system document
//   60230-60239  editing a device
//   60240-60249  the clipboard block of buttons, macros and keypad pages
//   60250-60269  macro steps and the macro editor
//   60270-60299  the macro text reader
//
// `modelMessages()` is the table the model raises from: these texts with
// those of the system file, the macro editor and the device setup.
//
// Threads: the table is built once and constant; it may be read from any
// thread.
#pragma once

#include "base/MessageError.h"

#include <span>
#include <string>
#include <vector>

namespace kv::model {

enum ModelMessage : int {
    kMsgStreamError = 60200,          // + PersistError code
    kMsgSlotHoldsNoDevice = 60210,    // slot
    kMsgFileReadOnly = 60211,         // path
    kMsgSlotOutsideSystem = 60212,    // slot, slot count
    kMsgDeviceTypeNotOpened = 60213,  // slot, device type
    kMsgNewDeviceNeedsName = 60214,
    kMsgDeviceNotOpen = 60215,        // slot
    kMsgValueOutOfRange = 60230,      // what, low, high, value
    kMsgTextTooLong = 60231,          // what, maximum
    kMsgNoSuchGroup = 60232,          // group
    kMsgNoSuchSlot = 60233,           // slot description
    kMsgNoSuchAddress = 60234,        // slot description
    kMsgSlotExists = 60235,           // slot description
    kMsgSlotMovesInGroup = 60236,
    kMsgClipboardDamaged = 60240,     // (cause: what is wrong)
    kMsgNothingToCopy = 60241,        // slot description
    kMsgMacroNeedsButton = 60242,
    kMsgPasteWarning = 60243,         // asked before buttons are pasted
    kMsgFunctionHasNoCode = 60250,
    kMsgOutputPort = 60251,           // port
    kMsgLibraryStepNoCode = 60252,
    kMsgRs232Invalid = 60253,
    kMsgFunctionNotInLibrary = 60254, // function, manufacturer, type, model
    kMsgMarkerAlone = 60255,
    kMsgNotLibraryStep = 60256,
    kMsgMacroOverCapacity = 60257,    // capacity
    kMsgCannotOpenFile = 60258,       // path
};

std::span<const MessageText> modelMessageTexts();
const StringTable& modelMessages();

// A MessageError of the model's table.
MessageError modelError(int id, std::vector<MessageArg> values = {}, std::string cause = {});

}  // namespace kv::model
