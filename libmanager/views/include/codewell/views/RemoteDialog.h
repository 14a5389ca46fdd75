// The remote dialog of New, Duplicate and Rename: manufacturer and type
// drop-down boxes (the library's names, then the preferred names of the
// naming aids), the model box, 20 characters each. OK hands the keys to
// `accept`; a MessageError from it is shown and the dialog stays open.
//
// Threads: the interface thread.
#pragma once

#include "codewell/LibraryCommands.h"
#include "codewell/NamingAids.h"
#include "ircode/Library.h"

#include <QDialog>

#include <functional>

namespace kv::codewell {

class RemoteDialog : public QDialog {
    Q_OBJECT
public:
    RemoteDialog(RemoteDialogMode mode, const ircode::Library& library, const NamingAids& aids,
                 const ircode::RemoteKey& preset, std::function<void(const ircode::RemoteKey&)> accept,
                 QWidget* parent = nullptr);
    ~RemoteDialog() override;

private:
    std::function<void(const ircode::RemoteKey&)> accept_;
};

}  // namespace kv::codewell
