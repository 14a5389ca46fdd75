/*
 * Gathers the comms message texts and maps serial link failure codes onto them. The link's numeric
 * codes become message ids through linkErrorMessage. Four separate text tables are merged into one
 * StringTable that every comms error is formatted against.
 */
#include "comms/Messages.h"

namespace kv::comms {
namespace {

// Ids, kinds and English texts of the general comms messages. The serial and USB errors point at
// these entries.
constexpr MessageText kTexts[] = {
    {kMsgCannotOpenPort, MessageKind::Error, "Unable to open COM port."},
    {kMsgTimedOutBegin, MessageKind::Error, "Timed out waiting to begin communications."},
    {kMsgTimedOut, MessageKind::Error, "Timed out during communications."},
    {kMsgRetriesExceeded, MessageKind::Error, "Maximum retry count exceeded."},
    {kMsgBadEcho, MessageKind::Error, "Invalid data echo recevied."},
    {kMsgBadHeader, MessageKind::Error, "Invalid header received."},
    {kMsgOutOfSequence, MessageKind::Error, "Packet recevied out of sequence."},
    {kMsgBadAcknowledgement, MessageKind::Error, "Invalid acknowledgement received."},
    {kMsgCannotSetBaud, MessageKind::Error, "Unable to set baud rate."},
    {kMsgUnknownError, MessageKind::Error, "Unknown communications error."},
    {kMsgNoDevice, MessageKind::Error, "No compatible devices found."},
    {kMsgCommsFailed, MessageKind::Error, "An error occured during communications."},
    {kMsgConnectDevice, MessageKind::Question,
     "Please connect the device to the computer, prepare it to communicate, and click OK to continue, or click "
     "Cancel to abort communications."},
};

}  // namespace

// Codes 1 to 9 map by offset, so code 3 gives kMsgCannotOpenPort + 2. This only works while the
// nine ids from kMsgCannotOpenPort onward stay consecutive, in the order the link codes use. Zero,
// negative and unlisted codes all become kMsgUnknownError.
int linkErrorMessage(int code) {
    if (code >= 1 && code <= 9) return kMsgCannotOpenPort + code - 1;
    if (code == 10) return kMsgNoDevice;
    if (code == 11) return kMsgCommsFailed;
    return kMsgUnknownError;
}

std::span<const MessageText> commsMessageTexts() { return kTexts; }

// Built once, on the first call, as a function-local static, and shared afterwards. It merges the
// general, serial link, USB and transfer tables, so any comms message id resolves through this one
// table.
const StringTable& commsMessages() {
    static const StringTable table(
        {commsMessageTexts(), serialLinkMessageTexts(), usbMessageTexts(), transferMessageTexts()});
    return table;
}

}  // namespace kv::comms
