#include "codewell/LibraryCommands.h"

#include "base/Cp1252.h"
#include "codewell/Messages.h"
#include "desktop/Messages.h"
#include "desktop/ProcessRegistry.h"
#include "desktop/SettingsStore.h"
#include "ircode/Messages.h"
#include "irstore/irstore.h"

#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::codewell {

using ircode::Library;
using ircode::LibraryDocument;
using ircode::RemoteKey;

namespace {

// Open flags of the uses the commands make of the engine; administration
// mode drops the IR kind requirement and may write PROTECTED libraries.
std::uint32_t editFlags(bool admin) {
    return admin ? ircode::kOpenReadWrite : ircode::kOpenReadWrite | ircode::kOpenRequireIrKind;
}
std::uint32_t importFlags(bool admin) {
    return admin ? ircode::kOpenReadOnly : ircode::kOpenReadOnly | ircode::kOpenRequireIrKind;
}

// The wait cursor for the life of the guard.
class Busy {
public:
    explicit Busy(LibraryUi& ui) : ui_(ui) { ui_.setBusy(true); }
    ~Busy() { ui_.setBusy(false); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    LibraryUi& ui_;
};

// Sets a library's extra space and gives the old amount back at the end,
// whatever ends the work.
class ExtraSpace {
public:
    ExtraSpace(Library& library, std::uint16_t amount) : library_(library), saved_(library.extraSpace()) {
        library_.setExtraSpace(amount);
    }
    ~ExtraSpace() { library_.setExtraSpace(saved_); }
    ExtraSpace(const ExtraSpace&) = delete;
    ExtraSpace& operator=(const ExtraSpace&) = delete;

private:
    Library& library_;
    std::uint16_t saved_;
};

bool endsWithNoCase(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && cp1252::equalNoCase(s.substr(s.size() - tail.size()), tail);
}

// The whole file, or nothing with the reason in `why`.
std::optional<std::string> readWholeFile(const std::string& path, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        why = "read error";
        return std::nullopt;
    }
    return std::move(text).str();
}

// Writes `text` into a new file beside `path`, syncs it and renames it over
// `path`: a reader sees the old file or the whole new one, and a failure
// leaves the old one as it was. False with the reason in `why`.
bool replaceFile(const std::string& path, const std::string& text, std::string& why) {
    const std::filesystem::path target(path);
    std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    auto fail = [&](int error) {
        why = std::strerror(error);
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    };
    // mkstemp makes the file private; the new file keeps the mode of the one
    // it replaces, or gets the usual one for a document.
    struct stat old {};
    const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : mode_t(0644);
    if (::fchmod(fd, mode) != 0) return fail(errno);
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        done += std::size_t(n);
    }
    if (::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        why = std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        why = std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const std::string folder = target.parent_path().empty() ? std::string(".") : target.parent_path().string();
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

ircode::ExchangeResult readExchange(ircode::ExchangeFormat format, std::string_view text, const RemoteKey& into = {}) {
    return format == ircode::ExchangeFormat::Pronto ? ircode::readPronto(text, into) : ircode::readLircdConf(text);
}

// Copies the remotes named by `keys` from `source` into `target`, in that
// order; a remote that cannot be read or packed, or that the engine refuses,
// is left behind. Returns how many were written.
int copyRemotes(const Library& source, Library& target, const std::vector<RemoteKey>& keys) {
    int written = 0;
    for (const RemoteKey& key : keys) {
        std::optional<ircode::RemoteRecord> remote = source.fetch(key);
        if (!remote) continue;
        try {
            if (target.write(*remote)) ++written;
        } catch (const ircode::RecordError&) {
        }
    }
    return written;
}

}  // namespace

std::vector<std::string> exchangeFileFilters() {
    return {codewellText(kStrProntoFilter), codewellText(kStrLircdFilter)};
}

ircode::ExchangeFormat exchangeFormatOf(const ChosenFile& file) {
    if (endsWithNoCase(file.path, ".txt")) return ircode::ExchangeFormat::Pronto;
    if (endsWithNoCase(file.path, ".conf")) return ircode::ExchangeFormat::Lircd;
    return file.filter == 1 ? ircode::ExchangeFormat::Lircd : ircode::ExchangeFormat::Pronto;
}

// The engine's questions put to the LibraryUi while a command runs.
class LibraryCommands::EnginePrompts {
public:
    explicit EnginePrompts(LibraryUi& ui) : ui_(ui) { IRSetPromptHandler(&EnginePrompts::answer, this); }
    ~EnginePrompts() { IRSetPromptHandler(nullptr, nullptr); }
    EnginePrompts(const EnginePrompts&) = delete;
    EnginePrompts& operator=(const EnginePrompts&) = delete;

private:
    static int answer(void* context, void*, IRPromptKind kind, IRPromptIcon icon, const char*, const char* text) {
        auto* self = static_cast<EnginePrompts*>(context);
        const Message message(kMsgEngineSays, {text ? text : ""});
        try {
            if (kind == IR_PROMPT_RECOVER)
                return self->ui_.askYesNo(codewellText(kTitleEngine), message, true) ? 1 : 0;
            self->ui_.showMessage(message, icon == IR_ICON_STOP ? MessageIcon::Stop : MessageIcon::Exclamation);
        } catch (...) {
            // Nothing may leave through the engine; an unanswered recovery
            // question is a refusal.
            return 0;
        }
        return 1;
    }

