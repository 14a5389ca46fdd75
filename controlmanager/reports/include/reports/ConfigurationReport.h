// The system configuration report: a whole system file as an RTF document.
//
// Order: the title and the file name, the list of devices (name, type, last
// saved, last downloaded), then for each device its section: general, zone,
// source and tuner settings and the macros of the zone keypads, the zones'
// extra commands and the front panel. Controllers and keypads write the
// same section; a device of a type this program does not open gets its
// heading only.
//
// The report is built from `ConfigurationInput`, so a report can be made of
// any system, open or not; configurationOf() reads one from a system file.
// Stored names go into the document as they are stored (Windows-1252), the
// writer escaping what RTF would take as structure (reports/RichTextWriter.h).
// Times are shown in local time.
//
// Threads: the functions keep no state; they may be called from any thread
// at once, each on its own data.
#pragma once

#include "model/DeviceData.h"
#include "model/SystemFile.h"
#include "reports/RichTextWriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::reports {

struct ReportDevice {
    std::string name;
    int deviceType = 0;
    std::int64_t lastSaved = 0;
    std::int64_t lastDownloaded = 0;
    std::optional<model::DeviceData> data;  // absent for types not opened here
};

struct ConfigurationInput {
    std::string fileName;  // empty: a system never saved
    std::vector<ReportDevice> devices;
};

// The devices of `system` in slot order, each device read from its stream.
// Errors of reading a device (21002) are passed on.
ConfigurationInput configurationOf(const model::SystemFile& system);

// "%d-%b-%Y %#I:%M %p" in local time, "Never" for zero.
std::string reportTime(std::int64_t secondsSince1970);

// The device's own section (settings and macro lists).
void writeDeviceSection(RichTextWriter& w, const model::DeviceData& device);

// The whole document, open() to close().
void writeConfigurationReport(RichTextWriter& w, const ConfigurationInput& input);

// The document as bytes.
std::string configurationReportRtf(const ConfigurationInput& input);

// Writes the document to `path` (truncating). 21263 when the file cannot be
// written.
void writeConfigurationReportFile(const ConfigurationInput& input, const std::string& path);

// Writes it to a fresh "<tempFolder>/mzacfgXXXXXX.rtf" and returns the path;
// 21263 when it cannot be made.
std::string writeConfigurationReportTemp(const ConfigurationInput& input, const std::string& tempFolder);

}  // namespace kv::reports
