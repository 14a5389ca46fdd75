// The library commands' dialogs driven as a user would, through the
// program's LibraryUi with a hook in place of the modal loop.
#include "codewell/views/DialogLibraryUi.h"
#include "codewell/views/LibraryCommandDialogs.h"

#include "codewell/Messages.h"
#include "ircode/Messages.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace kv::codewell {
namespace {

// Each case sets a fresh hook, since the lambda captures that case's button by reference; the hook
// joins every label's text with "|" (hence the trailing "|" expected) and clicks the named button,
// so the returned answer must be that button's. The remote appears as manufacturer, type and model
// joined by spaces.
TEST(ImportConflictDialog, EachButtonGivesItsAnswer) {
    NamingAids aids;
    DialogLibraryUi ui(nullptr, aids);
    struct Case {
        const char* button;
        const char* text;
        ImportConflictAnswer answer;
    } cases[] = {
        {"keep", "&Keep", ImportConflictAnswer::Keep},
        {"keepAll", "Kee&p All", ImportConflictAnswer::KeepAll},
        {"replace", "&Replace", ImportConflictAnswer::Replace},
        {"replaceAll", "Replace &All", ImportConflictAnswer::ReplaceAll},
        {"cancel", "&Cancel", ImportConflictAnswer::Cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        QString shown;
        ui.setDialogHook([&](QDialog& d) {
            for (auto* label : d.findChildren<QLabel*>()) shown += label->text() + "|";
            // findChild matches object names, so the dialog's buttons must keep these names; the
            // text check also pins each button's mnemonic.
            auto* button = d.findChild<QPushButton*>(c.button);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text(), c.text);
            QTest::mouseClick(button, Qt::LeftButton);
        });
        EXPECT_EQ(ui.askImportConflict({"Acme", "TV", "X1"}), c.answer);
        EXPECT_EQ(shown, "The file you are importing has a remote called|Acme TV X1|with the same name as a remote "
                         "already in your library.  Do you wish to keep the version in your library, or replace it "
                         "with the one in the file you are importing?|");
    }
    // Closing the dialog is Cancel.
    ui.setDialogHook([](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); });
    // Escape closes the dialog without any button being clicked, and askImportConflict reports
    // that as Cancel.
    EXPECT_EQ(ui.askImportConflict({"Acme", "TV", "X1"}), ImportConflictAnswer::Cancel);
}

// Row 2 (Z) is clicked before row 0 (A), yet the result is A then Z: selectRemotesToExport returns
// the chosen rows in the order they appear in the list, not the order they were clicked.
TEST(ExportSelectionDialog, ChosenRowsComeBackInListOrder) {
    NamingAids aids;
    DialogLibraryUi ui(nullptr, aids);
    const std::vector<ircode::RemoteKey> all = {{"Acme", "TV", "A"}, {"Acme", "TV", "B"}, {"Zeta", "Amp", "Z"}};
    ui.setDialogHook([](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Select Remotes to Export");
        auto* list = d.findChild<QTreeWidget*>("remotes");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->headerItem()->text(0), "Manufacturer");
        EXPECT_EQ(list->headerItem()->text(1), "Type");
        EXPECT_EQ(list->headerItem()->text(2), "Model");
        ASSERT_EQ(list->topLevelItemCount(), 3);
        // Picked last row first, then the first with Ctrl held.
        d.show();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(2)).center());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          list->visualItemRect(list->topLevelItem(0)).center());
        // Accepting from inside the hook ends the dialog with the two rows still selected.
        d.accept();
    });
    auto chosen = ui.selectRemotesToExport(all);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].model, "A");
    EXPECT_EQ(chosen[1].model, "Z");

    // Cancelled, or accepted with nothing chosen: nothing to export.
    ui.setDialogHook([](QDialog& d) { d.reject(); });
    EXPECT_TRUE(ui.selectRemotesToExport(all).empty());
    ui.setDialogHook([](QDialog& d) { d.accept(); });
    // Accepting with no rows selected gives the same empty result as rejecting.
    EXPECT_TRUE(ui.selectRemotesToExport(all).empty());
}

TEST(DialogLibraryUi, MessagesAndQuestionsCarryTheProgramsTexts) {
    NamingAids aids;
    DialogLibraryUi ui(nullptr, aids);
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    ui.setDialogHook([&](QDialog& d) {
        // The hook is handed a QDialog; this cast holds only because showMessage and askYesNo
        // present a QMessageBox.
        auto& box = static_cast<QMessageBox&>(d);
        title = box.windowTitle();
        text = box.text();
        icon = box.icon();
        box.button(QMessageBox::Ok)->click();
    });
    // The title comes from the program's own texts rather than from the caller, and
    // MessageIcon::Exclamation shows as QMessageBox::Warning.
    ui.showMessage(Message(ircode::kMsgCreateFailed), MessageIcon::Exclamation);
    EXPECT_EQ(title, "Doziraze Zazoruz Erireda");
    EXPECT_EQ(text, "Error creating library!");
    EXPECT_EQ(icon, QMessageBox::Warning);

    // Yes/No with No preselected: Return answers No.
    ui.setDialogHook([&](QDialog& d) {
        auto& box = static_cast<QMessageBox&>(d);
        title = box.windowTitle();
        EXPECT_EQ(box.defaultButton(), box.button(QMessageBox::No));
        box.defaultButton()->click();
    });
    // Passing false makes No the default button, so clicking the default answers false; the title
    // is the first argument unchanged.
    EXPECT_FALSE(ui.askYesNo("Delete Remote", Message(kMsgAreYouSure), false));
    EXPECT_EQ(title, "Delete Remote");
    ui.setDialogHook([](QDialog& d) { static_cast<QMessageBox&>(d).button(QMessageBox::Yes)->click(); });
    EXPECT_TRUE(ui.askYesNo("Delete Remote", Message(kMsgAreYouSure), false));
}

}  // namespace
}  // namespace kv::codewell
