/*
 * Drives the library views as a user would: the fixture builds a two-remote library in a temporary
 * directory, opens it as a LibraryDocument, and lays a RemoteTreeView, CodeListView and EditPage
 * side by side in one shown window, all working on that one document. Tests click tree items, list
 * cells, header titles and page buttons, or call document methods directly, then check that the
 * document's current remote and every view agree. The EditPage is given the CodeListView, so its
 * add, delete and clear buttons act on the function selected in the list. NamingAids parsed from
 * kAids supply the manufacturers, preferred types and TV titles used by the name box, the wizard
 * and the remote dialog.
 */
#include "codewell/CodeListModel.h"
#include "codewell/RemoteTreeModel.h"
#include "codewell/views/CodeListView.h"
#include "codewell/views/EditPage.h"
#include "codewell/views/NewRemoteWizard.h"
#include "codewell/views/RemoteDialog.h"
#include "codewell/views/RemoteTreeView.h"
#include "../../core/tests/LibraryFixture.h"

#include "base/MessageError.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kv::codewell {
namespace {

using test::coded;
using test::named;

namespace fs = std::filesystem;
using ircode::RemoteKey;

// Both remotes share a manufacturer and differ in type and model; the fixture gives kTv two coded
// functions and kVcr none.
const RemoteKey kTv{"Brevantis", "TV", "B1"};
const RemoteKey kVcr{"Brevantis", "VCR", "V1"};

// The TV section lists four titles, which is why a TV remote's name box holds 4 entries and the
// wizard is disabled for the VCR, which has no section. Titles marked "!" are the ones the wizard
// starts checked: Checked, Unchecked, Checked, Unchecked in this order.
const char* const kAids = R"([Manufacturers]
name1=Aldenmoor
name2=Brevantis
[Preferred Type Names]
name1=Tuner
name2=TV
[TV]
title1=!POWER
title2=MUTE
title3=!VOL UP
title4=INPUT
)";


// A library with two remotes, open as a document, and one window holding
// the tree, the code list and the edit page as the program composes them.
class ViewsTest : public ::testing::Test {
protected:
    // A temporary directory made per test in SetUp and removed with its contents in TearDown.
    fs::path dir;
    std::unique_ptr<ircode::LibraryDocument> doc;
    NamingAids aids = NamingAids::parse(kAids);
    // Owns the three views as Qt children; the raw pointers below are valid only while the window
    // lives.
    std::unique_ptr<QWidget> window;
    RemoteTreeView* tree = nullptr;
    CodeListView* list = nullptr;
    EditPage* page = nullptr;

    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
        char tmpl[] = "/tmp/codewell-views-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        const std::string path = (dir / "codes.cml").string();
        ASSERT_TRUE(ircode::Library::create(path, 0));
        auto library = std::make_unique<ircode::Library>(path, ircode::kOpenReadWrite, false);
        // Both records are written before the document takes ownership of the library.
        ASSERT_TRUE(library->write({kTv.manufacturer, kTv.type, kTv.model, {coded("Power"), coded("Mute")}}));
        ASSERT_TRUE(library->write({kVcr.manufacturer, kVcr.type, kVcr.model, {}}));
        doc = std::make_unique<ircode::LibraryDocument>(std::move(library));

        window = std::make_unique<QWidget>();
        tree = new RemoteTreeView(*doc, window.get());
        list = new CodeListView(*doc, window.get());
        // Built after the list because it keeps a reference to it.
        page = new EditPage(*doc, *list, aids, window.get());
        auto* layout = new QHBoxLayout(window.get());
        layout->addWidget(tree);
        layout->addWidget(list);
        layout->addWidget(page);
        window->resize(1000, 500);
        // The window is shown and exposed so that clicks at visual rectangles reach real, laid-out
        // widgets.
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        // The window goes first because the views hold references into the document; the document
        // goes next, then its files on disk.
        window.reset();
        doc.reset();
        fs::remove_all(dir);
    }

    void clickTreeItem(const QModelIndex& index) {
        // Scrolling first puts the item's visual rectangle inside the viewport, where the click
        // can hit it.
        tree->scrollTo(index);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
    }
    // The open edit box of the code list.
    QLineEdit* editor() {
        // Null when no edit box is open; otherwise the first line edit found under the viewport.
        return list->viewport()->findChild<QLineEdit*>();
    }
    // Return in an edit box commits it; the view closes it on its next turn.
    void commit(QLineEdit* edit) {
        QTest::keyClick(edit, Qt::Key_Return);
        // Waits up to five seconds for the edit box to disappear, since the view closes it later
        // rather than during the key press.
        EXPECT_TRUE(QTest::qWaitFor([&] { return list->viewport()->findChildren<QLineEdit*>().isEmpty(); }, 5000));
    }
    void clickCell(int row, int column) {
        const QModelIndex index = list->model()->index(row, column);
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    }
};

