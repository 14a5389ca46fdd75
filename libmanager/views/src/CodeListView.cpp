// Placeholder until the code list lands.
#include "codewell/views/CodeListView.h"

namespace kv::codewell {

CodeListView::CodeListView(ircode::LibraryDocument& doc, QWidget* parent) : QTableView(parent), doc_(doc) {}
CodeListView::~CodeListView() = default;
const ircode::FunctionBlock* CodeListView::currentFunction() const { return nullptr; }
bool CodeListView::replaceCurrentCode(const ircode::FunctionBlock&) { return false; }
void CodeListView::setBusy(bool) {}

}  // namespace kv::codewell
