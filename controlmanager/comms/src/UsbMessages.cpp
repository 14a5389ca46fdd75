#include "comms/Messages.h"

namespace kv::comms {
namespace {

// Numbers 60850-60889.
constexpr MessageText kTexts[] = {
    {60850, MessageKind::Information,
     "Please connect the USB cable between the computer and the %s and communications will begin automatically."},
};

}  // namespace

std::span<const MessageText> usbMessageTexts() { return kTexts; }

}  // namespace kv::comms
