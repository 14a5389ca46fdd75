// The remote tree of a library window: the library's file name, its
// manufacturers, their types and their models. Selecting a model makes it
// the document's current remote; selecting anything else clears it. The
// tree follows the document's change events (remotes added, stored,
// renamed, deleted; the library replaced).
//
// Threads: the interface thread.
#pragma once

#include "ircode/LibraryDocument.h"

#include <QTreeView>

namespace kv::codewell {

class RemoteTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit RemoteTreeView(ircode::LibraryDocument& doc, QWidget* parent = nullptr);
    ~RemoteTreeView() override;

    // Selects the model item of a remote (which loads it); false when the
    // tree has no such remote.
    bool selectRemote(const ircode::RemoteKey& key);

private:
    ircode::LibraryDocument& doc_;
};

}  // namespace kv::codewell
