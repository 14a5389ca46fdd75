/*
 * Renders a system's configuration as an RTF document through RichTextWriter, and writes it to a
 * named or temporary file. Small helpers (heading, subheading, setting, macroList) each open their
 * own paragraph and set the font before writing text, so any helper can follow any other.
 * writeConfigurationReport writes the title and the device list, then calls writeDeviceSection for
 * each device that carries data. configurationOf fills the input from a SystemFile. Both file
 * writers build the whole document in memory first and report every failure as MessageError 21263
 * with the system's reason as its cause.
 */
#include "reports/ConfigurationReport.h"

#include "model/MacroSteps.h"
#include "model/SystemMessages.h"
#include "model/Tuner.h"
#include "reports/ReportMessages.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <unistd.h>

namespace kv::reports {

using model::DeviceData;
using model::EditKind;

namespace {

// Layout of the document: tab stops in tenths of an inch.
constexpr int kDeviceListTab = 20;
// Tab stops count tenths of an inch, so the value column of a setting line sits 25 × 144 = 3600
// twips from the margin; the device list uses 20, or 2880 twips.
constexpr int kSettingTab = 25;
// The writer doubles this, so value lines appear as "\fs20".
constexpr int kValuePoints = 10;

// Takes a format whose arguments are already fed with %, so calls can be written inline.
std::string fmt(boost::format f) { return f.str(); }

std::string enabled(bool on) { return on ? "Enabled" : "Disabled"; }

// "+%d" above zero, "0" at zero, "%d" below.
std::string signedValue(int v) { return v > 0 ? fmt(boost::format("+%d") % v) : fmt(boost::format("%d") % v); }

// 5 gives "5 Right", -3 gives "3 Left" and 0 gives "Center"; the negation is done in 64 bits so
// the smallest int still yields its magnitude.
std::string balanceText(int v) {
    if (v > 0) return fmt(boost::format("%d Right") % v);
    if (v < 0) return fmt(boost::format("%d Left") % -std::int64_t(v));
    return "Center";
}

// Only the two types configurationOf opens get a model name; any other stored number shows as
// "Unknown".
std::string typeName(int type) {
    return type == model::kDeviceTypeMZA1 || type == model::kDeviceTypeK2210 ? model::modelName(type) : "Unknown";
}

void heading(RichTextWriter& w, const std::string& text, int points = 12) {
    w.paragraph(Align::Left);
    w.font(kFaceArial, points, kBold);
    w.text(text);
}

// Subheadings are smaller than headings (10 points against 12 by default) and underlined as well
// as bold.
void subheading(RichTextWriter& w, const std::string& text) {
    w.paragraph(Align::Left);
    w.font(kFaceArial, kValuePoints, kBold | kUnderline);
    w.text(text);
}

// An empty paragraph appears as one empty line.
void blankLine(RichTextWriter& w) { w.paragraph(Align::Left); }

// One "Label:<tab>value" line.
void setting(RichTextWriter& w, const std::string& label, const std::string& value, int tabStop = kSettingTab) {
    // One tab stop per line makes the values of consecutive settings line up in one column.
    w.paragraph(Align::Left, {tabStop});
    w.font(kFaceArial, kValuePoints, kBold);
    w.text(label);
    w.tab();
    w.font(kFaceArial, kValuePoints, kPlain);
    w.text(value);
}

// The steps of one macro, indented as the macro report indents them.
void macroSteps(RichTextWriter& w, const model::Macro& macro) {
    // The macro goes through the editing list, so its lines match the macro editor and the HTML
    // report; End markers are dropped.
    for (const auto& step : model::editListFromMacro(macro)) {
        if (step.kind == EditKind::End) continue;
        // Levels are shifted one down under the button's name: a top-level step (level 0) gets 5
        // blanks and a step at level 1 gets 10.
        const int level = std::max(step.level, 0) + 1;  // one level under the button's name
        w.paragraph(Align::Left);
        w.font(kFaceArial, kValuePoints, kPlain);
        if (step.kind == EditKind::Else) {
            // An Else sits two blanks left of its branch: at step level 0 it gets 5 × 0 + 3 = 3
            // blanks, at level 1 it gets 8.
            w.text(std::string(std::size_t(5 * (level - 1) + 3), ' ') + "ELSE");
            continue;
        }
        const auto [first, second] = model::stepText(step);
        std::string line = std::string(std::size_t(5 * level), ' ') + first;
        // Library commands append their second text after two blanks; RTF lines have no bold for
        // it.
        if (step.kind == EditKind::Library) line += "  " + second;
        w.text(line);
    }
}

// The buttons of `group` in slot order whose key/number the filter accepts
// and that hold a macro.
template <class Accept>
void macroList(RichTextWriter& w, const DeviceData& d, const char* group, const std::string& title, Accept accept) {
    subheading(w, title);
    // A device without this group still gets the list's subheading, with no entries under it.
    const model::CommandGroup* g = d.group(group);
    if (!g) return;
    for (const auto& slot : g->slots) {
        // Rejected slots, slots without a macro and slots with an empty macro are left out
        // entirely, names included.
        if (!accept(slot) || !slot.macro || slot.macro->empty()) continue;
        w.paragraph(Align::Left);
        w.font(kFaceArial, kValuePoints, kBold);
        w.text(slot.text.empty() ? std::string("Unknown") : slot.text);
        macroSteps(w, *slot.macro);
    }
}

// Slot numbers count from 1, so page p takes the buttons numbered p × kKeysPerPage + 1 through (p
// + 1) × kKeysPerPage.
auto onPage(int page) {
    return [page](const model::CommandSlot& s) {
        return s.isButton() && s.slotNumber > std::uint32_t(page * model::kKeysPerPage) &&
               s.slotNumber <= std::uint32_t((page + 1) * model::kKeysPerPage);
    };
}

}  // namespace

// A stored zero means the event never happened; every other value goes through the model's
// local-time formatting.
std::string reportTime(std::int64_t t) { return t == 0 ? std::string("Never") : model::formatDeviceTime(t); }

void writeDeviceSection(RichTextWriter& w, const DeviceData& d) {
    subheading(w, "General Settings");
    // The zone is stored from 0 and shown from 1 (0 gives "Zone 1"); any negative value means the
    // front panel IR is off.
    setting(w, "Front Panel IR Zone:",
            d.frontPanelIrZone < 0 ? std::string("Disabled") : fmt(boost::format("Zone %d") % (d.frontPanelIrZone + 1)));
    setting(w, "Paging:", enabled(d.paging));
    // Widened before adding one, so the sum cannot overflow; a stored 0 shows as 1.
    setting(w, "Unit ID:", fmt(boost::format("%d") % (std::int64_t(d.unitId) + 1)));
    blankLine(w);

    subheading(w, "Zone Settings");
    for (int z = 0; z < model::kZoneCount; ++z) {
        const auto& zone = d.zones[std::size_t(z)];
        const std::string& name = d.zoneNames[std::size_t(z)];
        w.paragraph(Align::Left);
        w.font(kFaceArial, kValuePoints, kItalic);
        w.text(name.empty() ? fmt(boost::format("Zone %d (unnamed)") % (z + 1)) : name);
        setting(w, "Paging:", enabled(zone.paging != 0));
        setting(w, "Party Mode:", enabled(zone.partyMode != 0));
        setting(w, "Default Volume:", fmt(boost::format("%d") % zone.defaultVolume));
        setting(w, "Maximum Volume:", fmt(boost::format("%d") % zone.maximumVolume));
        setting(w, "Paging Volume:", fmt(boost::format("%d") % zone.pagingVolume));
        setting(w, "Bass:", signedValue(zone.bass));
        setting(w, "Treble:", signedValue(zone.treble));
        setting(w, "Balance:", balanceText(zone.balance));
    }
    blankLine(w);

    subheading(w, "Source Settings");
    for (int s = 0; s < model::kSourceCount; ++s) {
        const std::string& name = d.sourceNames[std::size_t(s)];
        w.paragraph(Align::Left);
        w.font(kFaceArial, kValuePoints, kItalic);
        w.text(name.empty() ? fmt(boost::format("Source %d (unnamed)") % (s + 1)) : name);
        setting(w, "Volume Offset:", signedValue(d.sourceVolumeOffsets[std::size_t(s)]));
    }
    blankLine(w);

    subheading(w, "Tuner Settings");
    // Only the North American tuning is named; any other stored mode shows as "Other".
    setting(w, "Mode:", d.tunerEurope ? "Other" : "North America");
    setting(w, "Auto-Mute:", enabled(d.autoMute));
    for (int p = 0; p < model::kPresetCount; ++p)
        setting(w, fmt(boost::format("Preset %d:") % (p + 1)),
                model::formatPreset(d.presetFrequencies[std::size_t(p)], d.presetNames[std::size_t(p)]));
    blankLine(w);

    // Each zone gets four lists: press, double press and hold filtered by the zone's page, and
    // extra commands filtered by the group key, which holds the zone number from 0.
    for (int z = 0; z < model::kZoneCount; ++z) {
        macroList(w, d, model::kGroupPress, fmt(boost::format("Macros for Zone %d Press") % (z + 1)), onPage(z));
        macroList(w, d, model::kGroupDoublePress, fmt(boost::format("Macros for Zone %d Double Press") % (z + 1)),
                  onPage(z));
        macroList(w, d, model::kGroupPressAndHold,
                  fmt(boost::format("Macros for Zone %d Press and Hold") % (z + 1)), onPage(z));
        macroList(w, d, model::kGroupExtraCommands, fmt(boost::format("Macros for Zone %d Extra Commands") % (z + 1)),
                  [z](const model::CommandSlot& s) { return s.groupKey == std::uint32_t(z); });
    }
    // The front panel uses the last page and has no extra-command list.
    const int frontPanel = model::kPageCount - 1;
    macroList(w, d, model::kGroupPress, "Macros for Front Panel Press", onPage(frontPanel));
    macroList(w, d, model::kGroupDoublePress, "Macros for Front Panel Double Press", onPage(frontPanel));
    macroList(w, d, model::kGroupPressAndHold, "Macros for Front Panel Press and Hold", onPage(frontPanel));
}

// Both loops walk the devices in the same order, so the device list and the sections correspond
// one to one. A device without data still gets its heading and a rule.
void writeConfigurationReport(RichTextWriter& w, const ConfigurationInput& in) {
    w.open();
    w.paragraph(Align::Center);
    w.font(kFaceArial, 16, kBold);
    w.text(fmt(boost::format("%s Report") % model::kApplicationTitle));
    w.paragraph(Align::Center);
    w.font(kFaceArial, kValuePoints, kPlain);
    // An empty file name (a system never saved) shows as "(not saved)".
    w.text("Filename: " + (in.fileName.empty() ? std::string("(not saved)") : in.fileName));
    w.rule();

    heading(w, "Devices in This System");
    for (const auto& dev : in.devices) {
        blankLine(w);
        setting(w, "Device Name:", dev.name, kDeviceListTab);
        setting(w, "Device Type:", typeName(dev.deviceType), kDeviceListTab);
        setting(w, "Last Saved:", reportTime(dev.lastSaved), kDeviceListTab);
        setting(w, "Last Downloaded:", reportTime(dev.lastDownloaded), kDeviceListTab);
    }
    w.rule();

    for (const auto& dev : in.devices) {
        heading(w, "Device configuration for: " + dev.name);
        if (dev.data) writeDeviceSection(w, *dev.data);
        w.rule();
    }
    w.close();
}

// Builds the document in memory; nothing is written to disk here.
std::string configurationReportRtf(const ConfigurationInput& in) {
    std::ostringstream out;
    RichTextWriter w(out);
    writeConfigurationReport(w, in);
    return out.str();
}

// Unused slots are skipped. Only the two known types are opened; any error from openDevice
// propagates, so no partial input is returned.
ConfigurationInput configurationOf(const model::SystemFile& system) {
    ConfigurationInput in;
    in.fileName = system.path();
    for (int slot = 0; slot < system.slotCount(); ++slot) {
        if (!system.inUse(slot)) continue;
        const auto& r = system.record(slot);
        ReportDevice dev{r.deviceName, int(r.deviceType), r.lastSaved, r.lastDownloaded, std::nullopt};
        if (dev.deviceType == model::kDeviceTypeMZA1 || dev.deviceType == model::kDeviceTypeK2210)
            dev.data = system.openDevice(slot);
        in.devices.push_back(std::move(dev));
    }
    return in;
}

namespace {

[[noreturn]] void cannotCreate(const std::string& cause) {
    throw MessageError(reportMessages(), Message(kMsgUnableToCreateReport, {}, cause));
}

// write may take fewer bytes than asked, so the loop resumes at the first unwritten byte and
// retries on EINTR. The errno text is kept before close, which may change errno. The descriptor is
// closed on every path; removing the file is left to the caller.
void writeAll(int fd, const std::string& bytes, const std::string& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string why = std::strerror(errno);
            ::close(fd);
            cannotCreate(path + ": " + why);
        }
        done += std::size_t(n);
    }
    // A failing close counts as a failed write too, since close can report errors of earlier
    // writes.
    if (::close(fd) != 0) cannotCreate(path + ": " + std::strerror(errno));
}

}  // namespace

