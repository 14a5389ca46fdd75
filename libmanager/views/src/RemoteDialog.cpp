/*
 * Asks for a remote's manufacturer, type and model when creating, duplicating or renaming a
 * remote. Two editable combo boxes offer names from the library and the naming aids, and the type
 * list is refilled whenever the manufacturer text changes. On OK the three texts are converted to
 * stored Windows-1252 names and handed to the accept callback; a MessageError from the conversion
 * or the callback is shown in a box and keeps the dialog open.
 */
#include "codewell/views/RemoteDialog.h"

#include "MessageBoxes.h"
#include "base/Cp1252.h"
#include "codewell/RemoteNameLists.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kv::codewell {
namespace {

QString shown(const std::string& stored) { return QString::fromStdString(cp1252::toUtf8(stored)); }

// Editable with NoInsert, so typed names are not added to the choices, and limited to
// kMaxNameLength characters like the model field.
QComboBox* nameBox(QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->lineEdit()->setMaxLength(static_cast<int>(ircode::kMaxNameLength));
    return box;
}

// Replaces the choices but puts back what was typed, which clear() would otherwise reset. Signals
// are blocked meanwhile, so refilling the manufacturer box does not set off refillTypes.
void fill(QComboBox* box, const std::vector<std::string>& names) {
    const QString typed = box->currentText();
    const QSignalBlocker quiet(box);
    box->clear();
    for (const std::string& n : names) box->addItem(shown(n));
    box->setEditText(typed);
}

}  // namespace

RemoteDialog::RemoteDialog(RemoteDialogMode mode, const ircode::Library& library, const NamingAids& aids,
                           const ircode::RemoteKey& preset, std::function<void(const ircode::RemoteKey&)> accept,
                           QWidget* parent)
    : QDialog(parent),
      library_(library),
      aids_(aids),
      accept_(std::move(accept)),
      manufacturer_(nameBox(this)),
      type_(nameBox(this)),
      model_(new QLineEdit(this)),
      showMessage_([this](const std::exception& e) { detail::showRefusal(this, e); }) {
    switch (mode) {
    case RemoteDialogMode::Create: setWindowTitle(QStringLiteral("Create New Remote")); break;
    case RemoteDialogMode::Duplicate: setWindowTitle(QStringLiteral("Duplicate Current Remote")); break;
    case RemoteDialogMode::Rename: setWindowTitle(QStringLiteral("Rename Current Remote")); break;
    }
    model_->setMaxLength(static_cast<int>(ircode::kMaxNameLength));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Manufacturer:"), manufacturer_);
    form->addRow(QStringLiteral("&Type:"), type_);
    form->addRow(QStringLiteral("M&odel:"), model_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &RemoteDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // Order matters: the types are filled for the preset manufacturer before the change signal is
    // connected, so setting up the presets refills nothing twice.
    fill(manufacturer_, manufacturerChoices(library_, aids_));
    manufacturer_->setEditText(shown(preset.manufacturer));
    refillTypes();
    type_->setEditText(shown(preset.type));
    // A duplicate needs a new model, so its field starts empty; the other modes start from the
    // preset's.
    model_->setText(mode == RemoteDialogMode::Duplicate ? QString() : shown(preset.model));
    connect(manufacturer_, &QComboBox::currentTextChanged, this, &RemoteDialog::refillTypes);

    // Create focuses the manufacturer; duplicate and rename focus the model with its text
    // selected, so typing replaces it.
    QWidget* focus = mode == RemoteDialogMode::Create ? static_cast<QWidget*>(manufacturer_) : model_;
    focus->setFocus();
    if (mode != RemoteDialogMode::Create) model_->selectAll();
}

RemoteDialog::~RemoteDialog() = default;

// Runs on every change of the manufacturer text and keeps whatever is typed in the type box.
void RemoteDialog::refillTypes() {
    std::string manufacturer;
    try {
        manufacturer = cp1252::nameFromUtf8(manufacturer_->currentText().toStdString(), "manufacturer");
    } catch (const MessageError&) {
        // Not a name the library could hold: it has no types either.
    }
    fill(type_, typeChoices(library_, aids_, manufacturer));
}

void RemoteDialog::accept() {
    try {
        const ircode::RemoteKey key{
            cp1252::nameFromUtf8(manufacturer_->currentText().toStdString(), "manufacturer"),
            cp1252::nameFromUtf8(type_->currentText().toStdString(), "type"),
            cp1252::nameFromUtf8(model_->text().toStdString(), "model")};
        // The callback may refuse the key by throwing MessageError; without a callback the dialog
        // just closes and the key is dropped.
        if (accept_) accept_(key);
    } catch (const MessageError& e) {
        showMessage_(e);
        return;
    }
    // Reached only when all three conversions and the callback succeeded.
    QDialog::accept();
}

}  // namespace kv::codewell
