// The library editor's application object: what its start-up sets up and
// every window reads afterwards -- the settings (program tree "Codewell"),
// the recent-file list, the program's folder with the naming-aid, help and
// support files beside it, the naming aids, the pointer-watch hook, the
// entry in the process registry and administration mode.
//
// Start-up runs as steps the program's main calls in order and tests call one
// by one; a step that fails returns false and start-up ends there. What a
// step set up is undone when this object goes: the registry entry is
// withdrawn and the hook's installation taken back.
//
// The process registry is asked by other programs of the suite whether a
// library is open here; the answer comes from `openLibraries()`, which the
// main window keeps current as library windows open, move and close.
//
// Administration mode (library administration: PROTECTED libraries, folder
// import) is off at start; the program's command line switches it on for
// the run (--admin).
//
// Threads: the interface thread, except OpenLibraries, which the registry's
// answering thread reads.
#pragma once

#include "codewell/NamingAids.h"
#include "desktop/qt/RecentFiles.h"
#include "desktop/ProcessRegistry.h"
#include "desktop/Settings.h"
#include "desktop/SettingsStore.h"

#include <QObject>
#include <QString>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kv::codewell {

// The program key below the company key (the short name, string 16000).
inline constexpr std::string_view kCodewellProgramKey = "Codewell";

// The libraries open in this program's windows, for the registry's answers.
class OpenLibraries {
public:
    void add(const std::string& path);
    // Takes one entry of `path` out.
    void remove(const std::string& path);
    std::vector<std::string> paths() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> paths_;
};

class CodewellApplication : public QObject {
    Q_OBJECT
public:
    // The settings store at `storePath`, the registry named by `registry`.
    explicit CodewellApplication(std::filesystem::path storePath = desktop::SettingsStore::defaultPath(),
                                 desktop::RegistryConfig registry = desktop::RegistryConfig::fromEnvironment(),
                                 QObject* parent = nullptr);
    ~CodewellApplication() override;

    desktop::Settings& settings() { return settings_; }
    desktop::RecentFiles& recentFiles() { return recentFiles_; }
    OpenLibraries& openLibraries() { return openLibraries_; }
    desktop::ProcessRegistry& registry() { return registry_; }

    // ---- start-up steps ----
    // Registers this program (services 3) with a handler answering "open
    // here" for every library in openLibraries(). `window` 0 is this process.
    bool registerProcess(std::uint32_t window = 0);

    // The folder of the running program; empty when it cannot be told.
    static QString findApplicationFolder();
    // Records the folder, builds the naming-aid, help and support paths from
    // it and reads the naming aids (those beside the program, else the ones
    // installed with the suite's data). False for an empty or missing folder.
    bool setApplicationFolder(const QString& folder);
    const QString& applicationFolder() const { return applicationFolder_; }
    const QString& namingAidPath() const { return namingAidPath_; }
    const QString& helpPath() const { return helpPath_; }
    const QString& supportPath() const { return supportPath_; }
    const NamingAids& namingAids() const { return namingAids_; }

    // Installs the pointer-watch hook and keeps its notification number;
    // false when the hook refused (number 0).
    bool installHook();
    unsigned hookMessage() const { return hookMessage_; }

    // ---- afterwards ----
    // The support page: "Support URL" of section "Support" of the support
    // file, read now; the built-in address when there is none.
    QString supportAddress() const;

    bool administration() const { return administration_; }
    void setAdministration(bool on) { administration_ = on; }

    // A library was opened or created: it goes to the top of the recent
    // files. Nothing when the program runs without remembering (a
    // screenshot run).
    void rememberOpened(const QString& path);
    void setRemembersFiles(bool on) { remembersFiles_ = on; }

private:
    desktop::SettingsStore store_;
    desktop::Settings settings_;
    desktop::RecentFiles recentFiles_;
    OpenLibraries openLibraries_;
    desktop::ProcessRegistry registry_;
    QString applicationFolder_;
    QString namingAidPath_, helpPath_, supportPath_;
    NamingAids namingAids_;
    unsigned hookMessage_ = 0;
    bool administration_ = false;
    bool remembersFiles_ = true;
};

// The value of `key` in `[section]` of an initialisation file's text, section
// and key compared without regard to case, spaces around the value trimmed;
// empty when missing.
std::string iniValue(std::string_view text, std::string_view section, std::string_view key);

}  // namespace kv::codewell
