// A temporary file of the Internet exchange: the downloaded configuration
// ("IRC"), a downloaded library ("IRL") and the library being submitted
// ("IRX"), each named by its prefix in the system's temporary folder
// (QDir::tempPath(), so $TMPDIR where it is set).
//
// The file is created empty and private to the user when the object is made,
// and removed when the object goes, whatever ended the work: the exchange
// leaves no temporary file behind, on success, failure or cancel.
//
// Threads: an object may be made on one thread and destroyed on another.
#pragma once

#include "base/Bytes.h"

#include <string>
#include <string_view>

namespace kv::codewell::internet {

class TempFile {
public:
    // Throws MessageError kMsgInternetError with the system's reason when the
    // file cannot be created.
    explicit TempFile(std::string_view prefix);
    ~TempFile();
    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&&) = delete;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The whole file as bytes; throws MessageError kMsgInternetError with the
// system's reason when it cannot be read.
Bytes readFileBytes(const std::string& path);

}  // namespace kv::codewell::internet
