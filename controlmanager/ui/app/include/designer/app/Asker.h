// Everything the designer's commands ask the user or show to the user goes
// through an Asker: questions, names, file and device choices, the job info
// form, the memory figures and failure messages.
//
// `DialogAsker` shows real dialogs (modal, parented on the main window);
// tests give the commands an Asker of their own that answers at once, so no
// modal loop runs in a test.
//
// Threads: the interface thread only.
#pragma once

#include "base/MessageError.h"
#include "compiler/Transfer.h"
#include "desktop/Settings.h"
#include "model/JobInfo.h"
#include "model/SystemFile.h"

#include <QMessageBox>
#include <QString>

#include <optional>

class QWidget;

namespace kv::designer {

class Asker {
public:
    virtual ~Asker() = default;

    // A question with the given buttons; the button pressed (Cancel, or No
    // when there is no Cancel, when the box is closed).
    virtual QMessageBox::StandardButton question(const QString& caption, const QString& text,
                                                 QMessageBox::StandardButtons buttons) = 0;
    // A failure: the message's text with its number and the icon of its kind.
    virtual void showError(const MessageError& error) = 0;
    // A plain notice.
    virtual void inform(const QString& caption, const QString& text) = 0;

    // A name of at most `maxLength` characters; nullopt on Cancel.
    virtual std::optional<QString> askName(const QString& caption, const QString& prompt, const QString& initial,
                                           int maxLength) = 0;
    // The type of a new device (19 or 20); nullopt on Cancel.
    virtual std::optional<int> chooseDeviceType() = 0;
    // A system file to open or to create, starting in `folder`.
    virtual std::optional<QString> chooseSystemToOpen(const QString& caption, const QString& folder) = 0;
    virtual std::optional<QString> chooseSystemToCreate(const QString& caption, const QString& folder) = 0;
    // One in-use slot of `system`; nullopt on Cancel.
    virtual std::optional<int> chooseDevice(const QString& caption, const model::SystemFile& system) = 0;
    // The job info form, filled with `info`; the edited info, or nullopt on
    // Cancel.
    virtual std::optional<model::JobInfo> editJobInfo(const model::JobInfo& info) = 0;
    // The memory figures of one device.
    virtual void showMemoryUsage(const QString& deviceName, const std::string& modelName,
                                 const compiler::MemoryUsage& usage) = 0;

    // The warning before pasted buttons overwrite others: Yes/No, with the
    // box "Don't show this message next time.". What was answered and
    // whether the box was ticked. By default a plain Yes/No question whose
    // box stays clear.
    struct PasteWarningReply {
        bool paste = false;
        bool dontShowAgain = false;
    };
    virtual PasteWarningReply pasteWarning(const QString& text);
};

// The Asker of the running program.
class DialogAsker : public Asker {
public:
    // `parent` parents the dialogs; `settings` keeps their sizes.
    DialogAsker(QWidget* parent, desktop::Settings& settings);

    QMessageBox::StandardButton question(const QString& caption, const QString& text,
                                         QMessageBox::StandardButtons buttons) override;
    void showError(const MessageError& error) override;
    void inform(const QString& caption, const QString& text) override;
    std::optional<QString> askName(const QString& caption, const QString& prompt, const QString& initial,
                                   int maxLength) override;
    std::optional<int> chooseDeviceType() override;
    std::optional<QString> chooseSystemToOpen(const QString& caption, const QString& folder) override;
    std::optional<QString> chooseSystemToCreate(const QString& caption, const QString& folder) override;
    std::optional<int> chooseDevice(const QString& caption, const model::SystemFile& system) override;
    std::optional<model::JobInfo> editJobInfo(const model::JobInfo& info) override;
    void showMemoryUsage(const QString& deviceName, const std::string& modelName,
                         const compiler::MemoryUsage& usage) override;
    PasteWarningReply pasteWarning(const QString& text) override;

private:
    QWidget* parent_;
    desktop::Settings& settings_;
};

// The file-chooser filter of system files.
QString systemFileFilter();

// A device's stored name (Windows-1252) for a widget, and back. The way back
// throws MessageError when the text holds a character the files cannot store.
QString fromStored(const std::string& text);
std::string toStored(const QString& text, const char* what = "name");

}  // namespace kv::designer
