// Message texts the capture component raises, by their string-table numbers
// (base/Message.h; 60600-60699 are this module's own).
//
// Threads: the table is constant and may be read from any thread.
#pragma once

#include "base/Message.h"

#include <span>

namespace kv::capture {

// The learning pane's status after a failed learn (the learn error number
// is its cause).
inline constexpr int kMsgLearnFailed = 18002;

// A learned-code record whose counts or fields do not fit.
inline constexpr int kMsgLearnedNegativeCount = 60600;
inline constexpr int kMsgLearnedTooLong = 60601;        // bytes
inline constexpr int kMsgLearnedPeriod = 60602;         // period
inline constexpr int kMsgLearnedTooManyDurations = 60603;
inline constexpr int kMsgLearnedRepeatOrDuty = 60604;

// A capture unit that cannot be opened (the text of CaptureOpenError).
inline constexpr int kMsgNoUsbCaptureUnit = 60670;
inline constexpr int kMsgUsbCaptureCannotOpen = 60671;   // device path (cause)
inline constexpr int kMsgCapturePortCannotOpen = 60672;  // port name, device path (cause)

// The texts of this table, and the table itself.
std::span<const MessageText> captureMessageTexts();
const StringTable& captureMessages();

}  // namespace kv::capture
