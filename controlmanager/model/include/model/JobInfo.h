// The job details of a system: eighteen text fields.
//
// Stored in the system file's "Job Info" stream in the tagged-chunk format
// (model/StreamArchive.h): one string item without NUL per field, tags
// A001 ... A012 in field order, then FFFF. A reader skips unknown tags and
// keeps a field empty when its item is missing.
//
// Threads: the functions keep no state of their own; they may be called from
// any thread at once, each call on its own data.
#pragma once

#include "model/StreamArchive.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::model {

enum class JobField : int {
    CompanyName, CompanyPhone, CompanyFax, JobNumber, Programmer, Installer, InstallDate, Notes,
    Client, ClientAddress, ClientPhone, ClientFax, ClientMobile, ClientEmail, Builder, Contractor,
    InteriorDesigner, ClientNotes,
};

inline constexpr int kJobFieldCount = 18;
inline constexpr std::uint16_t kJobInfoFirstTag = 0xA001;  // + field index

// The labels of the job-info report, in field order ("Company Name:" ...).
const std::array<const char*, kJobFieldCount>& jobFieldLabels();
// The field whose label is `label`, with or without its colon, compared
// without regard to case; nullopt for none.
std::optional<JobField> jobFieldByLabel(std::string_view label);

struct JobInfo {
    std::array<std::string, kJobFieldCount> fields;  // Windows-1252 text

    std::string& operator[](JobField f) { return fields[std::size_t(f)]; }
    const std::string& operator[](JobField f) const { return fields[std::size_t(f)]; }
    bool operator==(const JobInfo&) const = default;
};

// Writes the items and the closing FFFF. A field longer than a u16 length
// allows keeps its first 65535 characters.
void storeJobInfo(StreamArchive& ar, const JobInfo& info);
// Reads the items of the current level up to its FFFF into `info`.
void loadJobInfo(StreamArchive& ar, JobInfo& info);

std::vector<std::uint8_t> writeJobInfoStream(const JobInfo& info);
JobInfo readJobInfoStream(ByteStream& in);

}  // namespace kv::model
