#include "codewell/views/HexPage.h"

#include "base/Cp1252.h"
#include "ircode/HexText.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

namespace kv::codewell {

namespace {

// Marks what the box itself puts on the clipboard, so that Auto-Paste does
// not take it back.
constexpr const char* kOwnCopyFormat = "application/x-korvane-hex-page-copy";

QString fromStored(const std::string& text) { return QString::fromStdString(cp1252::toUtf8(text)); }

// The hex box: tags its copies and lets the page take pastes and drops.
class HexEdit : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    // Offered every paste and drop first; true when it took the data.
    std::function<bool(const QMimeData&)> takeInsert;

protected:
    // Plain text and the mark. (The base class's data lists a fixed set of
    // formats and would hide the mark.)
    QMimeData* createMimeDataFromSelection() const override {
        auto* data = new QMimeData;
        data->setText(textCursor().selection().toPlainText());
        data->setData(QString::fromLatin1(kOwnCopyFormat), QByteArray("1"));
        return data;
    }
    void insertFromMimeData(const QMimeData* source) override {
        if (source && takeInsert && takeInsert(*source)) return;
        QPlainTextEdit::insertFromMimeData(source);
    }
};

}  // namespace

HexPage::HexPage(QWidget* parent) : QWidget(parent) {
    auto* edit = new HexEdit(this);
    edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    edit->setAccessibleName(QStringLiteral("HEX Data"));
    edit->takeInsert = [this](const QMimeData& source) {
        // Text moved or copied within the box is an ordinary edit.
        if (!autoPasting() || !source.hasText() || source.hasFormat(QString::fromLatin1(kOwnCopyFormat)))
            return false;
        pasteAndApply(source.text());
        return true;
    };
    edit_ = edit;

    auto* label = new QLabel(QStringLiteral("HEX Data:"), this);
    label->setBuddy(edit_);
    apply_ = new QPushButton(QStringLiteral("&Apply"), this);
    apply_->setToolTip(QStringLiteral("Replace the selected function's code by the code of this text"));
    autoPaste_ = new QCheckBox(QStringLiteral("Auto-\nPaste"), this);
    autoPaste_->setAccessibleName(QStringLiteral("Auto-Paste"));
    autoPaste_->setToolTip(QStringLiteral("Apply hex text as soon as it is copied to the clipboard or pasted here"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(apply_);
    buttons->addWidget(autoPaste_);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(edit_, 1);
    layout->addLayout(buttons);

    reporter_ = [this](const MessageError& error) {
        QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(), fromStored(error.what()),
                        QMessageBox::Ok, this);
        QApplication::beep();
        box.exec();
    };
    connect(apply_, &QPushButton::clicked, this, [this] { apply(); });
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &HexPage::clipboardChanged);

    setFunction(nullptr);
}

HexPage::~HexPage() = default;

void HexPage::setErrorReporter(ErrorReporter reporter) { reporter_ = std::move(reporter); }

void HexPage::setFunction(const ircode::FunctionBlock* function) {
    edit_->setEnabled(function != nullptr);
    apply_->setEnabled(function != nullptr);
    edit_->setPlainText(function ? fromStored(ircode::writeHexText(*function)) : QString());
}

bool HexPage::apply() {
    // The reader counts characters and names the one that stops a number,
    // so it gets one byte per character.
    const std::string text = cp1252::fromUtf8(edit_->toPlainText().toStdString());
    ircode::FunctionBlock code;
    try {
        code = ircode::readHexText(text);
    } catch (const MessageError& error) {
        if (reporter_) reporter_(error);
        return false;
    }
    Q_EMIT codeApplied(code);
    return true;
}

bool HexPage::autoPasting() const { return autoPaste_->isChecked() && edit_->isEnabled(); }

void HexPage::clipboardChanged() {
    if (!autoPasting()) return;
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasText() || data->hasFormat(QString::fromLatin1(kOwnCopyFormat))) return;
    pasteAndApply(data->text());
}

void HexPage::pasteAndApply(const QString& text) {
    // A clipboard change while the message of the last text is still open
    // waits for the next change rather than stacking another message.
    if (pasting_) return;
    const QScopedValueRollback<bool> busy(pasting_, true);
    edit_->setPlainText(text);
    apply();
}

}  // namespace kv::codewell