    LibraryUi& ui_;
};

std::string defaultImportedRemotesLog() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    return (std::filesystem::path(folder.toStdString()) / "korvane" / "new_remotes.txt").string();
}

std::vector<std::string> libraryFilesUnder(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(
        folder, std::filesystem::directory_options::skip_permission_denied, ec);
    for (const std::filesystem::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        const std::string name = it->path().filename().string();
        if (name.size() >= 4 && cp1252::equalNoCase(std::string_view(name).substr(name.size() - 4), ".cml"))
            files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

LibraryCommands::LibraryCommands(LibraryUi& ui, desktop::ProcessRegistry* registry, LibraryCommandsOptions options)
    : ui_(ui), registry_(registry), options_(std::move(options)) {
    if (options_.importedRemotesLog.empty()) options_.importedRemotesLog = defaultImportedRemotesLog();
}

LibraryCommands::~LibraryCommands() = default;

void LibraryCommands::show(int id, std::vector<MessageArg> args, MessageIcon icon) {
    ui_.showMessage(Message(id, std::move(args)), icon);
}

bool LibraryCommands::libraryIsFree(const std::string& path) {
    try {
        if (registry_)
            desktop::requireLibraryFree(path, *registry_);
        else
            desktop::requireLibraryFree(path);
        return true;
    } catch (const MessageError& e) {
        ui_.showMessage(e.message(), MessageIcon::Exclamation);
        return false;
    }
}

bool LibraryCommands::writeBack(LibraryDocument& doc) {
    if (doc.writeBack()) return true;
    const auto& current = doc.current();
    show(ircode::kMsgWriteBackFailed,
         {current ? " " + current->manufacturer + " / " + current->type + " / " + current->model : std::string()},
         MessageIcon::Stop);
    return false;
}

std::unique_ptr<Library> LibraryCommands::openForEditing(const std::string& path) {
    try {
        return std::make_unique<Library>(path, editFlags(options_.administration), options_.administration);
    } catch (const ircode::LibraryOpenError& e) {
        show(ircode::openErrorMessage(e.code()));
        return nullptr;
    }
}

// ---- libraries ----------------------------------------------------------------------

std::unique_ptr<LibraryDocument> LibraryCommands::openLibrary(const std::string& path) {
    if (!libraryIsFree(path)) return nullptr;
    EnginePrompts prompts(ui_);
    std::unique_ptr<Library> library = openForEditing(path);
    if (!library) return nullptr;
    return std::make_unique<LibraryDocument>(std::move(library));
}

std::unique_ptr<LibraryDocument> LibraryCommands::newLibrary() {
    const std::optional<std::string> path = ui_.chooseSaveFile(codewellText(kTitleCreateLibrary));
    if (!path) return nullptr;
    std::uint32_t flags = 0;
    if (options_.administration &&
        ui_.askYesNo(codewellText(kStrLongTitle), Message(kMsgAskProtected), false))
        flags = ircode::kCreateProtected;
    // Asked before the file is made: creating replaces the file another
    // program may be working on.
    if (!libraryIsFree(*path)) return nullptr;
    // Flags 2 in the engine's creation flags are the IR command library kind,
    // which it gives every library not made of another kind.
    if (!Library::create(*path, flags)) {
        show(ircode::kMsgCreateFailed);
        return nullptr;
    }
    EnginePrompts prompts(ui_);
    std::unique_ptr<Library> library = openForEditing(*path);
    if (!library) return nullptr;
    return std::make_unique<LibraryDocument>(std::move(library));
}

std::unique_ptr<Library> LibraryCommands::createCopyTarget(const LibraryDocument& doc, const std::string& path) {
    // Creating a library replaces the file of that name: over the open
    // library it would truncate the file the document still works on.
    if (desktop::sameLibraryPath(path, doc.library().path()) || !Library::create(path, 0)) {
        show(ircode::kMsgCreateFailed);
        return nullptr;
    }
    try {
        return std::make_unique<Library>(path, ircode::kOpenReadWrite, options_.administration);
    } catch (const ircode::LibraryOpenError&) {
        show(ircode::kMsgCreateFailed);
        return nullptr;
    }
}

bool LibraryCommands::saveAs(LibraryDocument& doc) {
    const std::optional<std::string> path = ui_.chooseSaveFile(codewellText(kTitleSaveAs));
    if (!path) return false;
    // Written back first, so that the copy holds the edits and a failure
    // leaves no new file behind.
    if (!writeBack(doc)) return false;
    EnginePrompts prompts(ui_);
    std::unique_ptr<Library> target = createCopyTarget(doc, *path);
    if (!target) return false;
    {
        Busy busy(ui_);
        copyRemotes(doc.library(), *target, doc.library().remotes());
    }
    try {
        doc.replaceLibrary(std::move(target));
    } catch (const MessageError& e) {
        ui_.showMessage(e.message(), MessageIcon::Stop);
        return false;
    }
    return true;
}

void LibraryCommands::compact(LibraryDocument& doc) {
    if (!writeBack(doc)) return;
    Busy busy(ui_);
    doc.library().compact();
}

// ---- remotes ------------------------------------------------------------------------

void LibraryCommands::newRemote(LibraryDocument& doc, const RemoteKey& preset) {
    ui_.editRemote(RemoteDialogMode::Create, preset, [&doc](const RemoteKey& key) { doc.newRemote(key); });
}

void LibraryCommands::duplicateRemote(LibraryDocument& doc) {
    if (!doc.current()) {
        show(ircode::kMsgNoRemoteSelected);
        return;
    }
    const ircode::RemoteRecord& current = *doc.current();
    const RemoteKey preset{current.manufacturer, current.type, {}};
    ui_.editRemote(RemoteDialogMode::Duplicate, preset, [&doc](const RemoteKey& key) { doc.duplicateRemote(key); });
}

void LibraryCommands::renameRemote(LibraryDocument& doc) {
    if (!doc.current()) {
        show(ircode::kMsgNoRemoteSelected);
        return;
    }
    const ircode::RemoteRecord& current = *doc.current();
    const RemoteKey preset{current.manufacturer, current.type, current.model};
    ui_.editRemote(RemoteDialogMode::Rename, preset, [&doc](const RemoteKey& key) { doc.renameRemote(key); });
}

void LibraryCommands::deleteRemote(LibraryDocument& doc) {
    if (!doc.current()) {
        show(ircode::kMsgNoRemoteSelected);
        return;
    }
    if (!ui_.askYesNo(codewellText(kTitleDeleteRemote), Message(kMsgAreYouSure), false)) return;
    const ircode::RemoteRecord& current = *doc.current();
    try {
        doc.deleteRemote({current.manufacturer, current.type, current.model});
    } catch (const MessageError& e) {
        ui_.showMessage(e.message(), MessageIcon::Stop);
    }
}

// ---- import and export ---------------------------------------------------------------

std::vector<RemoteKey> LibraryCommands::importRemotes(LibraryDocument& doc, bool fromDirectory) {
    if (!(fromDirectory && options_.administration)) {
        const std::optional<std::string> path = ui_.chooseOpenFile(codewellText(kTitleImportFrom));
        if (!path) return {};
        return importFrom(doc, *path);
    }

    std::string start;
    {
        desktop::SettingsStore store = options_.settingsPath.empty() ? desktop::SettingsStore()
                                                                     : desktop::SettingsStore(options_.settingsPath);
        const desktop::Settings settings(store, options_.settingsProgramKey);
        start = settings.ReadSettingString("Command Library", "Import Directory", "", desktop::kPathCapacity, false);
    }
    const std::optional<std::string> folder = ui_.chooseDirectory(codewellText(kTitleImportDirectory), start);
    if (!folder) return {};
    if (!writeBack(doc)) return {};
    std::vector<RemoteKey> copied;
    // Imported records take no slack while the folder is read; the library
    // keeps its own amount afterwards.
    ExtraSpace noSlack(doc.library(), 0);
    for (const std::string& file : libraryFilesUnder(*folder)) {
        std::vector<RemoteKey> fromFile = importLibrary(doc, file);
        copied.insert(copied.end(), fromFile.begin(), fromFile.end());
    }
    return copied;
}

std::vector<RemoteKey> LibraryCommands::importFrom(LibraryDocument& doc, const std::string& path) {
    if (!libraryIsFree(path)) return {};
    if (!writeBack(doc)) return {};
    return importLibrary(doc, path);
}

std::vector<RemoteKey> LibraryCommands::importLibrary(LibraryDocument& doc, const std::string& path) {
    EnginePrompts prompts(ui_);
    std::unique_ptr<Library> source;
    try {
        source = std::make_unique<Library>(path, importFlags(options_.administration), false);
    } catch (const ircode::LibraryOpenError& e) {
        show(e.code() == ircode::kOpenErrorWrongKind ? int(kMsgImportNotIr) : ircode::kMsgOpenFailed);
        return {};
    }

    std::vector<RemoteKey> keys;
    try {
        keys = source->remotes();
    } catch (const MessageError& e) {
        ui_.showMessage(e.message(), MessageIcon::Stop);
    }
    // Copied under the keys the source lists them by.
    const std::vector<RemoteKey> copied =
        storeWithConflicts(doc, keys, [&](std::size_t i) { return source->fetch(keys[i]); });
    source.reset();
    if (!copied.empty()) {
        ui_.showImportSuccess(copied);
        if (options_.administration) logImported(copied);
    }
    return copied;
}

std::vector<RemoteKey> LibraryCommands::storeWithConflicts(LibraryDocument& doc, const std::vector<RemoteKey>& keys,
                                                           const FetchAt& fetch) {
    std::vector<RemoteKey> copied;
    std::optional<bool> replaceAll;  // set by Keep All (false) and Replace All (true)
    Busy busy(ui_);
    // A fetch or a write that fails skips the remote.
    auto copy = [&](std::size_t i) {
        std::optional<ircode::RemoteRecord> remote = fetch(i);
        if (!remote) return;
        try {
            if (doc.storeRemote(*remote)) copied.push_back(keys[i]);
        } catch (const ircode::RecordError&) {
        }
    };
    try {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (!doc.library().exists(keys[i])) {
                copy(i);
                continue;
            }
            bool replace = false;
            if (replaceAll) {
                replace = *replaceAll;
            } else {
                bool cancelled = false;
                switch (ui_.askImportConflict(keys[i])) {
                case ImportConflictAnswer::Keep: break;
                case ImportConflictAnswer::KeepAll: replaceAll = false; break;
                case ImportConflictAnswer::Replace: replace = true; break;
                case ImportConflictAnswer::ReplaceAll: replaceAll = replace = true; break;
                case ImportConflictAnswer::Cancel: cancelled = true; break;
                }
                if (cancelled) break;  // what was copied so far stays
            }
            // Written over the remote in place: a failed write leaves the
            // library's own version rather than none.
            if (replace) copy(i);
        }
    } catch (const MessageError& e) {
        ui_.showMessage(e.message(), MessageIcon::Stop);
    }
    return copied;
}

void LibraryCommands::logImported(const std::vector<RemoteKey>& copied) {
    // The list is a convenience of the library's keepers; a log that cannot
    // be written takes nothing from the import itself.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(options_.importedRemotesLog).parent_path(), ec);
    std::ofstream log(options_.importedRemotesLog, std::ios::binary | std::ios::app);
    for (const RemoteKey& key : copied) log << key.manufacturer << '\t' << key.type << '\t' << key.model << '\n';
}

int LibraryCommands::exportRemotes(LibraryDocument& doc) {
    const std::vector<RemoteKey> chosen = ui_.selectRemotesToExport(doc.library().remotes());
    if (chosen.empty()) return 0;
    const std::optional<std::string> path = ui_.chooseSaveFile(codewellText(kTitleExportTo));
    if (!path) return 0;
    if (!writeBack(doc)) return 0;
    EnginePrompts prompts(ui_);
    std::unique_ptr<Library> target = createCopyTarget(doc, *path);
    if (!target) return 0;
    int written = 0;
    {
        Busy busy(ui_);
        written = copyRemotes(doc.library(), *target, chosen);
    }
    // The remotes are only safe once the index is written at the close.
    if (!target->close()) {
        show(ircode::kMsgCopyWriteIndex, {*path}, MessageIcon::Stop);
        return written;
    }
    show(kMsgExportDone, {*path, written}, MessageIcon::Information);
    return written;
}

// ---- Pronto and lircd.conf files ---------------------------------------------------------

void LibraryCommands::showIssues(const std::vector<ircode::ExchangeIssue>& issues) {
    if (issues.empty()) return;
    std::vector<std::string> lines;
    lines.reserve(issues.size());
    for (const ircode::ExchangeIssue& issue : issues) lines.push_back(ircode::issueLine(issue));
    ui_.showExchangeIssues(lines);
}

std::vector<RemoteKey> LibraryCommands::importExchange(LibraryDocument& doc) {
    const std::optional<ChosenFile> file =
        ui_.chooseFileWithFilters(ChooserMode::Open, codewellText(kTitleImportExchange), exchangeFileFilters());
    if (!file) return {};
    return importExchangeFile(doc, file->path, exchangeFormatOf(*file));
}

std::vector<RemoteKey> LibraryCommands::importExchangeFile(LibraryDocument& doc, const std::string& path,
                                                          ircode::ExchangeFormat format) {
    std::string why;
    const std::optional<std::string> text = readWholeFile(path, why);
    if (!text) {
        ui_.showMessage(Message(kMsgExchangeCannotRead, {path}, why), MessageIcon::Exclamation);
        return {};
    }
    // A parse failure names the file and the line.
    auto showParseError = [&](const MessageError& e) {
        Message m = e.message();
        m.where = m.where.empty() ? path : path + ", " + m.where;
        ui_.showMessage(m, MessageIcon::Exclamation);
    };

    // The whole file is converted before the library is touched.
    ircode::ExchangeResult result;
    try {
        result = readExchange(format, *text);
    } catch (const MessageError& e) {
        if (format != ircode::ExchangeFormat::Pronto || e.id() != ircode::kMsgExchangeNoKeys) {
            showParseError(e);
            return {};
        }
        // Pronto code lists seldom say which remote they are: the user
        // names it, and every code of the file goes into that one remote.
        std::optional<RemoteKey> named;
        ui_.editRemote(RemoteDialogMode::Create, {}, [&named](const RemoteKey& key) { named = key; });
        if (!named) return {};
        try {
            result = readExchange(format, *text, *named);
        } catch (const MessageError& again) {
            showParseError(again);
            return {};
        }
    }

    std::vector<RemoteKey> copied;
    if (!result.remotes.empty()) {
        if (!writeBack(doc)) return {};
        std::vector<RemoteKey> keys;
        keys.reserve(result.remotes.size());
        for (const ircode::RemoteRecord& r : result.remotes) keys.push_back({r.manufacturer, r.type, r.model});
        copied = storeWithConflicts(doc, keys, [&](std::size_t i) { return std::optional(result.remotes[i]); });
        if (!copied.empty()) {
            ui_.showImportSuccess(copied);
            if (options_.administration) logImported(copied);
        }
    }
    showIssues(result.issues);
    return copied;
}

int LibraryCommands::exportExchangeFile(LibraryDocument& doc) {
    const std::vector<RemoteKey> chosen = ui_.selectRemotesToExport(doc.library().remotes());
    if (chosen.empty()) return 0;
    const std::optional<ChosenFile> file =
        ui_.chooseFileWithFilters(ChooserMode::Save, codewellText(kTitleExportExchange), exchangeFileFilters());
    if (!file) return 0;
    const std::string& path = file->path;
    const ircode::ExchangeFormat format = exchangeFormatOf(*file);
    // Renaming a text file over the open library would take the file from
    // under the document; over a library another program holds, from under
    // that program.
    if (desktop::sameLibraryPath(path, doc.library().path())) {
        show(kMsgExchangeOverLibrary, {path});
        return 0;
    }
    if (!libraryIsFree(path)) return 0;
    if (!writeBack(doc)) return 0;

    std::vector<ircode::RemoteRecord> remotes;
    std::vector<ircode::ExchangeIssue> issues;
    std::string text;
    int count = 0;
    {
        Busy busy(ui_);
        for (const RemoteKey& key : chosen) {
            if (std::optional<ircode::RemoteRecord> remote = doc.library().fetch(key))
                remotes.push_back(std::move(*remote));
            else
                issues.push_back({key, {}, "the remote cannot be read from the library and is not written"});
        }
        if (format == ircode::ExchangeFormat::Pronto) {
            for (std::size_t i = 0; i < remotes.size(); ++i)
                text += (i ? "\n" : "") + ircode::writePronto(remotes[i], issues);
        } else {
            text = ircode::writeLircdConf(remotes, issues);
        }
        // The count is what a reader of the file finds, not what was asked.
        count = int(readExchange(format, text).remotes.size());
    }
    std::string why;
    if (!replaceFile(path, text, why)) {
        ui_.showMessage(Message(kMsgExchangeCannotWrite, {path}, why), MessageIcon::Stop);
        return 0;
    }
    showIssues(issues);
    show(kMsgExchangeExportDone, {path, count}, MessageIcon::Information);
    return count;
}

}  // namespace kv::codewell
