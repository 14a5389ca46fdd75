/*
 * Maps each job field to its display label and moves a JobInfo through a tagged StreamArchive.
 * Each field is written as a string under tag kJobInfoFirstTag plus its index, followed by an end
 * marker. Loading reads items until none remain and fills only the fields whose tags it
 * recognises. The stream helpers wrap the store and load calls around a MemoryStream, or around a
 * ByteStream that the caller supplies.
 */
#include "model/JobInfo.h"

#include "base/Cp1252.h"
#include "model/ByteStream.h"

namespace kv::model {

const std::array<const char*, kJobFieldCount>& jobFieldLabels() {
    static const std::array<const char*, kJobFieldCount> labels = {
        "Company Name:", "Company Phone:", "Company Fax:", "Job Number:", "Programmer:", "Installer:",
        "Install Date:", "Notes:", "Client:", "Client Address:", "Client Phone:", "Client Fax:",
        "Client Mobile:", "Client E-Mail:", "Builder:", "Contractor:", "Interior Designer:", "Client Notes:",
    };
    return labels;
}

// Accepts a label with or without its trailing colon, and the comparison ignores case, so
// "client:" and "CLIENT" both give the Client field.
std::optional<JobField> jobFieldByLabel(std::string_view label) {
    if (!label.empty() && label.back() == ':') label.remove_suffix(1);
    const auto& labels = jobFieldLabels();
    for (int i = 0; i < kJobFieldCount; ++i) {
        std::string_view l = labels[std::size_t(i)];
        // Each table label ends in ':', and dropping it here lets both spellings of the argument
        // match.
        l.remove_suffix(1);
        if (cp1252::equalNoCase(l, label)) return JobField(i);
    }
    return std::nullopt;
}

void storeJobInfo(StreamArchive& ar, const JobInfo& info) {
    for (int i = 0; i < kJobFieldCount; ++i)
        ar.writeString(std::uint16_t(kJobInfoFirstTag + i), info.fields[std::size_t(i)], false, 0xFFFF);
    ar.writeEnd();
}

void loadJobInfo(StreamArchive& ar, JobInfo& info) {
    while (ar.nextItem()) {
        // Items whose tag falls outside the field range are read past and ignored, and fields with
        // no item keep the value they had in info.
        int index = ar.tag() - kJobInfoFirstTag;
        if (index >= 0 && index < kJobFieldCount)
            info.fields[std::size_t(index)] = ar.readString(0xFFFF);
    }
}

std::vector<std::uint8_t> writeJobInfoStream(const JobInfo& info) {
    MemoryStream m;
    StreamArchive ar(m, StreamArchive::Direction::Store);
    storeJobInfo(ar, info);
    return m.take();
}

JobInfo readJobInfoStream(ByteStream& in) {
    StreamArchive ar(in, StreamArchive::Direction::Load);
    JobInfo info;
    loadJobInfo(ar, info);
    return info;
}

}  // namespace kv::model
