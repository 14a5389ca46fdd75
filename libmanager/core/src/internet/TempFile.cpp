/*
 * Creates a uniquely named empty file in the system temporary directory and deletes it when its
 * TempFile owner is destroyed, alongside a helper that reads a whole file as bytes.
 */
#include "codewell/internet/TempFile.h"

#include "codewell/Messages.h"
#include "codewell/internet/InternetMessages.h"

#include <QDir>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include <unistd.h>

namespace kv::codewell::internet {

TempFile::TempFile(std::string_view prefix) {
    std::string name = QDir::tempPath().toStdString() + "/" + std::string(prefix) + "XXXXXX";
    // mkstemp fills in the six X's in place and creates the file. Only the name is kept, so the
    // descriptor is closed at once.
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        throw codewellError(kMsgInternetError, {"Cannot create a temporary file in " + QDir::tempPath().toStdString() +
                                                ": " + std::strerror(errno)});
    ::close(fd);
    path_ = std::move(name);
}

TempFile::~TempFile() {
    // A moved-from object has an empty path, so only one owner removes the file.
    if (!path_.empty()) std::remove(path_.c_str());
}

TempFile::TempFile(TempFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}

Bytes readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw codewellError(kMsgInternetError, {"Cannot open " + path + ": " + std::strerror(errno)});
    Bytes data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw codewellError(kMsgInternetError, {"Cannot read " + path});
    return data;
}

}  // namespace kv::codewell::internet
