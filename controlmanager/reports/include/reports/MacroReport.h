// The macro report: one button's macro as an HTML page for the desktop's
// browser.
//
// The page lists the steps as the macro editor lists them (model/MacroSteps.h
// editing list): one line per step except end markers, indented five blanks
// per nesting level (the deepest level of an "Else" line three blanks), with
// an icon for the step kind and its text; a library command carries its
// second text in bold. Names and step texts are stored Windows-1252: they are
// written HTML-escaped ('<', '>', '&', '"') with every non-ASCII character as
// a numeric character reference, so the page reads the same whatever
// character set the browser assumes and no stored text can add markup.
//
// Icons are files NAME.gif of an icon folder, referred to by file:// URLs.
// The folder is a parameter: the program passes reportIconFolder(), tests a
// fixed path.
//
// Threads: the functions keep no state; they may be called from any thread
// at once, each on its own data.
#pragma once

#include "model/MacroSteps.h"

#include <string>

namespace kv::reports {

// The icon file of an editing step ("ircode.gif", ...); empty for steps that
// show no icon (markers, foreign steps).
std::string macroStepIcon(const model::EditStep& step);

// The page for `list` (stored names as they are, Windows-1252) of the button
// named `buttonName` (empty: "Unknown").
std::string macroReportHtml(const model::EditList& list, const std::string& buttonName,
                            const std::string& iconFolder);

// Writes the page to a fresh file "<tmp>/mzarepXXXXXX.htm" of `tempFolder`
// and returns its path; an empty list writes nothing and returns an empty
// path. A file that cannot be made or written gives MessageError 21263 (the
// reason as its cause) and leaves no file behind. Opening it is the
// caller's business (21264 when no browser takes it).
std::string writeMacroReport(const model::EditList& list, const std::string& buttonName,
                             const std::string& iconFolder, const std::string& tempFolder);

// The user's temporary folder: $TMPDIR, or /tmp.
std::string userTempFolder();

// The folder of the report icons: "<program>/../share/korvane/reports" when
// the program runs installed and the folder is there, else the source
// tree's icon folder of the build.
std::string reportIconFolder();

// "file://" and the path, with bytes outside the unreserved set and '/'
// percent-encoded.
std::string fileUrl(const std::string& path);

// Stored (Windows-1252) text as HTML text: escaped, non-ASCII as "&#N;".
std::string htmlText(const std::string& cp1252);

}  // namespace kv::reports
