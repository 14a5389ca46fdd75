/*
 * Mirrors the recent-file list between files_ and four string values in the program tree. load
 * reads them in order; add and remove edit the list in memory and then call store, which rewrites
 * all four slots. Both load and store emit changed.
 */
#include "desktop/qt/RecentFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kv::desktop {

namespace {

constexpr std::string_view kSubKey = "Recent File List";

// Index 0 gives "File1", so list position i lives under File(i+1).
std::string valueName(int index) { return "File" + std::to_string(index + 1); }

QString normalised(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

}  // namespace

RecentFiles::RecentFiles(Settings& settings, QObject* parent) : QObject(parent), settings_(settings) {}

void RecentFiles::load() {
    files_.clear();
    for (int i = 0; i < kMaxEntries; ++i) {
        const std::string stored =
            settings_.ReadSettingString(kSubKey, valueName(i), "", desktop::kPathCapacity, false);
        if (stored.empty()) continue;
        const QString path = QFile::decodeName(QByteArray::fromStdString(stored));
        // A path stored twice is listed only once.
        if (!files_.contains(path)) files_.append(path);
    }
    Q_EMIT changed();
}

void RecentFiles::add(const QString& path) {
    const QString entry = normalised(path);
    files_.removeAll(entry);
    files_.prepend(entry);
    while (files_.size() > kMaxEntries) files_.removeLast();
    store();
}

void RecentFiles::remove(const QString& path) {
    // The settings are written only when something was actually removed.
    if (files_.removeAll(normalised(path)) > 0) store();
}

void RecentFiles::store() {
    for (int i = 0; i < kMaxEntries; ++i) {
        // Slots past the end of the list are written empty, so with two files File3 and File4 are
        // cleared and nothing stale reloads.
        const std::string text = i < files_.size() ? QFile::encodeName(files_[i]).toStdString() : std::string();
        settings_.WriteSettingString(kSubKey, valueName(i), text, false);
    }
    Q_EMIT changed();
}

}  // namespace kv::desktop
