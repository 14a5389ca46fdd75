#include "designer/app/ClipboardChannel.h"

#include "designer/app/ShellMessages.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QMimeData>
#include <QSaveFile>

namespace kv::designer {

namespace {

constexpr char kFileName[] = "clipboard";

MessageError notWritten(const QString& why) { return shellError(kMsgClipboardNotWritten, {}, why.toStdString()); }

}  // namespace

std::unique_ptr<ClipboardChannel> ClipboardChannel::fromEnvironment() {
    const QString folder = qEnvironmentVariable(kClipboardDirVariable);
    if (!folder.isEmpty()) return std::make_unique<FileClipboardChannel>(folder);
    return std::make_unique<SystemClipboardChannel>();
}

// ---- the desktop's clipboard -------------------------------------------------------------------

SystemClipboardChannel::SystemClipboardChannel(QObject* parent) : ClipboardChannel(parent) {
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &ClipboardChannel::changed);
}

bool SystemClipboardChannel::hasBlock() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasFormat(QString::fromLatin1(kClipboardMimeType));
}

std::optional<QByteArray> SystemClipboardChannel::read() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    const QString type = QString::fromLatin1(kClipboardMimeType);
    if (!data || !data->hasFormat(type)) return std::nullopt;
    QByteArray bytes = data->data(type);
    if (bytes.size() > kClipboardMaxBytes) return std::nullopt;
    return bytes;
}

void SystemClipboardChannel::write(const QByteArray& bytes) {
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kClipboardMimeType), bytes);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(data);  // the clipboard owns it now
    // The platform may refuse the clipboard without saying so (another
    // program holds it): what it holds afterwards tells.
    const QMimeData* now = clipboard->mimeData();
    if (!now || now->data(QString::fromLatin1(kClipboardMimeType)) != bytes)
        throw notWritten(QStringLiteral("the desktop's clipboard did not take it"));
}

// ---- the shared folder ---------------------------------------------------------------------------

FileClipboardChannel::FileClipboardChannel(const QString& folder, QObject* parent)
    : ClipboardChannel(parent), folder_(QDir(folder).absolutePath()) {
    QDir().mkpath(folder_);
    watcher_ = new QFileSystemWatcher(this);
    // The file is renamed over, which the folder's watch sees; the file's own
    // watch would end with the file it watched.
    if (QFileInfo(folder_).isDir()) watcher_->addPath(folder_);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &ClipboardChannel::changed);
}

FileClipboardChannel::~FileClipboardChannel() = default;

QString FileClipboardChannel::filePath() const { return QDir(folder_).filePath(QString::fromLatin1(kFileName)); }

namespace {

// The file: the MIME type's name, a newline, the block's bytes. Opens it and
// reads past the name; false when it is not such a file.
bool openCopy(QFile& file) {
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray type = QByteArray(kClipboardMimeType) + '\n';
    if (file.size() < type.size() || file.size() > kClipboardMaxBytes + type.size()) return false;
    return file.read(type.size()) == type;
}

}  // namespace

std::optional<QByteArray> FileClipboardChannel::read() const {
    QFile file(filePath());
    if (!openCopy(file)) return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return bytes;
}

bool FileClipboardChannel::hasBlock() const {
    QFile file(filePath());
    return openCopy(file);
}

void FileClipboardChannel::write(const QByteArray& bytes) {
    if (!QDir().mkpath(folder_)) throw notWritten(QStringLiteral("the folder %1 cannot be made").arg(folder_));
    if (watcher_->directories().isEmpty()) watcher_->addPath(folder_);
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly)) throw notWritten(file.errorString());
    file.write(kClipboardMimeType);
    file.write("\n", 1);
    file.write(bytes);
    if (!file.commit()) throw notWritten(file.errorString());
}

}  // namespace kv::designer