// The document is built before fopen, so the target is truncated only once the bytes are ready. A
// failed write leaves the truncated file at `path`.
void writeConfigurationReportFile(const ConfigurationInput& in, const std::string& path) {
    const std::string rtf = configurationReportRtf(in);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) cannotCreate(path + ": " + std::strerror(errno));
    const bool ok = std::fwrite(rtf.data(), 1, rtf.size(), f) == rtf.size();
    // errno is saved before fclose can overwrite it. The message uses the write's reason when
    // fwrite fell short and fclose's reason otherwise.
    const int why = errno;
    if (std::fclose(f) != 0 || !ok) cannotCreate(path + ": " + std::strerror(ok ? errno : why));
}

std::string writeConfigurationReportTemp(const ConfigurationInput& in, const std::string& tempFolder) {
    const std::string rtf = configurationReportRtf(in);
    std::string path = tempFolder + "/mzacfgXXXXXX.rtf";
    // mkstemps replaces the six X's in place, keeping the four-character ".rtf" suffix, and
    // creates the file exclusively, so `path` ends up holding the real name.
    const int fd = ::mkstemps(path.data(), 4);
    // No file exists yet, so the message names the folder instead.
    if (fd < 0) cannotCreate(tempFolder + ": " + std::strerror(errno));
    // On any failure the partly written file is removed before the error is passed on.
    try {
        writeAll(fd, rtf, path);
    } catch (...) {
        ::unlink(path.c_str());
        throw;
    }
    return path;
}

}  // namespace kv::reports
