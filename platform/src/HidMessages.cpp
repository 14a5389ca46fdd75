/*
 * Holds the texts of the HID error messages, each with its id and kind, in a constant table that
 * hidMessageTexts hands out as a span. The %s slots take a device or socket path; the %d slots
 * take a wait in milliseconds or a byte count.
 */
#include "platform/HidBackend.h"
#include "platform/Messages.h"

namespace kv::platform {
namespace {

// Numbers 60370-60399.
constexpr MessageText kTexts[] = {
    {kMsgHidCannotEnumerate, MessageKind::Error, "cannot list the HID devices"},
    {kMsgHidCannotOpen, MessageKind::Error, "cannot open HID device %s"},
    {kMsgHidNoSuchDevice, MessageKind::Error, "HID device %s is not present"},
    {kMsgHidGone, MessageKind::Error, "HID device %s is gone (unplugged or closed)"},
    {kMsgHidNoAnswer, MessageKind::Error, "HID device %s did not answer within %d ms"},
    {kMsgHidBadAnswer, MessageKind::Error, "HID device %s gave a malformed answer"},
    {kMsgHidCannotWrite, MessageKind::Error, "cannot send a report to HID device %s"},
    {kMsgHidCannotRead, MessageKind::Error, "cannot get a report from HID device %s"},
    {kMsgHidNoSimulator, MessageKind::Error, "cannot reach the HID simulator at %s"},
    {kMsgHidReportTooLong, MessageKind::Error, "a report of %d bytes is too long"},
};

}  // namespace

// The span views a static table, so it stays valid for the whole run.
std::span<const MessageText> hidMessageTexts() { return kTexts; }

}  // namespace kv::platform
