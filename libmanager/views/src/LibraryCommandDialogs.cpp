/*
 * Builds three modal dialogs around library import and export: a conflict prompt whose exec()
 * result is an ImportConflictAnswer, a report of the remotes an import copied, and a
 * multi-selection list from which selected() returns the chosen remotes. Remote names arrive as
 * Windows-1252 bytes and are converted to UTF-8 for display, while the other texts come from the
 * codewellText table by message id. The dialogs share no state. Only the export dialog keeps its
 * input after construction, so selected() can map rows back to keys.
 */
#include "codewell/views/LibraryCommandDialogs.h"

#include "base/Cp1252.h"
#include "codewell/Messages.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kv::codewell {
namespace {

// Converts a stored Windows-1252 name to a QString via UTF-8; every remote name these dialogs list
// goes through it.
QString qtext(const std::string& cp1252Text) { return QString::fromStdString(cp1252::toUtf8(cp1252Text)); }
// Looks up a message by id, fills in args (none by default) and wraps the UTF-8 result.
QString tableText(int id, std::vector<MessageArg> args = {}) {
    return QString::fromStdString(codewellText(id, std::move(args)));
}

}  // namespace

// ---- import conflict ------------------------------------------------------------------

ImportConflictDialog::ImportConflictDialog(const ircode::RemoteKey& key, QWidget* parent) : QDialog(parent) {
    setWindowTitle(tableText(kStrLongTitle));
    auto* layout = new QVBoxLayout(this);
    auto* lead = new QLabel(tableText(kMsgConflictLead), this);
    // The remote's names are the library's bytes, shown as they are.
    auto* remote = new QLabel(tableText(kMsgConflictRemote, {cp1252::toUtf8(key.manufacturer),
                                                             cp1252::toUtf8(key.type), cp1252::toUtf8(key.model)}),
                              this);
    remote->setObjectName(QStringLiteral("remote"));
    // Plain text keeps characters such as '<' or '&' in a remote's name from being read as
    // rich-text markup.
    remote->setTextFormat(Qt::PlainText);
    remote->setAlignment(Qt::AlignCenter);
    QFont bold = remote->font();
    bold.setBold(true);
    remote->setFont(bold);
    auto* tail = new QLabel(tableText(kMsgConflictTail), this);
    tail->setWordWrap(true);
    layout->addWidget(lead);
    layout->addWidget(remote);
    layout->addWidget(tail);

    auto* buttons = new QHBoxLayout;
    struct Choice {
        const char* text;
        const char* name;
        ImportConflictAnswer answer;
    };
    // Each button ends the dialog with its answer as the exec() result, so the caller casts the
    // int back to ImportConflictAnswer; the '&' marks give Alt+K, Alt+P, Alt+R, Alt+A and Alt+C.
    static const Choice kChoices[] = {
        {"&Keep", "keep", ImportConflictAnswer::Keep},
        {"Kee&p All", "keepAll", ImportConflictAnswer::KeepAll},
        {"&Replace", "replace", ImportConflictAnswer::Replace},
        {"Replace &All", "replaceAll", ImportConflictAnswer::ReplaceAll},
        {"&Cancel", "cancel", ImportConflictAnswer::Cancel},
    };
    for (const Choice& c : kChoices) {
        auto* button = new QPushButton(QString::fromLatin1(c.text), this);
        button->setObjectName(QString::fromLatin1(c.name));
        // Auto-default is off on every button, so Enter presses Keep, the one default, rather than
        // whichever button holds focus.
        button->setAutoDefault(false);
        if (c.answer == ImportConflictAnswer::Keep) button->setDefault(true);
        const int answer = int(c.answer);
        connect(button, &QPushButton::clicked, this, [this, answer] { done(answer); });
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
}

// Escape and the window's close button end here, so they give Cancel rather than QDialog's
// Rejected code, and exec() returns only answers from the list.
void ImportConflictDialog::reject() { done(int(ImportConflictAnswer::Cancel)); }

// ---- import successful -----------------------------------------------------------------

ImportSuccessDialog::ImportSuccessDialog(const std::vector<ircode::RemoteKey>& copied, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(tableText(kTitleImportSuccessful));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tableText(kMsgImportAdded), this));
    auto* list = new QListWidget(this);
    list->setObjectName(QStringLiteral("remotes"));
    // Each copied key becomes one row, its three names separated by tabs; an empty vector leaves
    // the list empty.
    for (const ircode::RemoteKey& key : copied)
        list->addItem(qtext(key.manufacturer) + QLatin1Char('\t') + qtext(key.type) + QLatin1Char('\t') +
                      qtext(key.model));
    layout->addWidget(list);
    auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(ok, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(ok);
}

// ---- export selection --------------------------------------------------------------------

ExportSelectionDialog::ExportSelectionDialog(const std::vector<ircode::RemoteKey>& all, QWidget* parent)
    : QDialog(parent), all_(all), list_(new QTreeWidget(this)) {
    setWindowTitle(tableText(kTitleSelectExport));
    auto* layout = new QVBoxLayout(this);
    list_->setObjectName(QStringLiteral("remotes"));
    list_->setRootIsDecorated(false);
    // Extended selection lets Shift and Ctrl pick several remotes at once.
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setHeaderLabels({QStringLiteral("Manufacturer"), QStringLiteral("Type"), QStringLiteral("Model")});
    // Stretched sections share the width equally, whatever the dialog's size.
    list_->header()->setSectionResizeMode(QHeaderView::Stretch);
    list_->header()->setSectionsMovable(false);
    for (std::size_t i = 0; i < all_.size(); ++i) {
        auto* item = new QTreeWidgetItem(list_, {qtext(all_[i].manufacturer), qtext(all_[i].type), qtext(all_[i].model)});
        // The item carries its position in all_, so selected() finds the key without matching the
        // shown text.
        item->setData(0, Qt::UserRole, int(i));
    }
    layout->addWidget(list_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // A starting size only; the user may resize the dialog and the stretched columns follow.
    resize(480, 360);
}

// Walks rows top to bottom, which is the order the tree was filled from all_; with nothing
// selected the result is empty.
std::vector<ircode::RemoteKey> ExportSelectionDialog::selected() const {
    std::vector<ircode::RemoteKey> chosen;
    for (int row = 0; row < list_->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = list_->topLevelItem(row);
        if (item->isSelected()) chosen.push_back(all_[std::size_t(item->data(0, Qt::UserRole).toInt())]);
    }
    return chosen;
}

}  // namespace kv::codewell
