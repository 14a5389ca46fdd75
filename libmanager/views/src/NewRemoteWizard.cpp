/*
 * Asks which function titles to add to a newly created remote: each FunctionTitle becomes a
 * checkable row, checked when it is preselected, and checkedTitles() returns the stored text of
 * the rows still checked. titles_ keeps the raw Windows-1252 text parallel to the list rows, since
 * the rows only show a UTF-8 conversion.
 */
#include "codewell/views/NewRemoteWizard.h"

#include "base/Cp1252.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::codewell {

NewRemoteWizard::NewRemoteWizard(const std::vector<FunctionTitle>& titles, QWidget* parent)
    : QDialog(parent), list_(new QListWidget(this)) {
    setWindowTitle(QStringLiteral("New Remote Wizard"));
    auto* text = new QLabel(QStringLiteral(
        "The Remote Wizard has detected that you have created a new remote of a known type.  To automatically "
        "enter titles for the most common codes for this type of equipment, select the appropriate titles and "
        "click OK."), this);
    text->setWordWrap(true);
    auto* label = new QLabel(QStringLiteral("&Functions:"), this);
    label->setBuddy(list_);
    // Row i of the list and titles_[i] are added together; checkedTitles depends on that match, so
    // rows must not be added, removed or reordered elsewhere.
    for (const FunctionTitle& t : titles) {
        titles_.push_back(t.text);
        auto* item = new QListWidgetItem(QString::fromStdString(cp1252::toUtf8(t.text)), list_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(t.preselected ? Qt::Checked : Qt::Unchecked);
    }
    auto* checkAllButton = new QPushButton(QStringLiteral("&Check All"), this);
    auto* uncheckAllButton = new QPushButton(QStringLiteral("&Uncheck All"), this);
    connect(checkAllButton, &QPushButton::clicked, this, [this] { checkAll(true); });
    connect(uncheckAllButton, &QPushButton::clicked, this, [this] { checkAll(false); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* side = new QVBoxLayout;
    side->addWidget(checkAllButton);
    side->addWidget(uncheckAllButton);
    // The stretch holds the two buttons at the top beside the list.
    side->addStretch();
    auto* middle = new QHBoxLayout;
    // Stretch factor 1 gives the list all spare width, leaving the button column at its natural
    // size.
    middle->addWidget(list_, 1);
    middle->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(label);
    layout->addLayout(middle);
    layout->addWidget(buttons);
}

NewRemoteWizard::~NewRemoteWizard() = default;

// Sets every row, not only the selected ones, and leaves the dialog open.
void NewRemoteWizard::checkAll(bool checked) {
    for (int i = 0; i < list_->count(); ++i) list_->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// Returns the stored bytes, not the shown text, in list order; the result is empty when no row is
// checked.
std::vector<std::string> NewRemoteWizard::checkedTitles() const {
    std::vector<std::string> out;
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->checkState() == Qt::Checked) out.push_back(titles_[static_cast<std::size_t>(i)]);
    return out;
}

}  // namespace kv::codewell
