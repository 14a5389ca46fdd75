/*
 * Runs the page for adding and removing functions of the current remote: an editable name box
 * filled with naming suggestions for the remote's type, plus buttons that forward their work to
 * the code list view. A document subscription refills the suggestions whenever a remote is loaded,
 * cleared or renamed, and the list's current-function signal keeps the buttons' enabled state in
 * step with the selection. Typed names are converted to the stored form before the list adds them;
 * a conversion failure is shown as a refusal and adds nothing.
 */
#include "codewell/views/EditPage.h"

#include "MessageBoxes.h"
#include "base/Cp1252.h"
#include "codewell/views/CodeListView.h"
#include "codewell/views/NewRemoteWizard.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kv::codewell {

EditPage::EditPage(ircode::LibraryDocument& doc, CodeListView& list, const NamingAids& aids, QWidget* parent)
    : QWidget(parent),
      doc_(doc),
      list_(list),
      aids_(aids),
      nameBox_(new QComboBox(this)),
      add_(new QPushButton(QStringLiteral("&Add Function"), this)),
      delete_(new QPushButton(QStringLiteral("&Delete Function"), this)),
      clearCode_(new QPushButton(QStringLiteral("Delete &Learned Code"), this)),
      wizard_(new QPushButton(QStringLiteral("&Wizard..."), this)),
      runWizard_([](NewRemoteWizard& wizard) { return wizard.exec() == QDialog::Accepted; }) {
    nameBox_->setEditable(true);
    // NoInsert keeps Enter from adding the typed name to the suggestion list.
    nameBox_->setInsertPolicy(QComboBox::NoInsert);
    nameBox_->lineEdit()->setMaxLength(static_cast<int>(ircode::kMaxNameLength));
    auto* label = new QLabel(QStringLiteral("Function &name:"), this);
    label->setBuddy(nameBox_);
    add_->setDefault(true);

    auto* layout = new QGridLayout(this);
    layout->addWidget(label, 0, 0);
    layout->addWidget(nameBox_, 0, 1);
    layout->addWidget(add_, 0, 2);
    layout->addWidget(delete_, 1, 2);
    layout->addWidget(clearCode_, 2, 2);
    layout->addWidget(wizard_, 3, 2);
    layout->setRowStretch(4, 1);
    layout->setColumnStretch(1, 1);

    connect(add_, &QPushButton::clicked, this, &EditPage::addFunction);
    // Enter in the name box adds the function just as the default Add button does.
    connect(nameBox_->lineEdit(), &QLineEdit::returnPressed, this, &EditPage::addFunction);
    connect(delete_, &QPushButton::clicked, this, [this] { list_.deleteCurrentFunction(); });
    connect(clearCode_, &QPushButton::clicked, this, [this] { list_.clearCurrentCode(); });
    connect(wizard_, &QPushButton::clicked, this, &EditPage::openWizard);
    connect(&list_, &CodeListView::currentFunctionChanged, this, &EditPage::updateButtons);
    // The callback captures this, so the destructor must unsubscribe with the stored token.
    subscription_ = doc_.subscribe([this](const ircode::LibraryChangeEvent& e) {
        using ircode::LibraryChange;
        if (e.kind == LibraryChange::RemoteLoaded || e.kind == LibraryChange::RemoteCleared ||
            e.kind == LibraryChange::RemoteRenamed)
            remoteChanged();
    });
    // Initial fill so the page matches the document before any change event arrives.
    remoteChanged();
}

EditPage::~EditPage() { doc_.unsubscribe(subscription_); }

// Gives an empty type when no remote is loaded.
std::string EditPage::currentType() const { return doc_.current() ? doc_.current()->type : std::string(); }

void EditPage::remoteChanged() {
    nameBox_->clear();
    if (doc_.current())
        for (const FunctionTitle& t : aids_.titles(currentType()))
            nameBox_->addItem(QString::fromStdString(cp1252::toUtf8(t.text)));
    // Without these two steps the box would show the first suggestion instead of starting empty.
    nameBox_->setCurrentIndex(-1);
    nameBox_->clearEditText();
    updateButtons();
}

void EditPage::updateButtons() {
    const bool remote = doc_.current().has_value();
    const ircode::FunctionBlock* selected = list_.currentFunction();
    nameBox_->setEnabled(remote);
    add_->setEnabled(remote);
    delete_->setEnabled(remote && selected);
    // Delete Learned Code needs a selected function that actually has code.
    clearCode_->setEnabled(remote && selected && selected->hasCode());
    // The wizard is offered only when the type has suggestions to pick from.
    wizard_->setEnabled(remote && aids_.hasSuggestions(currentType()));
}

void EditPage::addFunction() {
    if (!doc_.current()) return;
    std::string name;
    try {
        // nameFromUtf8 throws on a name it cannot store; the message is shown and nothing is
        // added.
        name = cp1252::nameFromUtf8(nameBox_->currentText().toStdString(), "function name");
    } catch (const std::exception& e) {
        detail::showRefusal(this, e);
        return;
    }
    // The text is cleared only when the list accepted the name, so a rejected name stays for
    // correction.
    if (list_.addFunction(name)) nameBox_->clearEditText();
}

void EditPage::openWizard() {
    if (!doc_.current()) return;
    NewRemoteWizard wizard(aids_.titles(currentType()), this);
    if (!runWizard_(wizard)) return;
    list_.addFunctions(wizard.checkedTitles());
}

}  // namespace kv::codewell