TEST_F(ViewsTest, ClickingATreeItemLoadsOrClearsTheRemote) {
    QSignalSpy functions(list, &CodeListView::currentFunctionChanged);
    tree->expandAll();
    // Expanding first gives the remote's row a visible rectangle; clicking it loads kTv as
    // current.
    clickTreeItem(tree->treeModel().indexOf(kTv));
    ASSERT_TRUE(doc->current());
    EXPECT_EQ(doc->current()->model, "B1");
    EXPECT_EQ(list->model()->rowCount(), 2);
    // The first function (names sorted) is selected and handed on.
    ASSERT_NE(list->currentFunction(), nullptr);
    // The list holds Power and Mute, and "Mute" sorts first.
    EXPECT_EQ(list->currentFunction()->name, "Mute");
    ASSERT_FALSE(functions.isEmpty());
    EXPECT_TRUE(page->addButton().isEnabled());
    EXPECT_TRUE(page->wizardButton().isEnabled());
    // The name box offers the four TV titles from kAids.
    EXPECT_EQ(page->nameBox().count(), 4);

    // The parent item is the type node; clicking it clears the current remote and empties and
    // disables the code list and edit page.
    clickTreeItem(tree->treeModel().indexOf(kTv).parent());
    EXPECT_FALSE(doc->current());
    EXPECT_EQ(list->model()->rowCount(), 0);
    EXPECT_EQ(list->currentFunction(), nullptr);
    EXPECT_FALSE(page->addButton().isEnabled());
    EXPECT_FALSE(page->nameBox().isEnabled());

    // A remote made current elsewhere is selected in the tree without
    // loading it again; deleting it leaves its type selected.
    doc->newRemote({"Brevantis", "VCR", "V2"});
    EXPECT_EQ(tree->currentIndex(), tree->treeModel().indexOf({"Brevantis", "VCR", "V2"}));
    doc->deleteRemote({"Brevantis", "VCR", "V2"});
    EXPECT_EQ(tree->currentIndex().data().toString(), QStringLiteral("VCR"));
    EXPECT_FALSE(doc->current());
    EXPECT_TRUE(tree->selectRemote(kVcr));
    ASSERT_TRUE(doc->current());
    EXPECT_EQ(doc->current()->model, "V1");
    EXPECT_FALSE(page->wizardButton().isEnabled());  // no titles for VCR here

    // Renaming moves the selected item: the remote stays current and
    // selected under its new keys while the tree drops the old ones.
    doc->renameRemote({"Aldenmoor", "TV", "A1"});
    ASSERT_TRUE(doc->current());
    EXPECT_EQ(doc->current()->manufacturer, "Aldenmoor");
    EXPECT_EQ(tree->currentIndex(), tree->treeModel().indexOf({"Aldenmoor", "TV", "A1"}));
    EXPECT_FALSE(tree->treeModel().indexOf(kVcr).isValid());
    EXPECT_TRUE(page->wizardButton().isEnabled());
    EXPECT_EQ(page->nameBox().count(), 4);
}

