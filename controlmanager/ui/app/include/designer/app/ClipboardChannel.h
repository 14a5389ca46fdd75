// Where the designer's copies of buttons, macros and keypad pages are kept:
// the bytes of one clipboard block (model/ClipboardBlock.h) under the
// program's private MIME type, so that a copy made in one window, or in one
// running designer, is pasted in another.
//
// Two channels:
// - `SystemClipboardChannel`, the default: the desktop's clipboard
//   (QClipboard) with a QMimeData holding the private type only.
// - `FileClipboardChannel`, chosen by the environment variable
//   KORVANE_CLIPBOARD_DIR: one file in that folder holding the MIME type's
//   name and the bytes. Some platforms have no clipboard shared between
//   processes -- the offscreen platform keeps its clipboard inside the
//   process -- so two designers there (headless runs, their tests) share
//   copies through the folder instead. The file is replaced atomically (a
//   temporary file renamed over it), so a reader sees the old copy or the
//   new one, never part of one; a change by any process is announced
//   through a watch on the folder.
//
// `changed` is emitted whenever what the channel holds may have changed
// (including by another program); `hasBlock` tells whether it holds the
// private type now.
//
// Threads: the interface thread only.
#pragma once

#include "base/MessageError.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QFileSystemWatcher;

namespace kv::designer {

// The private type of a copy. The program's clipboard format is named "MZA
// Data 2.0" (string 16007); this is that format's name as a MIME type, the
// one name every copy and paste of the program uses.
inline constexpr char kClipboardMimeType[] = "application/x-korvane-mza-data-2.0";

// The environment variable naming a folder for the file-backed channel.
inline constexpr char kClipboardDirVariable[] = "KORVANE_CLIPBOARD_DIR";

// Largest block accepted from the channel: far above a keypad page with
// every macro full, far below what would strain the program.
inline constexpr qint64 kClipboardMaxBytes = 64 * 1024 * 1024;

class ClipboardChannel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ClipboardChannel() override = default;

    // True when the channel holds bytes of the private type.
    virtual bool hasBlock() const = 0;
    // Those bytes; nullopt when there are none (or they cannot be read).
    virtual std::optional<QByteArray> read() const = 0;
    // Puts `bytes` on the channel under the private type, replacing what it
    // held. Throws MessageError (62008, with the reason) when it cannot;
    // the channel then holds what it held before or nothing of ours.
    virtual void write(const QByteArray& bytes) = 0;

    // The channel the environment asks for: the file-backed one when
    // KORVANE_CLIPBOARD_DIR is set and not empty, else the system clipboard.
    static std::unique_ptr<ClipboardChannel> fromEnvironment();

Q_SIGNALS:
    void changed();
};

class SystemClipboardChannel : public ClipboardChannel {
    Q_OBJECT
public:
    explicit SystemClipboardChannel(QObject* parent = nullptr);
    bool hasBlock() const override;
    std::optional<QByteArray> read() const override;
    void write(const QByteArray& bytes) override;
};

class FileClipboardChannel : public ClipboardChannel {
    Q_OBJECT
public:
    // The copy lives in `folder`/clipboard; the folder is made when missing.
    explicit FileClipboardChannel(const QString& folder, QObject* parent = nullptr);
    ~FileClipboardChannel() override;
    bool hasBlock() const override;
    std::optional<QByteArray> read() const override;
    void write(const QByteArray& bytes) override;

    QString filePath() const;

private:
    QString folder_;
    QFileSystemWatcher* watcher_ = nullptr;
};

}  // namespace kv::designer
