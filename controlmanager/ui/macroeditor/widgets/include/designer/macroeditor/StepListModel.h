// The macro editor's step list as a Qt list model over its controller.
//
// One row per entry of the editing list: the first text line (library
// steps: both lines), an icon of the step's kind and its nesting level
// (LevelRole), which the view's delegate turns into indentation. Drops
// carry kStepMimeType data: "pane:N" (a step type's pane, N its sort
// number), "function:NAME" (a library function) or "row:N" (an entry of
// the list itself, moved, or copied when the drop action is a copy); the
// controller does the work and the model is reset after each change.
//
// Threads: the interface thread only.
#pragma once

#include "designer/macroeditor/MacroEditorController.h"

#include <QAbstractListModel>
#include <QIcon>

namespace kv::designer::macroeditor {

inline constexpr const char* kStepMimeType = "application/x-korvane-macro-step";

class StepListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { LevelRole = Qt::UserRole + 1, KindRole, SecondLineRole };

    explicit StepListModel(MacroEditorController& controller, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // Runs a change of the controller and refreshes the view; returns the
    // change's result.
    template <typename F>
    auto change(F&& f) {
        beginResetModel();
        auto result = f();
        endResetModel();
        return result;
    }

    // What a drag onto the list carries: a pane's icon (its step type) and
    // a library function (its name as the library stores it). The caller
    // owns the result.
    static QMimeData* paneMimeData(StepType type);
    static QMimeData* functionMimeData(const std::string& storedName);

    // The icon drawn for a step kind (ours, drawn at run time).
    static QIcon kindIcon(model::EditKind kind);
    static QIcon typeIcon(StepType type);

private:
    MacroEditorController& controller_;
};

}  // namespace kv::designer::macroeditor