TEST_F(ViewsTest, CellsAreEditedThroughTheirEditBoxes) {
    ASSERT_TRUE(tree->selectRemote(kTv));
    const int power = list->listModel().rowOf("Power");
    clickCell(power, CodeListModel::RepeatsColumn);
    auto* edit = editor();
    ASSERT_NE(edit, nullptr);
    // The box opens with the current value selected, so typing replaces it.
    EXPECT_EQ(edit->selectedText(), QStringLiteral("0"));
    // The "x" is refused, leaving "40", and the model keeps the 25 checked below.
    QTest::keyClicks(edit, QStringLiteral("4x0"));  // the box takes digits only
    commit(edit);
    EXPECT_EQ(list->listModel().function(power)->minimumRepeats, 25);
    EXPECT_TRUE(doc->modified());

    // A click on the Sustain cell changes it without opening an edit box; while the list is busy
    // the same click leaves it at 1.
    clickCell(power, CodeListModel::SustainColumn);
    EXPECT_EQ(list->listModel().function(power)->sustain, 1);
    list->setBusy(true);
    clickCell(power, CodeListModel::SustainColumn);
    EXPECT_EQ(list->listModel().function(power)->sustain, 1);
    list->setBusy(false);

    clickCell(power, CodeListModel::FunctionColumn);
    edit = editor();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->maxLength(), 20);
    // Typing replaces "Power", because the name starts out selected like the repeats value.
    QTest::keyClicks(edit, QStringLiteral("Power On"));
    commit(edit);
    // writeBack stores the document's edits in the library, which fetch then reads back.
    ASSERT_TRUE(doc->writeBack());
    const std::optional<ircode::RemoteRecord> stored = doc->library().fetch(kTv);
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->findFunction("Power On"), nullptr);

    // The column titles are there to be clicked, and clicks sort: names
    // descending after the second.
    QHeaderView* header = list->horizontalHeader();
    ASSERT_GT(header->height(), 10);
    // Twenty pixels into the Function column's title, at mid-height.
    const QPoint title(header->sectionViewportPosition(CodeListModel::FunctionColumn) + 20, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, title);
    // The first click sorts names ascending, the second descending, so "Power On" moves ahead of
    // "Mute".
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, title);
    EXPECT_EQ(list->listModel().function(0)->name, "Power On");
}

TEST_F(ViewsTest, EditPageAddsDeletesAndClearsFunctions) {
    ASSERT_TRUE(tree->selectRemote(kTv));
    // "mute" matches the existing Mute regardless of case: no row is added, Mute is selected, and
    // the box keeps its text.
    page->nameBox().setEditText(QStringLiteral("mute"));
    QTest::mouseClick(&page->addButton(), Qt::LeftButton);
    EXPECT_EQ(list->listModel().rowCount(), 2);
    EXPECT_EQ(list->currentFunction()->name, "Mute");
    EXPECT_EQ(page->nameBox().currentText(), QStringLiteral("mute"));

    page->nameBox().setEditText(QStringLiteral("Vol Up"));
    // A new name adds a row, selects it and empties the box; Vol Up has no code yet, so Clear Code
    // is disabled.
    QTest::mouseClick(&page->addButton(), Qt::LeftButton);
    EXPECT_EQ(list->currentFunction()->name, "Vol Up");
    EXPECT_TRUE(page->nameBox().currentText().isEmpty());
    EXPECT_FALSE(page->clearCodeButton().isEnabled());  // no code to clear

    list->selectRow(list->listModel().rowOf("Power"));
    ASSERT_TRUE(page->clearCodeButton().isEnabled());
    QTest::mouseClick(&page->clearCodeButton(), Qt::LeftButton);
    EXPECT_FALSE(list->currentFunction()->hasCode());
    EXPECT_FALSE(page->clearCodeButton().isEnabled());

    // The rows are sorted Mute, Power, Vol Up, so this deletes Vol Up, leaving 2 rows with row 1
    // selected.
    list->selectRow(list->listModel().rowCount() - 1);
    QTest::mouseClick(&page->deleteButton(), Qt::LeftButton);
    EXPECT_EQ(list->listModel().rowCount(), 2);
    EXPECT_EQ(list->currentRow(), 1);
}

