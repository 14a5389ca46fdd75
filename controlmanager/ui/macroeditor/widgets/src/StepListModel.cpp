/*
 * Shows the macro editor controller's step list to Qt item views as a flat, one-column list, and
 * turns drops on that list into controller edits. Every query reads straight from
 * `controller_.list()`, so the model keeps no copy of the steps. A drop carries a "kind:value"
 * payload under `kStepMimeType`. The kind is a pane's step type, a stored library function name or
 * a source row. `dropMimeData` parses it and passes the edit to the controller inside `change()`.
 * Icons are drawn at run time as coloured letter badges.
 */
#include "designer/macroeditor/StepListModel.h"

#include "base/Cp1252.h"

#include <QMimeData>
#include <QPainter>
#include <QPixmap>

namespace kv::designer::macroeditor {

using model::EditKind;

namespace {

// Our own step icons: a rounded badge in the kind's colour with a letter.
QIcon badge(QColor colour, const QString& letter) {
    // The pixmap starts transparent so only the rounded badge shows, and the 2-pixel inset leaves
    // room for the darker outline pen.
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(colour.darker(140));
    p.drawRoundedRect(QRectF(2, 2, 28, 28), 6, 6);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(16);
    p.setFont(f);
    p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, letter);
    return QIcon(pm);
}

}  // namespace

// End and Else share one grey badge and differ only by letter; Foreign, and any kind without a
// case, gets a null icon.
QIcon StepListModel::kindIcon(EditKind kind) {
    switch (kind) {
    case EditKind::Library: return badge(QColor(0x2e, 0x7d, 0x32), "C");
    case EditKind::Delay: return badge(QColor(0x15, 0x65, 0xc0), "D");
    case EditKind::Direct: return badge(QColor(0x6a, 0x1b, 0x9a), "#");
    case EditKind::Stop: return badge(QColor(0xc6, 0x28, 0x28), "S");
    case EditKind::Toggle: return badge(QColor(0xef, 0x6c, 0x00), "T");
    case EditKind::Repeat: return badge(QColor(0x00, 0x83, 0x8f), "R");
    case EditKind::StatusTest: return badge(QColor(0x45, 0x5a, 0x64), "?");
    case EditKind::Internal: return badge(QColor(0x5d, 0x40, 0x37), "I");
    case EditKind::End:
    case EditKind::Else: return badge(QColor(0x9e, 0x9e, 0x9e), kind == EditKind::End ? "E" : "/");
    case EditKind::Foreign: break;
    }
    return {};
}

// `kindIcon` has no case for RS-232, so it gets its own two-letter badge; every other type reuses
// its kind's badge so the type list and the step list look alike.
QIcon StepListModel::typeIcon(StepType type) {
    switch (type) {
    case StepType::Library: return kindIcon(EditKind::Library);
    case StepType::Rs232: return badge(QColor(0x1b, 0x5e, 0x20), "RS");
    case StepType::Delay: return kindIcon(EditKind::Delay);
    case StepType::Direct: return kindIcon(EditKind::Direct);
    case StepType::Toggle: return kindIcon(EditKind::Toggle);
    case StepType::Stop: return kindIcon(EditKind::Stop);
    case StepType::Repeat: return kindIcon(EditKind::Repeat);
    case StepType::StatusTest: return kindIcon(EditKind::StatusTest);
    case StepType::Internal: return kindIcon(EditKind::Internal);
    }
    return {};
}

StepListModel::StepListModel(MacroEditorController& controller, QObject* parent)
    : QAbstractListModel(parent), controller_(controller) {}

int StepListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent has no child rows.
    return parent.isValid() ? 0 : int(controller_.list().size());
}

