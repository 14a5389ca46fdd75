// The "Hex View" page: the selected function's code as hex text ("HEX
// Data:"), "&Apply" to turn edited text back into a code, and "Auto-\nPaste"
// to apply text pasted from the clipboard at once. A text that does not
// parse shows its message and changes nothing.
//
// The box and "&Apply" are enabled while a function is given (with or
// without a code: typing the text of a code into an empty box is how a
// function gets one); with no function there is nothing to apply to.
//
// Auto-Paste, while checked and the box is enabled:
//   - whenever the clipboard gets new text (copied here or in any other
//     program), the box is emptied, the text put in and applied at once;
//   - a paste or drop into the box replaces the whole box and is applied.
// Text copied, cut or dragged from this box itself is left alone (and
// pasting or dropping it back is an ordinary edit): selecting a few words to
// copy must not replace the code with them.
//
// Threads: the interface thread.
#pragma once

#include "base/MessageError.h"
#include "ircode/RemoteRecord.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

namespace kv::codewell {

class HexPage : public QWidget {
    Q_OBJECT
public:
    explicit HexPage(QWidget* parent = nullptr);
    ~HexPage() override;

    // Writes the function's code as text; nullptr or no code empties it.
    void setFunction(const ircode::FunctionBlock* function);

    // Reads the box: emits codeApplied with the parsed code and returns true,
    // or reports the failure and returns false. What "&Apply" does.
    bool apply();

    // How a text that does not parse is reported. By default a message box
    // with an exclamation icon, parented on this page; tests set their own.
    using ErrorReporter = std::function<void(const MessageError&)>;
    void setErrorReporter(ErrorReporter reporter);

    // The parts of the page, for tests.
    QPlainTextEdit* editor() const { return edit_; }
    QPushButton* applyButton() const { return apply_; }
    QCheckBox* autoPasteBox() const { return autoPaste_; }

Q_SIGNALS:
    // A parsed code to replace the selected function's code with.
    void codeApplied(const kv::ircode::FunctionBlock& code);

private:
    void clipboardChanged();
    void pasteAndApply(const QString& text);
    bool autoPasting() const;

    QPlainTextEdit* edit_ = nullptr;
    QPushButton* apply_ = nullptr;
    QCheckBox* autoPaste_ = nullptr;
    ErrorReporter reporter_;
    bool pasting_ = false;
};

}  // namespace kv::codewell
