// Placeholder until the remote dialog lands.
#include "codewell/views/RemoteDialog.h"

namespace kv::codewell {

RemoteDialog::RemoteDialog(RemoteDialogMode, const ircode::Library&, const NamingAids&, const ircode::RemoteKey&,
                           std::function<void(const ircode::RemoteKey&)> accept, QWidget* parent)
    : QDialog(parent), accept_(std::move(accept)) {}
RemoteDialog::~RemoteDialog() = default;

}  // namespace kv::codewell
