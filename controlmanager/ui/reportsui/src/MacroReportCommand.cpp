/*
 * Writes the macro report page and hands its file URL to the given opener, or to the desktop's
 * default handler when no opener is set.
 */
#include "designer/reportsui/MacroReportCommand.h"

#include "reports/MacroReport.h"
#include "reports/ReportMessages.h"

#include <QDesktopServices>
#include <QString>

namespace kv::designer::reportsui {

std::string openMacroReport(const model::EditList& list, const std::string& buttonName, const UrlOpener& open) {
    const std::string path =
        reports::writeMacroReport(list, buttonName, reports::reportIconFolder(), reports::userTempFolder());
    // An empty path means nothing was written, so no browser is asked.
    if (path.empty()) return path;
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
    // An empty std::function tests false, so the default argument `{}` falls back to
    // QDesktopServices.
    const bool opened = open ? open(url) : QDesktopServices::openUrl(url);
    if (!opened) throw MessageError(reports::reportMessages(), Message(reports::kMsgNoWebBrowser, {}, path));
    return path;
}

}  // namespace kv::designer::reportsui
