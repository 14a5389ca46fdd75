// What the four setup dialogs of the Device menu share: the device document
// they edit, OK and Cancel, the remembered size and the way a refused value
// is shown.
//
// Each dialog is a view over one `model::DeviceDocument`. It reads the
// document's setup when it is built; OK writes back through the document
// only what the user changed (the document announces each change, so the
// windows that follow it redraw, and it counts as modified), Cancel or
// closing writes nothing. A value the dialog or the document refuses is
// shown as a message (its number and text) and the dialog stays open with the
// offending field focused. A field the user has not touched keeps the bytes
// the device holds, even where the dialog could not show them exactly.
//
// Size. Every setup dialog is resizable and remembers its size under
// "Dialog Box Sizes", named by its title (desktop/DialogSize.h): stored
// shortly after the user resizes it and when it closes; used when it opens
// only if it fits the screen and is not below the dialog's minimum.
//
// Use from a window:
//     designer::setup::ZoneSetupDialog dialog(document, this, &settings);
//     dialog.exec();
// `settings` may be null: the dialog then uses the user's settings store.
//
// Threads: the interface thread only, like every widget.
#pragma once

#include "base/MessageError.h"
#include "desktop/Settings.h"
#include "model/DeviceDocument.h"

#include <QDialog>
#include <QSize>
#include <QTimer>

#include <functional>
#include <memory>

class QDialogButtonBox;

namespace kv::designer::setup {

// Shows a refused value to the user. The default is a message box of the
// message's kind over `parent`; tests install their own.
using MessageShower = std::function<void(QWidget* parent, const kv::MessageError& error)>;
void showMessageBox(QWidget* parent, const kv::MessageError& error);

class SetupDialog : public QDialog {
    Q_OBJECT
public:
    ~SetupDialog() override;

    model::DeviceDocument& document() { return document_; }
    // The name the size is stored under: the dialog's title.
    const QString& sizeName() const { return sizeName_; }

    void setMessageShower(MessageShower shower) { shower_ = std::move(shower); }

    // OK: writes the changes and closes, or shows why not and stays open.
    void accept() override;
    void done(int result) override;

protected:
    SetupDialog(model::DeviceDocument& document, const QString& title, QWidget* parent, desktop::Settings* settings);

    // Writes what changed into the document. False after a refusal has been
    // shown (through `refuse`); nothing has been written then.
    virtual bool commit() = 0;

    // Shows `error` and puts the focus on `field` (may be null).
    void refuse(const kv::MessageError& error, QWidget* field);

    // The OK / Cancel row every dialog ends with.
    QDialogButtonBox* makeButtons();

    bool isController() const;

    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void restoreSize();
    void storeSize();

    model::DeviceDocument& document_;
    QString sizeName_;
    std::unique_ptr<desktop::SettingsStore> ownStore_;
    std::unique_ptr<desktop::Settings> ownSettings_;
    desktop::Settings* settings_;
    MessageShower shower_ = showMessageBox;
    bool restored_ = false;
    QSize storedSize_;   // the size the store holds (or the one the dialog opened at)
    QTimer storeTimer_;  // a drag resizes many times; the size is stored once it rests
};

}  // namespace kv::designer::setup