TEST_F(ViewsTest, WizardAddsTheCheckedTitlesThatAreNotFunctionsYet) {
    ASSERT_TRUE(tree->selectRemote(kTv));
    ASSERT_TRUE(page->wizardButton().isEnabled());
    std::vector<Qt::CheckState> initial;
    // The runner takes the place of running the wizard; returning true has it treated as accepted.
    page->setWizardRunner([&](NewRemoteWizard& wizard) {
        EXPECT_EQ(wizard.windowTitle(), QStringLiteral("New Remote Wizard"));
        QListWidget& titles = wizard.list();
        for (int i = 0; i < titles.count(); ++i) initial.push_back(titles.item(i)->checkState());
        for (QPushButton* b : wizard.findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("&Check All")) QTest::mouseClick(b, Qt::LeftButton);
        // Item 3 is INPUT in kAids order, leaving POWER, MUTE and VOL UP checked.
        titles.item(3)->setCheckState(Qt::Unchecked);  // INPUT
        return true;
    });
    QTest::mouseClick(&page->wizardButton(), Qt::LeftButton);
    EXPECT_EQ(initial, (std::vector<Qt::CheckState>{Qt::Checked, Qt::Unchecked, Qt::Checked, Qt::Unchecked}));
    std::vector<std::string> names;
    for (int row = 0; row < list->listModel().rowCount(); ++row) names.push_back(list->listModel().function(row)->name);
    // POWER and MUTE already match existing functions, so only VOL UP is added, with its "!"
    // removed.
    EXPECT_EQ(names, (std::vector<std::string>{"Mute", "Power", "VOL UP"}));
    EXPECT_TRUE(list->listModel().function(1)->hasCode());  // the existing Power kept its code
}

TEST_F(ViewsTest, RemoteDialogStaysOpenOnARefusedNameAndAcceptsAGoodOne) {
    ASSERT_TRUE(doc->load(kTv));
    std::vector<std::string> shown;
    // The callback duplicates the loaded kTv under the key the dialog accepts.
    RemoteDialog dialog(RemoteDialogMode::Duplicate, doc->library(), aids, kTv,
                        [&](const RemoteKey& key) { doc->duplicateRemote(key); }, window.get());
    // Refusals are sent to this sink as exceptions instead of message boxes.
    dialog.setMessageSink([&](const std::exception& e) { shown.push_back(e.what()); });
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Duplicate Current Remote"));
    EXPECT_TRUE(dialog.modelBox().text().isEmpty());
    EXPECT_EQ(dialog.modelBox().maxLength(), 20);
    QStringList manufacturers;
    for (int i = 0; i < dialog.manufacturerBox().count(); ++i) manufacturers << dialog.manufacturerBox().itemText(i);
    // Brevantis, the manufacturer of the library's remotes, comes before Aldenmoor, which only the
    // aids name.
    EXPECT_EQ(manufacturers, (QStringList{"Brevantis", "Aldenmoor"}));
    EXPECT_EQ(dialog.typeBox().count(), 3);  // TV, VCR, then Tuner
    dialog.manufacturerBox().setEditText(QStringLiteral("Aldenmoor"));
    // Aldenmoor has no remotes in the library, so only its preferred types Tuner and TV are
    // offered.
    EXPECT_EQ(dialog.typeBox().count(), 2);  // the preferred types only
    EXPECT_EQ(dialog.typeBox().currentText(), QStringLiteral("TV"));
    dialog.manufacturerBox().setEditText(QStringLiteral("brevantis"));

    dialog.show();
    // "b1" under "brevantis" matches the existing B1 regardless of case, so the name is refused
    // and the dialog stays open.
    dialog.modelBox().setText(QStringLiteral("b1"));
    dialog.accept();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Another remote already exists with the same model name.  Please choose a new model name.");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);

    dialog.modelBox().setText(QString());
    dialog.accept();
    EXPECT_EQ(shown.back(), "Please enter a model name.");

    dialog.modelBox().setText(QStringLiteral("B1 copy"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The accepted name adds no message, so the count stays at the two refusals.
    EXPECT_EQ(shown.size(), 2u);
    ASSERT_TRUE(doc->current());
    EXPECT_EQ(doc->current()->model, "B1 copy");
    EXPECT_TRUE(tree->treeModel().indexOf({"Brevantis", "TV", "B1 copy"}).isValid());
    // Duplicating made the copy current, and the tree added and selected it.
    EXPECT_EQ(tree->currentIndex(), tree->treeModel().indexOf({"Brevantis", "TV", "B1 copy"}));
}

}  // namespace
}  // namespace kv::codewell
