// Placeholder until the remote tree lands.
#include "codewell/views/RemoteTreeView.h"

namespace kv::codewell {

RemoteTreeView::RemoteTreeView(ircode::LibraryDocument& doc, QWidget* parent) : QTreeView(parent), doc_(doc) {}
RemoteTreeView::~RemoteTreeView() = default;
bool RemoteTreeView::selectRemote(const ircode::RemoteKey& key) { return doc_.load(key); }

}  // namespace kv::codewell
