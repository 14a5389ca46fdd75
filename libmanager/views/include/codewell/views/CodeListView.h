// The code list of a library window: the functions of the current remote
// with their frequency, repeats and sustain, sorted by a clicked column,
// edited in place; every edit goes into the document (which marks the
// remote modified and writes it back before anything else happens to it).
//
// Threads: the interface thread.
#pragma once

#include "ircode/LibraryDocument.h"
#include "ircode/RemoteRecord.h"

#include <QTableView>

namespace kv::codewell {

class CodeListView : public QTableView {
    Q_OBJECT
public:
    explicit CodeListView(ircode::LibraryDocument& doc, QWidget* parent = nullptr);
    ~CodeListView() override;

    // The selected function, or nullptr. Valid until the list changes.
    const ircode::FunctionBlock* currentFunction() const;
    // Replaces the selected function's code (name kept); false when no
    // function is selected.
    bool replaceCurrentCode(const ircode::FunctionBlock& code);
    // While the capture page is learning no click is acted on.
    void setBusy(bool busy);

Q_SIGNALS:
    // The selection moved (nullptr: nothing selected), or the selected
    // function's code changed.
    void currentFunctionChanged(const kv::ircode::FunctionBlock* function);

private:
    ircode::LibraryDocument& doc_;
};

}  // namespace kv::codewell
