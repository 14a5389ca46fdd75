/*
 * Holds the editor's program-wide state. The settings and recent-file list come from the store
 * given at construction. The process-registry entry answers queries with the paths in
 * OpenLibraries. The program folder supplies the naming-aid, help and support files. The
 * pointer-watch hook is installed on request and taken back in the destructor. OpenLibraries is a
 * mutex-guarded list, so its paths can be read while windows add and remove entries. A small INI
 * reader pulls the support URL out of the support file.
 */
#include "codewell/app/CodewellApplication.h"

#include "codewell/app/ShellMessages.h"
#include "pwhook/Pointwatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cctype>

namespace kv::codewell {

// ---- OpenLibraries -------------------------------------------------------------

void OpenLibraries::add(const std::string& path) {
    std::lock_guard lock(mutex_);
    // Duplicates are kept, and remove takes out only the first match, so a path added twice stays
    // listed until it has been removed twice.
    paths_.push_back(path);
}

void OpenLibraries::remove(const std::string& path) {
    std::lock_guard lock(mutex_);
    const auto it = std::find(paths_.begin(), paths_.end(), path);
    if (it != paths_.end()) paths_.erase(it);
}

std::vector<std::string> OpenLibraries::paths() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can iterate it without holding the mutex.
    return paths_;
}

// ---- initialisation files ---------------------------------------------------------

namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// Finds key in [section]; both names are trimmed and compared without regard to case, and lines
// starting with ';' are skipped. For example, "[support]\n Support URL = x " gives "x" for
// ("Support", "Support URL"). The first matching line wins. A missing section or key, or an empty
// value, gives an empty string.
std::string iniValue(std::string_view text, std::string_view section, std::string_view key) {
    bool inSection = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = trimmed(text.substr(0, end));
        // The last line may have no newline; npos then empties the remaining text, so the loop
        // ends after that line.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // A header without ']' counts as a section other than the one sought, so the keys
            // under it are not taken.
            inSection = close != std::string_view::npos && sameText(trimmed(line.substr(1, close - 1)), section);
            continue;
        }
        const std::size_t equals = line.find('=');
        if (inSection && equals != std::string_view::npos && sameText(trimmed(line.substr(0, equals)), key))
            return std::string(trimmed(line.substr(equals + 1)));
    }
    return {};
}

// ---- CodewellApplication ---------------------------------------------------------

CodewellApplication::CodewellApplication(std::filesystem::path storePath, desktop::RegistryConfig registry,
                                         QObject* parent)
    : QObject(parent),
      store_(std::move(storePath)),
      settings_(store_, std::string(kCodewellProgramKey)),
      recentFiles_(settings_),
      registry_(std::move(registry)) {
    // Loaded here, so the recent list is filled before the main window builds its File menu from
    // it.
    recentFiles_.load();
}

CodewellApplication::~CodewellApplication() {
    registry_.UnregisterProcess();
    // The hook's installation is taken back at exit, so that this process's
    // filter and its share of the count go with the program.
    if (hookMessage_ != 0) Pointwatch_UnInitialize();
}

bool CodewellApplication::registerProcess(std::uint32_t window) {
    // The handler reads OpenLibraries anew on each query, so a query answers with the libraries
    // open at that moment.
    registry_.setQueryHandler(desktop::libraryHolderHandler([this] { return openLibraries_.paths(); }));
    // A zero window registers the process with no window handle.
    return window == 0 ? registry_.RegisterProcess(desktop::kLibraryEditorServices)
                       : registry_.RegisterProcess(window, desktop::kLibraryEditorServices);
}

QString CodewellApplication::findApplicationFolder() {
    // The running executable, not the working folder: the naming aids and
    // the support file stand beside the program.
    const QString target = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    // When the executable link cannot be resolved, Qt's application folder is used instead; with
    // no application object either, the result is empty.
    if (!target.isEmpty()) return QFileInfo(target).absolutePath();
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return {};
}

bool CodewellApplication::setApplicationFolder(const QString& folder) {
    // An empty name or one that is not an existing folder fails and changes nothing. On success,
    // the three file paths are all derived from the folder.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
    applicationFolder_ = folder;
    const QDir dir(folder);
    namingAidPath_ = dir.filePath(shellText(kStrNamingAidFile));
    helpPath_ = dir.filePath(shellText(kStrHelpFile));
    supportPath_ = dir.filePath(shellText(kStrSupportFile));
    // An installed program finds its naming aids in the suite's data folder;
    // a copy beside the program wins.
    const std::string aids = QFileInfo::exists(namingAidPath_) ? QFile::encodeName(namingAidPath_).toStdString()
                                                               : defaultNamingAidPath();
    namingAids_ = NamingAids::load(aids);
    return true;
}

bool CodewellApplication::installHook() {
    // A second call keeps the first installation instead of initialising again. The nonzero
    // message number is also what tells the destructor to uninstall.
    if (hookMessage_ != 0) return true;
    hookMessage_ = Pointwatch_Initialize();
    return hookMessage_ != 0;
}

QString CodewellApplication::supportAddress() const {
    QFile file(supportPath_);
    if (!supportPath_.isEmpty() && file.open(QIODevice::ReadOnly)) {
        // At most 64 KiB of the support file is read; a key beyond that is not found.
        const QByteArray text = file.read(64 * 1024);
        const std::string url = iniValue(std::string_view(text.constData(), std::size_t(text.size())), "Support",
                                         "Support URL");
        if (!url.empty()) return QString::fromStdString(url);
    }
    // The built-in address is used when there is no support path, the file cannot be opened, or it
    // has no "Support URL" under [Support].
    return shellText(kStrSupportAddress);
}

void CodewellApplication::rememberOpened(const QString& path) {
    // With remembering switched off, opened libraries stay out of the recent list, though they are
    // still opened.
    if (remembersFiles_) recentFiles_.add(path);
}

}  // namespace kv::codewell
