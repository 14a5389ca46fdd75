// The macro editor dialog: the indented step list on the left; on the right
// the step-type list and the chosen type's insertion pane. A step is added
// by dragging the pane's icon (or a library function) onto the list; steps
// are moved by drag and copied by drag with Ctrl; double-click or the
// context menu's "&Edit Step..." opens the step's edit dialog, "&Delete
// Step" deletes it. OK runs the controller's closing checks and writes the
// macro; Cancel writes nothing.
//
// The dialog owns nothing of the document: it works through the controller
// it is given, which the caller keeps for the dialog's lifetime. A window
// opens the editor for a slot like this:
//
//   WidgetAsker asker(window);
//   MacroEditorController c(document, {group, groupKey, slotNumber},
//                           {&settings, &registry, engineeringMode, &asker});
//   MacroEditorDialog(c, window).exec();  // OK has written the macro
//
// Threads: the interface thread only.
#pragma once

#include "designer/macroeditor/MacroEditorController.h"

#include <QDialog>
#include <QUrl>

#include <functional>

class QListView;
class QListWidget;
class QStackedWidget;
class QLabel;
class QComboBox;

namespace kv::designer::macroeditor {

class StepListModel;

// Message boxes and beeps of the macro editor for a window.
class WidgetAsker : public MacroEditorAsker {
public:
    explicit WidgetAsker(QWidget* parent) : parent_(parent) {}
    void beep() override;
    void show(const MessageError& message) override;
    model::RepeatConflictAnswer askRepeatConflict(const std::string& text) override;
    model::CloseAnswer askCloseFinding(int messageId, const std::string& text) override;

private:
    QWidget* parent_;
};

class MacroEditorDialog : public QDialog {
    Q_OBJECT
public:
    MacroEditorDialog(MacroEditorController& controller, QWidget* parent = nullptr);
    ~MacroEditorDialog() override;

    MacroEditorController& controller() { return controller_; }
    StepListModel* stepModel() const { return model_; }
    QListView* stepView() const { return steps_; }
    QListWidget* typeList() const { return types_; }
    QStackedWidget* panes() const { return panes_; }

    // Opens the edit dialog of a row (what double-click does); true when it
    // was changed.
    bool editRow(int row);
    bool deleteRow(int row);

    // How the macro report is opened (the desktop's browser by default;
    // tests look at the URL instead).
    void setReportOpener(std::function<bool(const QUrl&)> opener) { reportOpener_ = std::move(opener); }

public Q_SLOTS:
    void accept() override;
    void reject() override;
    // "Report...": the macro report of the steps as they stand.
    void showReport();

protected:
    // Takes the saved size ("Dialog Box Sizes"/"Macro Editor") when first
    // shown, after the dialog was centred on its owner; the size is saved
    // again when the dialog closes.
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void buildPanes();
    void showType(int listRow);
    void refreshLibraryPane();
    void selectNewRemote();

    MacroEditorController& controller_;
    std::function<bool(const QUrl&)> reportOpener_;
    StepListModel* model_ = nullptr;
    QListView* steps_ = nullptr;
    QListWidget* types_ = nullptr;
    QStackedWidget* panes_ = nullptr;
    std::vector<StepType> paneTypes_;  // pane index -> type
    QLabel* remoteLabels_[3] = {};
    QListWidget* functions_ = nullptr;
    QComboBox* irOutput_ = nullptr;
    bool sizeRestored_ = false;
};

}  // namespace kv::designer::macroeditor
