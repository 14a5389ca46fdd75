/*
 * Shows a remote's functions in a single-selection table over a CodeListModel that the view owns.
 * A delegate limits what each cell accepts and draws the Sustain box. The selected row is the
 * current function. Selection changes, data changes in that row, layout changes and resets all end
 * in announceCurrent(), which emits the block the model returns for that row. Editing opens from
 * the edit key or from a click handled in cellClicked. The changing helpers catch the model's
 * exceptions and show them as a refusal instead of passing them on.
 */
#include "codewell/views/CodeListView.h"

#include "MessageBoxes.h"
#include "codewell/CodeListModel.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>

#include <algorithm>

namespace kv::codewell {
namespace {

// The edit boxes of the cells with their limits, and the Sustain check box,
// drawn only for functions with code.
class CodeCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Returns an unframed line edit limited by column. Function names are held to kMaxNameLength
    // characters. Frequency takes up to six digits with an optional point and up to three
    // decimals, as in 38000 or 36.7. Repeats takes up to six digits. Both patterns also accept an
    // empty box. Other columns get a plain box.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        auto* edit = new QLineEdit(parent);
        edit->setFrame(false);
        switch (index.column()) {
        case CodeListModel::FunctionColumn: edit->setMaxLength(static_cast<int>(ircode::kMaxNameLength)); break;
        case CodeListModel::FrequencyColumn:
            edit->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("[0-9]{0,6}(\\.[0-9]{0,3})?")), edit));
            break;
        case CodeListModel::RepeatsColumn:
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), edit));
            break;
        default: break;
        }
        return edit;
    }

    // Starts from the edit-role text with all of it selected, so typing replaces the old value.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* edit = static_cast<QLineEdit*>(editor);
        edit->setText(index.data(Qt::EditRole).toString());
        edit->selectAll();
    }

    // The model refuses by throwing. The exception is caught here, shown over the editor's window,
    // and goes no further into the view.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        try {
            model->setData(index, static_cast<QLineEdit*>(editor)->text(), Qt::EditRole);
        } catch (const std::exception& e) {
            // A character the library cannot store, or a record the document refuses.
            detail::showRefusal(editor->window(), e);
        }
    }

    // For Sustain cells, the background is drawn with the check indicator removed, so the style
    // draws no box at the cell's left edge. A box centred in the cell is then drawn only when the
    // model gives a check state.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.column() != CodeListModel::SustainColumn) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
        const QVariant check = index.data(Qt::CheckStateRole);
        if (!check.isValid()) return;
        QStyleOptionViewItem box = option;
        // The box itself draws no focus frame; it only takes On or Off from the model's state.
        box.state &= ~QStyle::State_HasFocus;
        box.state |= check.toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
        // The indicator's size from the style's metrics: the cell's own option
        // carries no check indicator, so the style would size it as none.
        const QSize indicator(style->pixelMetric(QStyle::PM_IndicatorWidth, &box, widget),
                              style->pixelMetric(QStyle::PM_IndicatorHeight, &box, widget));
        box.rect = QStyle::alignedRect(option.direction, Qt::AlignCenter, indicator, option.rect);
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, widget);
    }
};

}  // namespace

