/*
 * Holds the state shared across the whole designer: the settings store, the process registry, the
 * recent-files list and a function that reports the held keyboard modifiers. The constructor loads
 * the recent files. registerProcess installs the query handler before registering. The destructor
 * unregisters the process and shuts the Pointwatch hook only when installHook succeeded.
 * Remembered folders, the dialog-size reset, the engineering-mode switch and the extended
 * communication-error flag all read or write the same settings object.
 */
#include "designer/app/DesignerApplication.h"

#include "designer/view/DesignView.h"

#include "desktop/DialogSize.h"
#include "pwhook/Pointwatch.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

namespace kv::designer {

namespace {
constexpr std::string_view kSavedDirectories = "Saved Directories";
constexpr std::string_view kOpenSave = "OpenSave";
}  // namespace

// settings_ is built from store_ after the path is moved in, so store_ must be declared before
// settings_.
DesignerApplication::DesignerApplication(std::filesystem::path storePath, QObject* parent)
    : QObject(parent),
      store_(std::move(storePath)),
      settings_(store_, std::string(desktop::kDesignerProgramKey)),
      registry_(std::make_unique<desktop::ProcessRegistry>()),
      recentFiles_(settings_),
      modifiers_([] { return QGuiApplication::queryKeyboardModifiers(); }) {
    recentFiles_.load();
}

DesignerApplication::~DesignerApplication() {
    unregisterProcess();
    if (hookMessage_ != 0) Pointwatch_UnInitialize();
}

bool DesignerApplication::registerProcess() {
    // The handler is set before registering, so a query that arrives right after registration is
    // already answered with the editor's library paths.
    registry_->setQueryHandler(desktop::libraryHolderHandler([this] { return editorLibraries_.paths(); }));
    return registry_->RegisterProcess(desktop::kDesignerServices);
}

void DesignerApplication::unregisterProcess() { registry_->UnregisterProcess(); }

QString DesignerApplication::findApplicationFolder() {
    // The running executable, not the working folder: the library editor and
    // the device template stand beside the program.
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    // canonicalFilePath follows the link to the real executable and gives an empty string when the
    // link cannot be read. Only then is Qt's application folder used, and that only when an
    // application object exists.
    const QString target = exe.canonicalFilePath();
    if (!target.isEmpty()) return QFileInfo(target).absolutePath();
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return {};
}

bool DesignerApplication::setApplicationFolder(const QString& folder) {
    // An empty or non-directory folder is refused and the previous folder is kept.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
    applicationFolder_ = folder;
    return true;
}

bool DesignerApplication::resetDialogSizesIfAsked(Qt::KeyboardModifiers held, const std::function<bool()>& confirm) {
    const auto both = Qt::ShiftModifier | Qt::ControlModifier;
    // Both Shift and Ctrl must be held, and other keys may be held too; the user is asked to
    // confirm only when they are.
    if ((held & both) != both) return false;
    if (!confirm()) return false;
    desktop::resetDialogSizes(settings_);
    return true;
}

bool DesignerApplication::installHook() {
    // hookMessage_ stays 0 until Pointwatch_Initialize succeeds, so a second call does nothing,
    // and a failed one can be retried.
    if (hookMessage_ != 0) return true;
    hookMessage_ = Pointwatch_Initialize();
    // The views end their hover state on the hook's "pointer left" notice.
    if (hookMessage_ != 0) CMZA1DesignView::setPointwatchEventType(int(hookMessage_));
    return hookMessage_ != 0;
}

bool DesignerApplication::extendedCommErrors() const {
    // Reads an integer under Debug / "Extended COM Errors" with a default of 0; any nonzero value
    // turns the extra detail on.
    return settings_.ReadSettingInt("Debug", "Extended COM Errors", 0, true) != 0;
}

bool DesignerApplication::aboutBoxClosed() {
    const auto all = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    // Shift, Ctrl and Alt must all be held as the box closes. The mode only ever turns on here, so
    // once it is on, later closings return false.
    if (engineeringMode_ || (heldModifiers() & all) != all) return false;
    engineeringMode_ = true;
    QApplication::beep();
    Q_EMIT engineeringModeChanged(true);
    return true;
}

QString DesignerApplication::lastFolder() const {
    // The folder is kept as file-name-encoded bytes and decoded here, the reverse of
    // setLastFolder; nothing stored gives an empty folder.
    const std::string stored = settings_.ReadSettingString(kSavedDirectories, kOpenSave, "", desktop::kPathCapacity, false);
    return QFile::decodeName(QByteArray::fromStdString(stored));
}

void DesignerApplication::setLastFolder(const QString& folder) {
    settings_.WriteSettingString(kSavedDirectories, kOpenSave, QFile::encodeName(folder).toStdString(), false);
}

void DesignerApplication::rememberOpened(const QString& path) {
    // With remembering turned off, neither the recent list nor the last folder changes.
    if (!remembersFiles_) return;
    recentFiles_.add(path);
    setLastFolder(QFileInfo(path).absolutePath());
}

}  // namespace kv::designer
