/*
 * Each figure multiplies a count by a unit size as 64-bit values before dividing by 1024, so four
 * 4096-byte pages give 16 KB.
 */
#include "desktop/qt/SystemFigures.h"

#include <QFile>

#include <sys/statvfs.h>
#include <unistd.h>

namespace kv::desktop {

std::optional<std::uint64_t> totalMemoryKb() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return std::nullopt;
    return std::uint64_t(pages) * std::uint64_t(pageSize) / 1024;
}

std::optional<std::uint64_t> freeDiskKb(const QString& folder) {
    struct statvfs s {};
    if (::statvfs(QFile::encodeName(folder).constData(), &s) != 0) return std::nullopt;
    // f_bavail counts the blocks free to unprivileged users, each f_frsize bytes.
    return std::uint64_t(s.f_bavail) * std::uint64_t(s.f_frsize) / 1024;
}

}  // namespace kv::desktop
