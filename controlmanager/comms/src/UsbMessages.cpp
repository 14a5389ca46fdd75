/*
 * Holds the USB message texts in a table private to this file, each entry pairing a message number
 * with its kind and a printf-style format. usbMessageTexts hands out a read-only span over that
 * table.
 */
#include "comms/Messages.h"
#include "comms/UsbHidManager.h"

namespace kv::comms {
namespace {

// Numbers 60850-60889.
constexpr MessageText kTexts[] = {
    {kMsgUsbConnectCable, MessageKind::Information,
     "Please connect the USB cable between the computer and the %s and communications will begin automatically."},
    {kMsgUsbNoDevice, MessageKind::Error, "no USB device %04X:%04X is plugged in"},
    {kMsgUsbIncomplete, MessageKind::Error, "a report to or from the USB device did not go through in full"},
    {kMsgUsbNotOpen, MessageKind::Error, "the USB device is not open"},
    {kMsgUsbErrorCause, MessageKind::Error, "USB error %d: %s"},
    {kMsgUsbBadRegion, MessageKind::Error, "region %s cannot be used here; give %s"},
    {kMsgUsbFileLength, MessageKind::Error, "%s holds %s bytes; a region takes 1 to 32768"},
};

}  // namespace

// The span covers all seven entries and points at storage with static duration, so it stays valid
// for the whole run of the program.
std::span<const MessageText> usbMessageTexts() { return kTexts; }

}  // namespace kv::comms
