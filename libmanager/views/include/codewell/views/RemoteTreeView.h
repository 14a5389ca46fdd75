// The remote tree of a library window: the library's file name, its
// manufacturers, their types and their models. Selecting a model makes it
// the document's current remote; selecting anything else clears it. The
// tree follows the document's change events (remotes added, stored,
// renamed, deleted; the library replaced): a remote made current is
// selected, a renamed one stays selected under its new keys, and after a
// delete the nearest remaining ancestor is. While the tree changes, its
// selection notifications load nothing.
//
// Folders (root, manufacturers, types) show a closed folder, an open one
// while selected; models show the remote image.
//
// Threads: the interface thread.
#pragma once

#include "ircode/LibraryDocument.h"

#include <QTreeView>

namespace kv::codewell {

class RemoteTreeModel;

class RemoteTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit RemoteTreeView(ircode::LibraryDocument& doc, QWidget* parent = nullptr);
    ~RemoteTreeView() override;

    // Selects the model item of a remote (which loads it); false when the
    // tree has no such remote.
    bool selectRemote(const ircode::RemoteKey& key);

    RemoteTreeModel& treeModel() { return *model_; }

private:
    void followChange(const ircode::LibraryChangeEvent& event);
    void selectionMoved();
    // Selected model: load it; anything else: clear. A refusal is shown.
    void loadSelection();
    // Selects without loading: the document is already where the tree follows.
    void selectQuietly(const QModelIndex& index);

    ircode::LibraryDocument& doc_;
    RemoteTreeModel* model_;
    bool quiet_ = false;
    int following_ = 0;  // inside the tree's update for a document change
};

}  // namespace kv::codewell
