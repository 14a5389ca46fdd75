/*
 * Holds the capture component's message texts, each pairing a message id with its kind and a
 * template whose %d and %s placeholders take the arguments given with the Message.
 */
#include "capture/Messages.h"

namespace kv::capture {
namespace {

constexpr MessageText kTexts[] = {
    {kMsgLearnFailed, MessageKind::Error, "An error occured while learning."},
    {kMsgLearnedNegativeCount, MessageKind::Error, "learned code holds a negative count"},
    {kMsgLearnedTooLong, MessageKind::Error, "learned code is longer than its record (%d bytes)"},
    {kMsgLearnedPeriod, MessageKind::Error, "learned code has a carrier period of %d"},
    {kMsgLearnedTooManyDurations, MessageKind::Error, "learned code has too many durations"},
    {kMsgLearnedRepeatOrDuty, MessageKind::Error, "learned code has a repeat count or duty cycle out of range"},
    {kMsgNoUsbCaptureUnit, MessageKind::Error, "no USB capture unit is connected"},
    {kMsgUsbCaptureCannotOpen, MessageKind::Error, "the USB capture unit %s cannot be opened"},
    {kMsgCapturePortCannotOpen, MessageKind::Error, "the capture unit's port %s (%s) cannot be opened"},
};

}  // namespace

std::span<const MessageText> captureMessageTexts() { return kTexts; }

const StringTable& captureMessages() {
    // Built from the texts on the first call and shared by every later one; C++ makes the
    // initialisation of a function-local static thread-safe.
    static const StringTable table({captureMessageTexts()});
    return table;
}

}  // namespace kv::capture
