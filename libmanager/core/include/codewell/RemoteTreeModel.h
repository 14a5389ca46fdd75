// The remote tree's model: one root item named after the library file, below
// it the manufacturers, below each its types, below each type its models.
// The children of every item are kept sorted (names without regard to case),
// and names are found the way the engine compares keys, without regard to
// the case of Windows-1252 letters, so "ACME" files under an existing "Acme".
//
// The model follows the document's change events: remotes added, stored,
// renamed and deleted are inserted and removed (a type left without models
// goes, then a manufacturer left without types), and the library replaced
// fills the tree again. After it has followed an event it re-emits it as
// changeFollowed(), so a view that selects items acts on the updated tree;
// aboutToFollow() comes before it changes anything, so that a view can tell
// selection changes made by the tree's own updates from the user's.
//
// Items show their names (UTF-8 of the stored Windows-1252); LevelRole tells
// root, manufacturer, type and model apart, for the view's images.
//
// Threads: the document's thread (the interface thread).
#pragma once

#include "ircode/LibraryDocument.h"

#include <QAbstractItemModel>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kv::codewell {

class RemoteTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Level { RootLevel, ManufacturerLevel, TypeLevel, ModelLevel };
    enum Role { LevelRole = Qt::UserRole + 1 };

    explicit RemoteTreeModel(ircode::LibraryDocument& doc, QObject* parent = nullptr);
    ~RemoteTreeModel() override;

    // Fills the tree again from the library.
    void reload();

    // The root item (the library), and the model item of a remote.
    QModelIndex rootItem() const;
    QModelIndex indexOf(const ircode::RemoteKey& key) const;
    // The deepest item on the way to a remote: its model item, else its
    // type, else its manufacturer, else the root.
    QModelIndex nearestItem(const ircode::RemoteKey& key) const;
    // The keys of a model item (names as the tree holds them); nothing for
    // any other item.
    std::optional<ircode::RemoteKey> keyOf(const QModelIndex& index) const;
    static Level levelOf(const QModelIndex& index);

    // Inserts the items of a remote that are missing; its model item.
    QModelIndex addRemote(const ircode::RemoteKey& key);
    // Removes the model item and the parents it leaves empty; the nearest
    // remaining ancestor (the root when the manufacturer went), or an invalid
    // index when the tree has no such remote.
    QModelIndex removeRemote(const ircode::RemoteKey& key);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    void aboutToFollow(const kv::ircode::LibraryChangeEvent& event);
    void changeFollowed(const kv::ircode::LibraryChangeEvent& event);

private:
    struct Node {
        std::string name;
        Level level = RootLevel;
        Node* parent = nullptr;
        std::vector<std::unique_ptr<Node>> children;  // sorted by name
    };

    void follow(const ircode::LibraryChangeEvent& event);
    QModelIndex indexOf(const Node* node) const;
    Node* find(Node* parent, const std::string& name) const;
    Node* nodeOf(const ircode::RemoteKey& key) const;
    Node* insertChild(Node* parent, const std::string& name, Level level);

    ircode::LibraryDocument& doc_;
    ListenerId subscription_ = 0;
    bool filling_ = false;  // inside reload()'s reset: no row signals
    Node top_;  // the invisible parent of the root item
};

}  // namespace kv::codewell
