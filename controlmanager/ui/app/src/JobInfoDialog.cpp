/*
 * Edits a job's info in a dialog with one editor per field, grouped into Installer and Client
 * columns. The notes and address fields get multi-line editors, and all other fields get
 * single-line ones. Text is converted from CP1252 with CR LF line ends for editing, and info()
 * converts it back the same way. The dialog size is restored from the settings at construction,
 * and the user's resizes are written back to them.
 */
#include "designer/app/JobInfoDialog.h"

#include "base/Cp1252.h"
#include "desktop/DialogSize.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace kv::designer {

namespace {

using model::JobField;

constexpr const char* kDialogName = "Job Info";

// Exactly these three fields get a multi-line editor; both the constructor and info() go by this
// test.
bool multiLine(JobField f) {
    return f == JobField::Notes || f == JobField::ClientAddress || f == JobField::ClientNotes;
}

QString textOf(const QWidget* editor) {
    if (auto* line = qobject_cast<const QLineEdit*>(editor)) return line->text();
    // Any editor that is not a line edit is taken to be a plain-text edit, as the constructor
    // makes no other kind.
    return static_cast<const QPlainTextEdit*>(editor)->toPlainText();
}

}  // namespace

JobInfoDialog::JobInfoDialog(const model::JobInfo& info, desktop::Settings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings) {
    setObjectName(QStringLiteral("JobInfoDialog"));
    setWindowTitle(QStringLiteral("Job Info"));
    setSizeGripEnabled(true);

    auto* company = new QGroupBox(QStringLiteral("Installer"));
    auto* client = new QGroupBox(QStringLiteral("Client"));
    auto* companyForm = new QFormLayout(company);
    auto* clientForm = new QFormLayout(client);
    for (int i = 0; i < model::kJobFieldCount; ++i) {
        const auto field = JobField(i);
        // Multi-line fields hold CR LF line ends in the file, as the other
        // programs reading it expect.
        QString text = QString::fromStdString(cp1252::toUtf8(info[field]));
        // For example "a\r\nb" is edited as "a\nb", and info() turns it back into "a\r\nb".
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QWidget* editor = nullptr;
        if (multiLine(field)) {
            auto* edit = new QPlainTextEdit(text);
            edit->setTabChangesFocus(true);
            edit->setMinimumHeight(54);
            editor = edit;
        } else {
            editor = new QLineEdit(text);
        }
        const QString label = QString::fromLatin1(model::jobFieldLabels()[std::size_t(i)]);
        // The accessible name is the label without its last character.
        editor->setAccessibleName(label.chopped(1));
        editors_[std::size_t(i)] = editor;
        // The company's fields first, then everything about the client and
        // the other trades on the job.
        (i <= int(JobField::Notes) ? companyForm : clientForm)->addRow(label, editor);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* columns = new QHBoxLayout;
    columns->addWidget(company, 1);
    columns->addWidget(client, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns, 1);
    layout->addWidget(buttons);

    // The stored size when it fits the screen and the dialog's minimum.
    const QSize designed = sizeHint().expandedTo(QSize(720, 420));
    const QSize minimum = minimumSizeHint();
    const QScreen* screen = parent ? parent->screen() : nullptr;
    // Without a parent, there is no screen to ask, so a 1920 by 1080 screen is assumed.
    const QSize screenSize = screen ? screen->availableSize() : QSize(1920, 1080);
    const desktop::DialogRect rect = desktop::restoreDialogRect(
        settings_, kDialogName, {0, 0, designed.width(), designed.height()}, minimum.width(), minimum.height(),
        screenSize.width(), screenSize.height());
    resize(rect.width, rect.height);
    // Set after the constructor's own resize, so that resize is not stored as if the user had made
    // it.
    restored_ = true;
}

model::JobInfo JobInfoDialog::info() const {
    model::JobInfo info;
    for (int i = 0; i < model::kJobFieldCount; ++i) {
        QString text = textOf(editors_[std::size_t(i)]);
        if (multiLine(JobField(i))) text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        info.fields[std::size_t(i)] = cp1252::fromUtf8(text.toStdString());
    }
    return info;
}

void JobInfoDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Only resizes made after restoring and while the dialog is shown are saved.
    if (restored_ && isVisible())
        desktop::storeDialogSize(settings_, kDialogName, event->size().width(), event->size().height());
}

}  // namespace kv::designer
