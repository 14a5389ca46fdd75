// Messages of the reports: the two failures a user can meet.
//
// Threads: the table is built once and constant; it may be read from any
// thread.
#pragma once

#include "base/MessageError.h"

#include <span>

namespace kv::reports {

enum ReportMessage : int {
    kMsgUnableToCreateReport = 21263,  // "Unable to create report file."
    kMsgNoWebBrowser = 21264,          // "There is no web browser on your system associated with .htm files.  ..."
};

std::span<const MessageText> reportMessageTexts();
const StringTable& reportMessages();

}  // namespace kv::reports
