/*
 * Holds the texts the USB transfers show: firmware warnings and errors, the missing-titles notice
 * and the unreadable-program error. transferMessageTexts hands them to the combined comms table.
 */
#include "comms/Messages.h"

namespace kv::comms {
namespace {

// The placeholders are filled from Message arguments. UpdateFirmware passes "device" as the %s of
// the erase and unplug texts. The firmware-for-other-unit text takes the file's model name first,
// then the connected unit's.
constexpr MessageText kTexts[] = {
    {kMsgFirmwareWillErase, MessageKind::Question,
     "Updating the firmware WILL ERASE THE PROGRAM in the %s.  Please make sure it is saved on the computer "
     "first.\n\n If you do not have the program saved, click Cancel and use the \"Receive File From Device\" "
     "command to save it.\n\nWhen the update process is complete, use the \"Send File To Device\" to restore your "
     "program."},
    {kMsgNoTitleInformation, MessageKind::Warning,
     "The data received from the device does not contain IR title information, so all IR code titles will be set "
     "to (unknown).  This does NOT affect the codes themselves.  If you still have a copy of this file on disk, "
     "you may wish to use that version instead.\n"},
    {kMsgCannotReadFirmware, MessageKind::Error, "Unable to read firmware image."},
    {kMsgFirmwareNeedsNewerProgram, MessageKind::Error,
     "This firmware requires the use of %s version %d.%02d or later.\nPlease download the latest version from the "
     "Korvane web site, www.korvane.com."},
    {kMsgFirmwareUnknownProduct, MessageKind::Error, "The firmware in this file is for an unknown product."},
    {kMsgUnplugForFirmware, MessageKind::Information,
     "Please unplug the USB cable from the %s and wait for the firmware update to complete before reconnecting."},
    {kMsgFirmwareForOtherUnit, MessageKind::Error,
     "The firmware in this file is for the %s, but the unit connected is the %s."},
    {kMsgBadGeneralData, MessageKind::Error, "The device did not send a program this program can read."},
};

}  // namespace

// Merged into commsMessages alongside the other tables.
std::span<const MessageText> transferMessageTexts() { return kTexts; }

}  // namespace kv::comms
