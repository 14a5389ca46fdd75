// The remote dialog of New, Duplicate and Rename: manufacturer and type
// drop-down boxes (the library's names, then the preferred names of the
// naming aids), the model box, 20 characters each. "Create New Remote"
// starts with the caller's keys and the focus on the manufacturer;
// "Duplicate Current Remote" with the keys, the model emptied, and
// "Rename Current Remote" with the keys, both with the focus on the model.
// The type box is refilled whenever the manufacturer changes. OK hands the
// keys (Windows-1252) to `accept`; a MessageError from it, or a name the
// library cannot store, is shown and the dialog stays open.
//
// Threads: the interface thread.
#pragma once

#include "codewell/LibraryCommands.h"
#include "codewell/NamingAids.h"
#include "ircode/Library.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLineEdit;

namespace kv::codewell {

class RemoteDialog : public QDialog {
    Q_OBJECT
public:
    RemoteDialog(RemoteDialogMode mode, const ircode::Library& library, const NamingAids& aids,
                 const ircode::RemoteKey& preset, std::function<void(const ircode::RemoteKey&)> accept,
                 QWidget* parent = nullptr);
    ~RemoteDialog() override;

    QComboBox& manufacturerBox() { return *manufacturer_; }
    QComboBox& typeBox() { return *type_; }
    QLineEdit& modelBox() { return *model_; }

    // How a refusal is shown; the default is a message box. Tests record it.
    using MessageSink = std::function<void(const std::exception&)>;
    void setMessageSink(MessageSink sink) { showMessage_ = std::move(sink); }

    // OK: the keys go to `accept`; the dialog closes when it takes them.
    void accept() override;

private:
    void refillTypes();

    const ircode::Library& library_;
    const NamingAids& aids_;
    std::function<void(const ircode::RemoteKey&)> accept_;
    QComboBox* manufacturer_;
    QComboBox* type_;
    QLineEdit* model_;
    MessageSink showMessage_;
};

}  // namespace kv::codewell
