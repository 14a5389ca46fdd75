// Message texts of the device links, by their string-table numbers
// (base/Message.h; 60800-60999 are this module's own: 60800-60809 common,
// 60810-60849 the serial link, 60850-60889 the USB transport).
//
// Threads: the tables are constant and may be read from any thread.
#pragma once

#include "base/MessageError.h"

#include <span>

namespace kv::comms {

// The "Communications Error" dialog: one text per link error code.
enum CommsMessage : int {
    kMsgCannotOpenPort = 26000,
    kMsgTimedOutBegin = 26001,
    kMsgTimedOut = 26002,
    kMsgRetriesExceeded = 26003,
    kMsgBadEcho = 26004,
    kMsgBadHeader = 26005,
    kMsgOutOfSequence = 26006,
    kMsgBadAcknowledgement = 26007,
    kMsgCannotSetBaud = 26008,
    kMsgUnknownError = 26009,
    kMsgNoDevice = 26010,
    kMsgCommsFailed = 26011,
    kMsgConnectDevice = 26502,
};

// The transfer workflows and firmware files.
enum TransferMessage : int {
    kMsgFirmwareWillErase = 21122,         // the word "device"
    kMsgNoTitleInformation = 21124,
    kMsgCannotReadFirmware = 21125,
    kMsgFirmwareNeedsNewerProgram = 21127,  // program name, major, minor
    kMsgFirmwareUnknownProduct = 21130,
    kMsgUnplugForFirmware = 21131,          // the word "device"
    kMsgFirmwareForOtherUnit = 60800,       // the file's model, the unit's model
    kMsgBadGeneralData = 60801,             // cause: what is wrong
};

// The message of link error `code` (1-11; any other code: 26009).
int linkErrorMessage(int code);

// Texts of the whole module: common, serial link, USB transport, transfers.
std::span<const MessageText> commsMessageTexts();
std::span<const MessageText> serialLinkMessageTexts();  // SerialLinkMessages.cpp
std::span<const MessageText> usbMessageTexts();         // UsbMessages.cpp
std::span<const MessageText> transferMessageTexts();    // TransferMessages.cpp
const StringTable& commsMessages();

}  // namespace kv::comms
