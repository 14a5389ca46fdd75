// The macro editor's "Report" command: writes the macro report of the
// editor's step list to a fresh .htm file in the user's temporary folder
// (reports/MacroReport.h) and has the desktop open it in the browser.
//
// An empty list does nothing. A file that cannot be made throws
// MessageError 21263; a desktop that opens no browser for it throws 21264.
// The opener is a parameter so tests (and a caller with its own way of
// opening files) need not start a browser; by default it is
// QDesktopServices::openUrl.
//
// The macro editor calls it as
//
//   kv::designer::reportsui::openMacroReport(editor.list(), slot.text);
//
// and shows a MessageError it throws as a message box.
//
// Threads: the GUI thread.
#pragma once

#include "model/MacroSteps.h"

#include <QUrl>

#include <functional>
#include <string>

namespace kv::designer::reportsui {

using UrlOpener = std::function<bool(const QUrl&)>;

// Returns the file written (empty for an empty list).
std::string openMacroReport(const model::EditList& list, const std::string& buttonName,
                            const UrlOpener& open = {});

}  // namespace kv::designer::reportsui
