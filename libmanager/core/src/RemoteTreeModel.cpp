/*
 * Presents a library document as a one-column Qt item tree: a root item named after the library
 * file, manufacturers under it, types under those and models as leaves. Each node owns its
 * children through unique_ptrs, kept sorted by before(), and every model index carries a raw Node
 * pointer. The model subscribes to the document on construction and follows each change event by
 * inserting or removing only the affected branch, or by a full reset when the library is replaced.
 * Names stay in CP-1252 and are converted to UTF-8 only in data().
 */
#include "codewell/RemoteTreeModel.h"

#include "base/Cp1252.h"

#include <QFileInfo>

#include <algorithm>

namespace kv::codewell {
namespace {

// Sibling order: without regard to case, then by bytes, so that names that
// differ only in case still have a fixed order.
bool before(const std::string& a, const std::string& b) {
    // "Sony" and "sony" tie without case, then the byte order puts "Sony" first because 'S' is
    // below 's'.
    const int c = cp1252::compareNoCase(a, b);
    return c != 0 ? c < 0 : a < b;
}

std::string libraryName(const ircode::Library& library) {
    // Only the file name, without its folder.
    return QFileInfo(QString::fromStdString(library.path())).fileName().toStdString();
}

}  // namespace

RemoteTreeModel::RemoteTreeModel(ircode::LibraryDocument& doc, QObject* parent) : QAbstractItemModel(parent), doc_(doc) {
    reload();
    // The callback captures this; the destructor unsubscribes so no event reaches a destroyed
    // model.
    subscription_ = doc_.subscribe([this](const ircode::LibraryChangeEvent& e) { follow(e); });
}

RemoteTreeModel::~RemoteTreeModel() { doc_.unsubscribe(subscription_); }

void RemoteTreeModel::reload() {
    beginResetModel();
    // Suppresses insertChild's per-row signals, which would be wrong inside a reset.
    filling_ = true;
    // Drops the whole old tree, invalidating every index; that is why this happens between
    // beginResetModel and endResetModel.
    top_.children.clear();
    auto root = std::make_unique<Node>();
    // The file name is already in the platform's encoding, not a stored name.
    root->name = cp1252::fromUtf8(libraryName(doc_.library()));
    root->level = RootLevel;
    root->parent = &top_;
    top_.children.push_back(std::move(root));
    const ircode::Library& library = doc_.library();
    for (const std::string& m : library.manufacturers()) {
        Node* mn = insertChild(top_.children.front().get(), m, ManufacturerLevel);
        for (const std::string& t : library.types(m)) {
            Node* tn = insertChild(mn, t, TypeLevel);
            for (const std::string& model : library.models(m, t)) insertChild(tn, model, ModelLevel);
        }
    }
    filling_ = false;
    endResetModel();
}

RemoteTreeModel::Node* RemoteTreeModel::find(Node* parent, const std::string& name) const {
    if (!parent) return nullptr;
    for (const auto& child : parent->children)
        if (cp1252::equalNoCase(child->name, name)) return child.get();
    return nullptr;
}

RemoteTreeModel::Node* RemoteTreeModel::nodeOf(const ircode::RemoteKey& key) const {
    if (top_.children.empty()) return nullptr;
    Node* m = find(top_.children.front().get(), key.manufacturer);
    return find(find(m, key.type), key.model);
}

// Inserts at the sorted position (the children are always sorted), or
// returns the child that has the name already. Emits the insertion only for
// items already in the model; reload() resets around its filling.
RemoteTreeModel::Node* RemoteTreeModel::insertChild(Node* parent, const std::string& name, Level level) {
    // A name equal to a sibling apart from case reuses that sibling, so one level never holds both
    // "Sony" and "SONY".
    if (Node* existing = find(parent, name)) return existing;
    auto& siblings = parent->children;
    const auto at = std::upper_bound(siblings.begin(), siblings.end(), name,
                                     [](const std::string& n, const auto& node) { return before(n, node->name); });
    const int row = static_cast<int>(at - siblings.begin());
    auto node = std::make_unique<Node>();
    node->name = name;
    node->level = level;
    node->parent = parent;
    Node* raw = node.get();
    // For a manufacturer the parent is the root item; for the root holder top_, indexOf gives the
    // invalid index Qt takes as the top level.
    if (!filling_) beginInsertRows(indexOf(parent), row, row);
    siblings.insert(at, std::move(node));
    if (!filling_) endInsertRows();
    return raw;
}

QModelIndex RemoteTreeModel::addRemote(const ircode::RemoteKey& key) {
    if (top_.children.empty()) return {};
    Node* m = insertChild(top_.children.front().get(), key.manufacturer, ManufacturerLevel);
    Node* t = insertChild(m, key.type, TypeLevel);
    return indexOf(insertChild(t, key.model, ModelLevel));
}

QModelIndex RemoteTreeModel::removeRemote(const ircode::RemoteKey& key) {
    Node* node = nodeOf(key);
    if (!node) return {};
    // Climb to the highest item the removal leaves empty; the root stays.
    while (node->parent->level != RootLevel && node->parent->children.size() == 1) node = node->parent;
    Node* parent = node->parent;
    auto& siblings = parent->children;
    const auto at = std::find_if(siblings.begin(), siblings.end(), [&](const auto& n) { return n.get() == node; });
    const int row = static_cast<int>(at - siblings.begin());
    beginRemoveRows(indexOf(parent), row, row);
    siblings.erase(at);
    endRemoveRows();
    // The parent of the removed branch, which stays in the tree.
    return indexOf(parent);
}

void RemoteTreeModel::follow(const ircode::LibraryChangeEvent& e) {
    using ircode::LibraryChange;
    // Listeners get aboutToFollow before the tree changes and changeFollowed after, for every
    // event kind.
    Q_EMIT aboutToFollow(e);
    switch (e.kind) {
    case LibraryChange::RemoteAdded:
    case LibraryChange::RemoteStored:
        // Storing a remote already in the tree finds its nodes and changes nothing.
        addRemote(e.key);
        break;
    case LibraryChange::RemoteRenamed:
        // A rename moves the item to its new sorted place, possibly under another manufacturer or
        // type.
        removeRemote(e.oldKey);
        addRemote(e.key);
        break;
    case LibraryChange::RemoteDeleted:
        removeRemote(e.key);
        break;
    case LibraryChange::LibraryReplaced:
        reload();
        break;
    default:
        break;
    }
    Q_EMIT changeFollowed(e);
}

QModelIndex RemoteTreeModel::rootItem() const { return top_.children.empty() ? QModelIndex{} : index(0, 0); }

QModelIndex RemoteTreeModel::indexOf(const ircode::RemoteKey& key) const { return indexOf(nodeOf(key)); }

QModelIndex RemoteTreeModel::indexOf(const Node* node) const {
    if (!node || node == &top_ || !node->parent) return {};
    const auto& siblings = node->parent->children;
    const auto at = std::find_if(siblings.begin(), siblings.end(), [&](const auto& n) { return n.get() == node; });
    if (at == siblings.end()) return {};
    // createIndex stores a non-const pointer, hence the const_cast.
    return createIndex(static_cast<int>(at - siblings.begin()), 0, const_cast<Node*>(node));
}

QModelIndex RemoteTreeModel::nearestItem(const ircode::RemoteKey& key) const {
    if (top_.children.empty()) return {};
    Node* node = top_.children.front().get();
    // Descends as far as the names match: a known manufacturer with an unknown type yields the
    // manufacturer's item.
    for (const std::string* name : {&key.manufacturer, &key.type, &key.model}) {
        Node* child = find(node, *name);
        if (!child) break;
        node = child;
    }
    return indexOf(node);
}

std::optional<ircode::RemoteKey> RemoteTreeModel::keyOf(const QModelIndex& index) const {
    // Only model leaves map to a key; an invalid index reads as RootLevel and is rejected too.
    if (levelOf(index) != ModelLevel || !index.isValid()) return std::nullopt;
    const auto* model = static_cast<const Node*>(index.internalPointer());
    // The key uses the tree's spelling, which is that of the first remote inserted under a name
    // differing only in case.
    return ircode::RemoteKey{model->parent->parent->name, model->parent->name, model->name};
}

RemoteTreeModel::Level RemoteTreeModel::levelOf(const QModelIndex& index) {
    if (!index.isValid()) return RootLevel;
    return static_cast<const Node*>(index.internalPointer())->level;
}

QModelIndex RemoteTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    // An invalid parent means top_, whose only child is the root item.
    const Node* p = parent.isValid() ? static_cast<const Node*>(parent.internalPointer()) : &top_;
    if (row >= static_cast<int>(p->children.size())) return {};
    return createIndex(row, 0, p->children[static_cast<std::size_t>(row)].get());
}

QModelIndex RemoteTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    return indexOf(static_cast<const Node*>(child.internalPointer())->parent);
}

int RemoteTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    const Node* p = parent.isValid() ? static_cast<const Node*>(parent.internalPointer()) : &top_;
    return static_cast<int>(p->children.size());
}

int RemoteTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant RemoteTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const auto* node = static_cast<const Node*>(index.internalPointer());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return QString::fromStdString(cp1252::toUtf8(node->name));
    case LevelRole:
        return static_cast<int>(node->level);
    default:
        return {};
    }
}

}  // namespace kv::codewell
