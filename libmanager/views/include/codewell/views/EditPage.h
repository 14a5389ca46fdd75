// The "Edit" page under the code list: the function-name box with the title
// suggestions of the current remote's type, and the add, delete, clear-code
// and wizard controls, enabled while a remote is current.
//
// Threads: the interface thread.
#pragma once

#include "codewell/NamingAids.h"
#include "ircode/LibraryDocument.h"

#include <QWidget>

namespace kv::codewell {

class CodeListView;

class EditPage : public QWidget {
    Q_OBJECT
public:
    EditPage(ircode::LibraryDocument& doc, CodeListView& list, const NamingAids& aids, QWidget* parent = nullptr);
    ~EditPage() override;

private:
    ircode::LibraryDocument& doc_;
    CodeListView& list_;
    const NamingAids& aids_;
};

}  // namespace kv::codewell
