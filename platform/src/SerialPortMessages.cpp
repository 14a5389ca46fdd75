/*
 * Holds the serial-port error texts as printf-style patterns; kMsgSerialHeldBy, for example, takes
 * the port path, the program name and the process id.
 */
#include "platform/Messages.h"
#include "platform/SerialPort.h"

namespace kv::platform {
namespace {

// Numbers 60340-60369.
constexpr MessageText kTexts[] = {
    {kMsgSerialCannotOpen, MessageKind::Error, "cannot open the serial port %s"},
    {kMsgSerialHeldBy, MessageKind::Error,
     "the serial port %s is held by %s (process %d); close that program to free the port"},
    {kMsgSerialHeldUnknown, MessageKind::Error,
     "the serial port %s is held by another program; close that program to free the port"},
    {kMsgSerialNotATerminal, MessageKind::Error, "%s is not a serial port"},
    {kMsgSerialCannotSetUp, MessageKind::Error, "cannot set up the serial port %s"},
    {kMsgSerialBadSpeed, MessageKind::Error, "%d baud is not a speed of the serial ports"},
    {kMsgSerialCannotSetSpeed, MessageKind::Error, "cannot set the serial port %s to %d baud"},
    {kMsgSerialNoSuchPort, MessageKind::Error, "there is no serial port %s"},
};

}  // namespace

// platformMessages joins this list into the shared table, so these ids format through it.
std::span<const MessageText> serialPortMessageTexts() { return kTexts; }

}  // namespace kv::platform
