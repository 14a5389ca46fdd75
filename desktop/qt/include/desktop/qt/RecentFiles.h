// The recent-file list of the File menu: the four files (systems, libraries) opened last,
// most recent first, kept in the program's settings tree under
// "Recent File List" as "File1" ... "File4".
//
// Paths are compared as absolute, cleaned paths, so one file is listed once.
// A write that fails leaves the list in memory as it is (settings failures
// are never reported).
//
// Threads: the interface thread only.
#pragma once

#include "desktop/Settings.h"

#include <QObject>
#include <QStringList>

namespace kv::desktop {

class RecentFiles : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxEntries = 4;

    explicit RecentFiles(Settings& settings, QObject* parent = nullptr);

    // Reads the list from the settings.
    void load();
    const QStringList& files() const { return files_; }
    // Puts `path` at the top, drops the oldest beyond four, and stores the list.
    void add(const QString& path);
    // Takes `path` out (a file that no longer opens) and stores the list.
    void remove(const QString& path);

Q_SIGNALS:
    void changed();

private:
    void store();

    Settings& settings_;
    QStringList files_;
};

}  // namespace kv::desktop
