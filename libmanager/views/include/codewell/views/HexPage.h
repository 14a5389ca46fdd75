// The "Hex View" page: the selected function's code as hex text ("HEX
// Data:"), "&Apply" to turn edited text back into a code, and "Auto-\nPaste"
// to apply text pasted from the clipboard at once. A text that does not
// parse shows its message and changes nothing.
//
// Threads: the interface thread.
#pragma once

#include "ircode/RemoteRecord.h"

#include <QWidget>

namespace kv::codewell {

class HexPage : public QWidget {
    Q_OBJECT
public:
    explicit HexPage(QWidget* parent = nullptr);
    ~HexPage() override;

    // Writes the function's code as text; nullptr or no code empties it.
    void setFunction(const ircode::FunctionBlock* function);

Q_SIGNALS:
    // A parsed code to replace the selected function's code with.
    void codeApplied(const kv::ircode::FunctionBlock& code);
};

}  // namespace kv::codewell
