// Placeholder until the hex page lands.
#include "codewell/views/HexPage.h"

namespace kv::codewell {

HexPage::HexPage(QWidget* parent) : QWidget(parent) {}
HexPage::~HexPage() = default;
void HexPage::setFunction(const ircode::FunctionBlock*) {}

}  // namespace kv::codewell
