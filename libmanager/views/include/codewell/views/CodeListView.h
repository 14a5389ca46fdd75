// The code list of a library window: the functions of the current remote
// with their frequency, repeats and sustain, sorted by a clicked column
// header, edited in place (a click on a cell opens its edit box; a click on
// the Sustain cell of a function with code flips it); every edit goes into
// the document (which marks the remote modified and writes it back before
// anything else happens to it). Loading a remote selects its first function.
// A refused edit shows its message and changes nothing.
//
// Threads: the interface thread.
#pragma once

#include "ircode/LibraryDocument.h"
#include "ircode/RemoteRecord.h"

#include <QTableView>

#include <string>
#include <vector>

namespace kv::codewell {

class CodeListModel;

class CodeListView : public QTableView {
    Q_OBJECT
public:
    explicit CodeListView(ircode::LibraryDocument& doc, QWidget* parent = nullptr);
    ~CodeListView() override;

    CodeListModel& listModel() { return *model_; }

    // The selected function, or nullptr. Valid until the list changes.
    const ircode::FunctionBlock* currentFunction() const;
    int currentRow() const;
    void selectRow(int row);
    // Replaces the selected function's code (name kept); false when no
    // function is selected. MessageError when the document refuses it.
    bool replaceCurrentCode(const ircode::FunctionBlock& code);
    // While the capture page is learning no click is acted on.
    void setBusy(bool busy);

    // The edit page's commands; a refusal is shown. addFunction selects the
    // function added or found (with a beep when found); true when added.
    bool addFunction(const std::string& name);
    void deleteCurrentFunction();
    void clearCurrentCode();
    int addFunctions(const std::vector<std::string>& names);

Q_SIGNALS:
    // The selection moved (nullptr: nothing selected), or the selected
    // function's code changed.
    void currentFunctionChanged(const kv::ircode::FunctionBlock* function);

private:
    void cellClicked(const QModelIndex& index);
    void announceCurrent();

    ircode::LibraryDocument& doc_;
    CodeListModel* model_;
};

}  // namespace kv::codewell
