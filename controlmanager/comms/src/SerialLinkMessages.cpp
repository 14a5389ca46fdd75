/*
 * Holds the three identification texts the serial link raises, whose %s slots take the program,
 * maker and model names. serialLinkMessageTexts hands them to the combined comms table.
 */
#include "comms/Messages.h"
#include "comms/SerialLink.h"

namespace kv::comms {
namespace {

// Numbers 60810-60849.
constexpr MessageText kTexts[] = {
    {kMsgUnknownDeviceType, MessageKind::Warning, "Unable to determine device type."},
    {kMsgCannotCommunicateWith, MessageKind::Warning, "This version of %s is not able to communicate with the %s %s."},
    {kMsgDeviceFoundOn, MessageKind::Information, "%s %s found on COM%1d"},
};

}  // namespace

std::span<const MessageText> serialLinkMessageTexts() { return kTexts; }

}  // namespace kv::comms
