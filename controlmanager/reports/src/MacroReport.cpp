/*
 * Turns a macro's editing list into an HTML page and writes it to a fresh temporary file.
 * macroReportHtml walks the steps, indents them by level and picks an icon per step with
 * macroStepIcon. Every stored text goes through htmlText and every icon path through fileUrl
 * before it reaches the page. writeMacroReport renders the page first, then creates the file with
 * mkstemps, and on any failure removes the file before throwing 21263. userTempFolder and
 * reportIconFolder supply the two folders the caller passes in.
 */
#include "reports/MacroReport.h"

#include "base/Cp1252.h"
#include "model/SystemFile.h"
#include "model/SystemMessages.h"
#include "reports/ReportMessages.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace kv::reports {

using model::EditKind;

// Library steps are told apart in a fixed order: RS-232 first, then repeat-while-pressed, then
// plain IR. Steps with no icon are written as bare text by macroReportHtml.
std::string macroStepIcon(const model::EditStep& s) {
    switch (s.kind) {
    case EditKind::Library:
        if (s.isRs232()) return "rs232.gif";
        return s.repeatWhilePressed() ? "irepeat.gif" : "ircode.gif";
    case EditKind::Delay: return "delay.gif";
    case EditKind::Direct: return "direct.gif";
    case EditKind::Stop: return "stop.gif";
    case EditKind::Toggle: return "toggle.gif";
    case EditKind::Repeat: return "repeat.gif";
    case EditKind::StatusTest: return "ptest.gif";
    case EditKind::Internal: return "internal.gif";
    case EditKind::Foreign:
    case EditKind::End:
    case EditKind::Else: break;
    }
    return {};
}

std::string htmlText(const std::string& cp1252) {
    // Decoding through UTF-8 yields one code point per stored character: 0xE9 becomes "&#233;" and
    // 0x80 becomes "&#8364;".
    const std::string utf8 = cp1252::toUtf8(cp1252);
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const char c = utf8[i];
        std::uint32_t cp = 0;
        // utf8Sequence gives the sequence length and its code point. Lengths 0 and 1 fall through
        // to the single-byte path, and the index always advances at least one byte, so the loop
        // ends.
        const std::size_t n = static_cast<unsigned char>(c) < 0x80 ? 1 : cp1252::utf8Sequence(utf8, i, cp);
        if (n > 1) {
            out += (boost::format("&#%d;") % cp).str();
            i += n;
            continue;
        }
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
        i += n == 0 ? 1 : n;
    }
    return out;
}

std::string fileUrl(const std::string& path) {
    std::string out = "file://";
    for (char c : path) {
        const auto b = static_cast<unsigned char>(c);
        if (std::isalnum(b) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~')
            out += c;
        else
            out += (boost::format("%%%02X") % int(b)).str();
    }
    return out;
}

std::string macroReportHtml(const model::EditList& list, const std::string& buttonName,
                            const std::string& iconFolder) {
    std::string out = (boost::format("<HTML>\n<HEAD><TITLE>%s Macro Report</TITLE></HEAD>\n"
                                     "<BODY BGCOLOR=\"#FFFFFF\">\n") %
                       model::kApplicationTitle)
                          .str();
    out += (boost::format("<FONT SIZE=\"+2\">Macro for button: <B>%s</B></FONT><BR>") %
            (buttonName.empty() ? std::string("<FONT COLOR=\"gray\">Unknown</FONT>") : htmlText(buttonName)))
               .str();
    out += "<PRE>\n";
    // Appends a separator unless the folder is empty or already ends in '/'.
    const std::string folder = iconFolder.empty() || iconFolder.back() == '/' ? iconFolder : iconFolder + "/";
    for (const auto& step : list) {
        if (step.kind == EditKind::End) continue;
        // Unlike the RTF report there is no extra level here: an Else at level 0 has no indent, at
        // level 1 three blanks, at level 2 eight.
        const int level = std::max(step.level, 0);
        if (step.kind == EditKind::Else) {
            out += std::string(std::size_t(level > 0 ? 5 * (level - 1) + 3 : 0), ' ');
            out += "<B>ELSE</B>\n";
            continue;
        }
        out += std::string(std::size_t(5 * level), ' ');
        const auto [first, second] = model::stepText(step);
        const std::string icon = macroStepIcon(step);
        if (icon.empty()) {
            out += htmlText(first) + "\n";
            continue;
        }
        // The URL is escaped a second time because it goes inside a quoted attribute.
        const std::string src = htmlText(fileUrl(folder + icon));
        if (step.kind == EditKind::Library)
            out += (boost::format("<IMG SRC=\"%s\" HEIGHT=15 WIDTH=16 ALT=\"\" ALIGN=CENTER> %s <B>%s</B>\n") % src %
                    htmlText(first) % htmlText(second))
                       .str();
        else
            out += (boost::format("<IMG SRC=\"%s\" HEIGHT=15 WIDTH=16 ALT=\"\" ALIGN=CENTER> %s\n") % src %
                    htmlText(first))
                       .str();
    }
    // The end marker is written even when every step was an End marker.
    out += "<FONT COLOR=\"gray\">&lt;done&gt;</FONT>\n";
    out += "</PRE></BODY></HTML>\n";
    return out;
}

namespace {

[[noreturn]] void cannotCreate(const std::string& cause) {
    throw MessageError(reportMessages(), Message(kMsgUnableToCreateReport, {}, cause));
}

}  // namespace

std::string writeMacroReport(const model::EditList& list, const std::string& buttonName,
                             const std::string& iconFolder, const std::string& tempFolder) {
    // A non-empty list always leaves a file on success; an empty one never creates anything.
    if (list.empty()) return {};
    const std::string html = macroReportHtml(list, buttonName, iconFolder);
    // mkstemps makes the name and the file in one step, so no other process
    // can take the name between the two.
    std::string path = tempFolder + "/mzarepXXXXXX.htm";
    const int fd = ::mkstemps(path.data(), 4);
    if (fd < 0) cannotCreate(tempFolder + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < html.size()) {
        const ssize_t n = ::write(fd, html.data() + done, html.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // The reason is read first because close and unlink may change errno; the file is then
        // closed and removed, so no partial page stays behind.
        if (n <= 0) {
            const std::string why = std::strerror(errno);
            ::close(fd);
            ::unlink(path.c_str());
            cannotCreate(path + ": " + why);
        }
        done += std::size_t(n);
    }
    if (::close(fd) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(path.c_str());
        cannotCreate(path + ": " + why);
    }
    return path;
}

// An empty TMPDIR counts as unset.
std::string userTempFolder() {
    const char* t = std::getenv("TMPDIR");
    return t && *t ? std::string(t) : std::string("/tmp");
}

// The error_code overloads keep lookup failures from throwing. An empty program folder, or no
// installed folder, falls back to the build's source folder. weakly_canonical resolves the "..".
std::string reportIconFolder() {
    namespace fs = std::filesystem;
    const std::string program = model::programFolder();
    if (!program.empty()) {
        std::error_code ec;
        const fs::path installed = fs::path(program) / ".." / "share" / "korvane" / "reports";
        if (fs::is_directory(installed, ec)) return fs::weakly_canonical(installed, ec).string();
    }
    return KV_REPORTS_SOURCE_ICONS;
}

}  // namespace kv::reports
