/*
 * Shows the library's remotes as a tree over a RemoteTreeModel and keeps the tree's selection and
 * the document's current remote in step both ways. A selection the user makes loads that remote
 * into the document, or clears the document when no remote is selected. A change the document
 * reports is followed by moving the selection without loading. Two guards keep those directions
 * apart: following_ counts changes the model is following, and quiet_ is set while the view itself
 * moves the selection.
 */
#include "codewell/views/RemoteTreeView.h"

#include "MessageBoxes.h"
#include "codewell/RemoteTreeModel.h"

#include <QHeaderView>
#include <QStyle>
#include <QStyledItemDelegate>

namespace kv::codewell {
namespace {

// The images of the items: folders open while selected, remotes their own.
class TreeItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // Replaces any icon the model gives: model-level items get the computer icon, every other item
    // a folder, open while selected and closed otherwise. Without a widget style the default
    // option stays as it is.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QStyle* style = option->widget ? option->widget->style() : nullptr;
        if (!style) return;
        const bool selected = option->state & QStyle::State_Selected;
        QStyle::StandardPixmap image = selected ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon;
        if (RemoteTreeModel::levelOf(index) == RemoteTreeModel::ModelLevel) image = QStyle::SP_ComputerIcon;
        option->icon = style->standardIcon(image, nullptr, option->widget);
        option->features |= QStyleOptionViewItem::HasDecoration;
    }
};

}  // namespace

RemoteTreeView::RemoteTreeView(ircode::LibraryDocument& doc, QWidget* parent)
    : QTreeView(parent), doc_(doc), model_(new RemoteTreeModel(doc, this)) {
    setModel(model_);
    setItemDelegate(new TreeItemDelegate(this));
    setHeaderHidden(true);
    // Single selection means loadSelection sees at most one selected row.
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAccessibleName(tr("Remotes"));
    expand(model_->rootItem());
    // Selection changes made while the tree follows the document load nothing.
    connect(model_, &RemoteTreeModel::aboutToFollow, this, [this] { ++following_; });
    // The counter drops only after followChange has moved the selection, so the selectionChanged
    // signals it causes are ignored.
    connect(model_, &RemoteTreeModel::changeFollowed, this, [this](const ircode::LibraryChangeEvent& e) {
        followChange(e);
        --following_;
    });
    // A reset collapses the tree, so the root is expanded again.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { expand(model_->rootItem()); });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &RemoteTreeView::selectionMoved);
}

RemoteTreeView::~RemoteTreeView() = default;

// Returns false when the key has no item; otherwise scrolls to it and selects it, and the
// selection change loads it through selectionMoved.
bool RemoteTreeView::selectRemote(const ircode::RemoteKey& key) {
    const QModelIndex index = model_->indexOf(key);
    if (!index.isValid()) return false;
    scrollTo(index);
    if (selectionModel()->isSelected(index)) {
        // Selected already (a load that failed leaves it so): load it again.
        if (!doc_.current()) loadSelection();
    } else {
        setCurrentIndex(index);
    }
    return true;
}

// Saves and restores quiet_ rather than clearing it, so a call made inside another quiet stretch
// leaves it set. An invalid index clears the selection instead.
void RemoteTreeView::selectQuietly(const QModelIndex& index) {
    const bool wasQuiet = quiet_;
    quiet_ = true;
    if (index.isValid()) {
        scrollTo(index);
        setCurrentIndex(index);
    } else {
        selectionModel()->clearSelection();
    }
    quiet_ = wasQuiet;
}

void RemoteTreeView::followChange(const ircode::LibraryChangeEvent& e) {
    using ircode::LibraryChange;
    switch (e.kind) {
    case LibraryChange::RemoteLoaded:
    case LibraryChange::RemoteRenamed:
        selectQuietly(model_->indexOf(e.key));
        break;
    case LibraryChange::RemoteDeleted:
        // The tree has dropped the item and its emptied parents.
        selectQuietly(model_->nearestItem(e.key));
        break;
    // After a whole new library the current remote, if any, is selected again; with none current
    // the selection is left as the reset made it.
    case LibraryChange::LibraryReplaced:
        if (const auto& current = doc_.current())
            selectQuietly(model_->indexOf(ircode::RemoteKey{current->manufacturer, current->type, current->model}));
        break;
    default:
        break;
    }
}

// Loads only selections the user made; moves made by followChange or selectQuietly return here
// without loading.
void RemoteTreeView::selectionMoved() {
    if (quiet_ || following_ > 0) return;
    loadSelection();
}

// Takes the first selected index; when nothing is selected or keyOf gives no key for it, the
// document is cleared.
void RemoteTreeView::loadSelection() {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    const std::optional<ircode::RemoteKey> key =
        selected.isEmpty() ? std::nullopt : model_->keyOf(selected.front());
    try {
        if (key) {
            doc_.load(*key);
        } else {
            doc_.clear();
        }
    } catch (const MessageError& e) {
        // The current remote could not be written back: it stays current.
        detail::showRefusal(this, e);
        // The selection moves back to the remote still current; with no current remote the refused
        // item stays selected, the case selectRemote loads again.
        if (const auto& current = doc_.current())
            selectQuietly(model_->indexOf(ircode::RemoteKey{current->manufacturer, current->type, current->model}));
    }
}

}  // namespace kv::codewell
