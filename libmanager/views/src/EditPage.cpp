// Placeholder until the edit page lands.
#include "codewell/views/EditPage.h"

namespace kv::codewell {

EditPage::EditPage(ircode::LibraryDocument& doc, CodeListView& list, const NamingAids& aids, QWidget* parent)
    : QWidget(parent), doc_(doc), list_(list), aids_(aids) {}
EditPage::~EditPage() = default;

}  // namespace kv::codewell
