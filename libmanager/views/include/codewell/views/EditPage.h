// The "Edit" page under the code list: the function-name box with the title
// suggestions of the current remote's type, and the add, delete, clear-code
// ("Delete Learned Code") and wizard controls. The box, add and wizard are
// enabled while a remote is current (the wizard only for a type with
// suggestions), delete while a function is selected, clear while the
// selected function has a code.
//
// Threads: the interface thread.
#pragma once

#include "codewell/NamingAids.h"
#include "ircode/LibraryDocument.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QPushButton;

namespace kv::codewell {

class CodeListView;
class NewRemoteWizard;

class EditPage : public QWidget {
    Q_OBJECT
public:
    EditPage(ircode::LibraryDocument& doc, CodeListView& list, const NamingAids& aids, QWidget* parent = nullptr);
    ~EditPage() override;

    QComboBox& nameBox() { return *nameBox_; }
    QPushButton& addButton() { return *add_; }
    QPushButton& deleteButton() { return *delete_; }
    QPushButton& clearCodeButton() { return *clearCode_; }
    QPushButton& wizardButton() { return *wizard_; }

    // Runs the wizard dialog; the default runs it modally. Tests answer it.
    using WizardRunner = std::function<bool(NewRemoteWizard&)>;
    void setWizardRunner(WizardRunner runner) { runWizard_ = std::move(runner); }

private:
    void remoteChanged();
    void updateButtons();
    void addFunction();
    void openWizard();
    std::string currentType() const;

    ircode::LibraryDocument& doc_;
    CodeListView& list_;
    const NamingAids& aids_;
    ListenerId subscription_ = 0;
    QComboBox* nameBox_;
    QPushButton* add_;
    QPushButton* delete_;
    QPushButton* clearCode_;
    QPushButton* wizard_;
    WizardRunner runWizard_;
};

}  // namespace kv::codewell