CodeListView::CodeListView(ircode::LibraryDocument& doc, QWidget* parent)
    : QTableView(parent), doc_(doc), model_(new CodeListModel(doc, this)) {
    // The model gets two of the style's standard icons for showing code.
    model_->setCodeIcons(style()->standardIcon(QStyle::SP_MediaPlay), style()->standardIcon(QStyle::SP_FileIcon));
    setModel(model_);
    setItemDelegate(new CodeCellDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setShowGrid(true);
    // From the keyboard, only the edit key opens an editor; clicks open one through cellClicked.
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setAccessibleName(tr("Functions"));
    verticalHeader()->hide();
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(true);
    // The list's own widths, widened where the desktop's font needs more
    // room for a column's title (and its sort arrow) than they give.
    for (int c = 0; c < CodeListModel::ColumnCount; ++c)
        setColumnWidth(c, std::max(CodeListModel::columnWidth(c), horizontalHeader()->sectionSizeHint(c)));
    // -1: no column shows a sort arrow until the user sorts.
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // The arrow shows the direction the model reports after sorting, and the selected row,
    // wherever the sort moved it, is scrolled back into view.
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        model_->sortByColumn(column);
        horizontalHeader()->setSortIndicator(column, model_->sortDirection(column) == CodeListModel::Descending
                                                         ? Qt::DescendingOrder
                                                         : Qt::AscendingOrder);
        if (const int row = currentRow(); row >= 0) scrollTo(model_->index(row, 0));
    });
    connect(this, &QAbstractItemView::clicked, this, &CodeListView::cellClicked);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &CodeListView::announceCurrent);
    // Only changes that cover the selected row are announced. For example, a change to rows 2 to 5
    // announces when row 4 is selected, but not when row 7 is.
    connect(model_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        const int row = currentRow();
        if (row >= from.row() && row <= to.row()) announceCurrent();
    });
    // A sort or an insertion moves the blocks: the pointer handed out goes stale.
    connect(model_, &QAbstractItemModel::layoutChanged, this, &CodeListView::announceCurrent);
    // A remote loaded (or the list set from elsewhere): its first function.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        // Selecting row 0 announces through selectionChanged. An empty list selects nothing, so it
        // announces directly.
        if (model_->rowCount() > 0)
            selectRow(0);
        else
            announceCurrent();
    });
}

CodeListView::~CodeListView() = default;

// The first selected row, or -1 when there is none; single row selection keeps at most one row
// selected.
int CodeListView::currentRow() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

const ircode::FunctionBlock* CodeListView::currentFunction() const { return model_->function(currentRow()); }

// Any row out of range, -1 included, clears the selection. Otherwise the row is scrolled to and
// made current and the only selected row, with column 0 standing for the whole row.
void CodeListView::selectRow(int row) {
    if (row < 0 || row >= model_->rowCount()) {
        selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = model_->index(row, 0);
    scrollTo(index);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void CodeListView::announceCurrent() { Q_EMIT currentFunctionChanged(currentFunction()); }

// False when no row is selected; otherwise whatever the model's replaceCode returns.
bool CodeListView::replaceCurrentCode(const ircode::FunctionBlock& code) {
    const int row = currentRow();
    if (row < 0) return false;
    return model_->replaceCode(row, code);
}

void CodeListView::setBusy(bool busy) { model_->setBusy(busy); }

void CodeListView::cellClicked(const QModelIndex& index) {
    // While the model is busy, clicks neither toggle nor edit.
    if (!index.isValid() || model_->busy()) return;
    // Sustain toggles with one click instead of opening an editor.
    if (index.column() == CodeListModel::SustainColumn) {
        try {
            model_->toggleSustain(index.row());
        } catch (const std::exception& e) {
            detail::showRefusal(this, e);
        }
        return;
    }
    // A column too narrow to show its edit box opens none.
    if (columnWidth(index.column()) < 5 || !(model_->flags(index) & Qt::ItemIsEditable)) return;
    scrollTo(index);
    edit(index);
}

// True only for a new function. A name already present beeps and still selects the row the model
// reports. A thrown refusal is shown and counts as not added.
bool CodeListView::addFunction(const std::string& name) {
    try {
        const CodeListModel::Added added = model_->addFunction(name);
        if (added.existed) QApplication::beep();
        selectRow(added.row);
        return !added.existed;
    } catch (const std::exception& e) {
        detail::showRefusal(this, e);
        return false;
    }
}

// The model returns the row to select after the delete. A result out of range clears the
// selection.
void CodeListView::deleteCurrentFunction() {
    const int row = currentRow();
    if (row < 0) return;
    try {
        selectRow(model_->deleteFunction(row));
    } catch (const std::exception& e) {
        detail::showRefusal(this, e);
    }
}

// With nothing selected this passes -1 to the model's clearCode.
void CodeListView::clearCurrentCode() {
    try {
        model_->clearCode(currentRow());
    } catch (const std::exception& e) {
        detail::showRefusal(this, e);
    }
}

// The count the model reports, or 0 after a refusal that has already been shown.
int CodeListView::addFunctions(const std::vector<std::string>& names) {
    try {
        return model_->addFunctions(names);
    } catch (const std::exception& e) {
        detail::showRefusal(this, e);
        return 0;
    }
}

}  // namespace kv::codewell
