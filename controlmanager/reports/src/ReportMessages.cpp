/*
 * Keeps the report module's message texts in one constant table. Callers can read it as a span or
 * through a StringTable that is built on first use and then shared.
 */
#include "reports/ReportMessages.h"

namespace kv::reports {
namespace {

constexpr MessageText kTexts[] = {
    {kMsgUnableToCreateReport, MessageKind::Error, "Unable to create report file."},
    {kMsgNoWebBrowser, MessageKind::Warning,
     "There is no web browser on your system associated with .htm files.  To use this feature, please install a "
     "web browser."},
};

}  // namespace

std::span<const MessageText> reportMessageTexts() { return kTexts; }

const StringTable& reportMessages() {
    // The table is built once, on the first call, and the same instance is returned to every later
    // caller.
    static const StringTable table({reportMessageTexts()});
    return table;
}

}  // namespace kv::reports