QVariant StepListModel::data(const QModelIndex& index, int role) const {
    // A row past the end of the controller's list gives an empty `QVariant` rather than indexing
    // out of range.
    if (!index.isValid() || std::size_t(index.row()) >= controller_.list().size()) return {};
    const model::EditStep& step = controller_.list()[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole: {
        // The texts carry stored (Windows-1252) names.
        const auto [a, b] = model::stepText(step);
        // Stored names are converted from Windows-1252 to UTF-8 before becoming a `QString`; the
        // second line follows a newline only when it is not empty, e.g. "Port 1: Café / Amp /
        // A2\nEntrée".
        return QString::fromStdString(cp1252::toUtf8(b.empty() ? a : a + "\n" + b));
    }
    case Qt::DecorationRole: return kindIcon(step.kind);
    case LevelRole: return step.level;
    case KindRole: return int(step.kind);
    case SecondLineRole: return QString::fromStdString(cp1252::toUtf8(model::stepText(step).second));
    default: return {};
    }
}

Qt::ItemFlags StepListModel::flags(const QModelIndex& index) const {
    // An invalid index is the empty area below the rows; making it drop-enabled is what lets a
    // drop there append.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Marker rows, such as a block's End, can be selected but not dragged.
    if (!controller_.list()[std::size_t(index.row())].isMarker()) f |= Qt::ItemIsDragEnabled;
    return f;
}

Qt::DropActions StepListModel::supportedDropActions() const { return Qt::MoveAction | Qt::CopyAction; }
Qt::DropActions StepListModel::supportedDragActions() const { return Qt::MoveAction | Qt::CopyAction; }

QStringList StepListModel::mimeTypes() const { return {kStepMimeType}; }

// The caller owns the returned object; the payload is "pane:" followed by the type's integer
// value.
QMimeData* StepListModel::paneMimeData(StepType type) {
    auto* m = new QMimeData;
    m->setData(kStepMimeType, "pane:" + QByteArray::number(int(type)));
    return m;
}

QMimeData* StepListModel::functionMimeData(const std::string& storedName) {
    auto* m = new QMimeData;
    m->setData(kStepMimeType, "function:" + QByteArray::fromStdString(storedName));
    return m;
}

// Only the first selected row is encoded, so a multi-row drag moves or copies one row; an empty
// selection gives no data.
QMimeData* StepListModel::mimeData(const QModelIndexList& indexes) const {
    if (indexes.isEmpty()) return nullptr;
    auto* m = new QMimeData;
    m->setData(kStepMimeType, "row:" + QByteArray::number(indexes.front().row()));
    return m;
}

// Only the format is checked; the action, row and parent are ignored.
bool StepListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const {
    return data && data->hasFormat(kStepMimeType);
}

bool StepListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                 const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, 0, parent)) return false;
    const QByteArray payload = data->data(kStepMimeType);
    // Dropped onto an item: before it; onto the empty area: at the end.
    std::size_t at = controller_.list().size();
    // A non-negative row means a gap between rows, so the step goes there; otherwise a drop onto
    // an item lands before that item, and a drop onto nothing appends.
    if (row >= 0) at = std::size_t(row);
    else if (parent.isValid()) at = std::size_t(parent.row());
    const int colon = payload.indexOf(':');
    if (colon < 0) return false;
    const QByteArray what = payload.left(colon);
    const QByteArray value = payload.mid(colon + 1);
    bool ok = false;
    if (what == "pane") {
        const int type = value.toInt(&ok);
        // The integer is bounded to 0..8 before it is cast to `StepType`; a non-number such as
        // "pane:x" fails `toInt`.
        if (!ok || type < 0 || type > 8) return false;
        return change([&] { return controller_.insertFromPane(StepType(type), at).has_value(); });
    }
    if (what == "function")
        return change([&] { return controller_.insertLibraryFunction(value.toStdString(), at).has_value(); });
    if (what == "row") {
        const int from = value.toInt(&ok);
        if (!ok || from < 0) return false;
        // The view does not remove the source: the controller moved it.
        return change([&] {
            // `CopyAction` copies the row; any other action moves it.
            return action == Qt::CopyAction ? controller_.copyRow(std::size_t(from), at)
                                            : controller_.moveRow(std::size_t(from), at);
        });
    }
    // A payload whose kind is not pane, function or row is refused.
    return false;
}

}  // namespace kv::designer::macroeditor
