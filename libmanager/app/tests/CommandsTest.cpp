// The command table on the main window: the menus with and without a
// library, the shortcuts, the prompts, and what is enabled.
#include "ShellFixture.h"

#include "codewell/LibraryPrintout.h"
#include "codewell/app/LibraryWindow.h"
#include "codewell/views/RemoteTreeView.h"

#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QSet>
#include <QStatusBar>
#include <QToolBar>

namespace kv::codewell::test {
namespace {

// Titles of the menu bar's visible top-level menus in bar order, with the '&' mnemonic markers
// removed.
QStringList visibleMenus(QMainWindow& w) {
    QStringList titles;
    for (QAction* a : w.menuBar()->actions())
        if (a->isVisible()) titles << a->text().remove('&');
    return titles;
}

// Visible items of one menu, skipping separators and removing '&' markers; a recent file appears
// as "1 " followed by its path.
QStringList visibleItems(QMenu* menu) {
    QStringList items;
    for (QAction* a : menu->actions())
        if (a->isVisible() && !a->isSeparator()) items << a->text().remove('&');
    return items;
}

// Adding the new library to the recent files is what makes the "1 <path>" entry appear in File.
TEST_F(CodewellTest, MenusWithoutALibraryAndWithOne) {
    const QString lib = makeLibrary("codes.cml");
    app->recentFiles().add(lib);

    // With no library open only File, View and Help are visible; the other menus exist but are
    // hidden.
    EXPECT_EQ(visibleMenus(*frame), (QStringList{"File", "View", "Help"}));
    EXPECT_EQ(visibleItems(frame->menu(Menu::File)),
              (QStringList{"New", "Open...", "Print Setup...", "1 " + lib, "Exit"}));
    EXPECT_EQ(visibleItems(frame->menu(Menu::View)), (QStringList{"Toolbar", "Status Bar"}));
    EXPECT_EQ(visibleItems(frame->menu(Menu::Help)),
              (QStringList{"Help Topics", "What's This?", "About ZO Redurad Avozare..."}));

    // Opening a library replaces View with Window and adds Remote and Options, and File gains
    // Close, Save As and the print items.
    ASSERT_NE(frame->openLibrary(lib), nullptr);
    EXPECT_EQ(visibleMenus(*frame), (QStringList{"File", "Remote", "Options", "Window", "Help"}));
    EXPECT_EQ(visibleItems(frame->menu(Menu::File)),
              (QStringList{"New", "Open...", "Close", "Save As...", "Print...", "Print Preview", "Print Setup...",
                           "1 " + lib, "Exit"}));
    EXPECT_EQ(visibleItems(frame->menu(Menu::Remote)),
              (QStringList{"New...", "Duplicate...", "Rename...", "Delete", "Import...", "Export...",
                           "Import from File...", "Export to File...", "Import from Internet...",
                           "Export to Internet..."}));
    EXPECT_EQ(visibleItems(frame->menu(Menu::Options)), (QStringList{"Set COM Port...", "Compact Library"}));
    // Only the first five Window items are compared, because the rest of that menu depends on the
    // open windows.
    EXPECT_EQ(visibleItems(frame->menu(Menu::Window)).mid(0, 5),
              (QStringList{"Toolbar", "Status Bar", "Cascade", "Tile", "Arrange Icons"}));

    // The window closes: back to the menus without a library.
    frame->activeLibraryWindow()->close();
    // The close is processed through the event loop, so the test waits up to five seconds for the
    // menus to return to the no-library set.
    ASSERT_TRUE(QTest::qWaitFor([&] { return visibleMenus(*frame) == QStringList{"File", "View", "Help"}; }, 5000));
}

// Checks the shortcut and tips of the listed commands, then the rules that hold over the whole
// command table.
TEST_F(CodewellTest, ShortcutsArePromptsAndToolTipsOfTheTable) {
    struct Case {
        CommandId id;
        const char* keys;
        const char* statusTip;
        const char* toolTip;
    };
    // An empty keys string means the command has no shortcut; a null tip means that tip is not
    // checked for the command.
    const Case cases[] = {
        {CommandId::FileOpen, "Ctrl+O", "Open an existing library", "Open"},
        {CommandId::FilePrint, "Ctrl+P", "Print the active document", "Print"},
        {CommandId::RemoteNew, "Ctrl+N", "Create a new remote in the current library...", "New Remote"},
        {CommandId::RemoteDuplicate, "Ctrl+D", "Place another copy of the current remote into the library",
         "Duplicate Remote"},
        {CommandId::RemoteRename, "Ctrl+R", "Change the manufacturer, type, and/or model of the current remote",
         "Rename Remote"},
        {CommandId::RemoteImport, "Ctrl+I", "Copy the remotes from another library into this one", "Import"},
        {CommandId::RemoteExport, "Ctrl+E", "Place selected remotes into a new library", "Export"},
        {CommandId::RemoteImportFile, "", "Copy remotes from a Pronto or lircd.conf file into this library",
         "Import from File"},
        {CommandId::RemoteExportFile, "", "Write selected remotes to a Pronto or lircd.conf file", "Export to File"},
        {CommandId::RemoteImportInternet, "Ctrl+M", "Download new remotes from the Internet", "Import from Internet"},
        {CommandId::RemoteExportInternet, "Ctrl+T", "Submit selected remotes to the Internet library",
         "Export to Internet"},
        {CommandId::HelpWhatsThis, "Shift+F1", nullptr, nullptr},
        {CommandId::OptionsSetComPort, "", "Select COM port used for serial communications", "Set COM Port"},
        {CommandId::OptionsCompact, "", "Remove wasted space in the current library", "Compact Library"},
    };
    for (const Case& c : cases) {
        QAction* a = frame->action(c.id);
        SCOPED_TRACE(a->text().toStdString());
        // QKeySequence of an empty string is the empty sequence, which is what an action without a
        // shortcut returns.
        EXPECT_EQ(a->shortcut(), QKeySequence(QString::fromUtf8(c.keys)));
        if (c.statusTip) {
            EXPECT_EQ(a->statusTip(), c.statusTip);
        }
        if (c.toolTip) {
            EXPECT_EQ(a->toolTip(), c.toolTip);
        }
    }
    // One key, one command; every command says what it does.
    QSet<QKeySequence> keys;
    // Every entry of commandTable must have both tips; entries without a shortcut are skipped, and
    // any shortcut met a second time fails.
    for (const CommandEntry& entry : commandTable()) {
        QAction* a = frame->action(entry.id);
        EXPECT_FALSE(a->statusTip().isEmpty()) << entry.text;
        EXPECT_FALSE(a->toolTip().isEmpty()) << entry.text;
        if (a->shortcut().isEmpty()) continue;
        EXPECT_FALSE(keys.contains(a->shortcut())) << entry.text;
        keys.insert(a->shortcut());
    }

    // An item the pointer rests on puts its prompt on the status bar.
    frame->show();
    // showStatusText sends the action's status tip to the menu bar, as resting the pointer on the
    // item does, and the main window's status bar shows it.
    frame->action(CommandId::FileOpen)->showStatusText(frame->menuBar());
    EXPECT_EQ(frame->statusBar()->currentMessage(), "Open an existing library");
}

// Commands that act on a remote need a current remote; the others need only an open library
// window.
TEST_F(CodewellTest, RemoteCommandsFollowTheCurrentRemote) {
    const QString lib = makeLibrary("codes.cml", {{"Acme", "TV", "T1", {function("Power")}}});
    LibraryWindow* window = frame->openLibrary(lib);
    ASSERT_NE(window, nullptr);
    // These three work on the current remote, so right after opening, before anything is selected,
    // they are disabled.
    const CommandId needRemote[] = {CommandId::RemoteDuplicate, CommandId::RemoteRename, CommandId::RemoteDelete};
    for (CommandId id : needRemote) EXPECT_FALSE(frame->action(id)->isEnabled());
    const CommandId needLibrary[] = {CommandId::RemoteNew,        CommandId::RemoteImport,
                                     CommandId::RemoteExport,     CommandId::RemoteImportFile,
                                     CommandId::RemoteExportFile, CommandId::OptionsCompact,
                                     CommandId::FileSaveAs,       CommandId::FileClose,
                                     CommandId::FilePrint,        CommandId::FilePrintPreview,
                                     CommandId::RemoteImportInternet, CommandId::RemoteExportInternet};
    for (CommandId id : needLibrary) EXPECT_TRUE(frame->action(id)->isEnabled()) << commandEntry(id).text;

    ASSERT_TRUE(window->tree()->selectRemote({"Acme", "TV", "T1"}));
    for (CommandId id : needRemote) EXPECT_TRUE(frame->action(id)->isEnabled());
    // clear leaves no current remote, so the remote commands are disabled again.
    window->document().clear();
    for (CommandId id : needRemote) EXPECT_FALSE(frame->action(id)->isEnabled());

    // Without a library nothing of it can be chosen, by menu or by key.
    window->close();
    // FilePrint turning disabled marks that the close has been processed and no library is active.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->action(CommandId::FilePrint)->isEnabled(); }, 5000));
    for (CommandId id : needLibrary) EXPECT_FALSE(frame->action(id)->isEnabled()) << commandEntry(id).text;
}

// 150 remotes make the printout run over more than one page; the preview must paint exactly as
// many pages as printoutLayout computes.
TEST_F(CodewellTest, PrintPreviewPaintsThePagesOfTheLibrarysLayout) {
    std::vector<ircode::RemoteRecord> remotes;
    for (int i = 0; i < 150; ++i) remotes.push_back({"Acme", "TV", "M" + std::to_string(1000 + i), {}});
    ASSERT_NE(frame->openLibrary(makeLibrary("many.cml", remotes)), nullptr);

    const QString pdf = QString::fromStdString(tmp.file("preview.pdf"));
    // The same printer both computes the expected count and receives the painting, so both use the
    // same page size and resolution.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    const int expected = printoutLayout(printer, 150).pages;
    ASSERT_GT(expected, 1);

    // The preview asks for its pages as it shows them; here it is asked once
    // on a PDF printer instead of being shown.
    int previews = 0;
    // The hook takes the place of showing the dialog: it checks that it is a QPrintPreviewDialog
    // and makes it paint once into the PDF printer.
    frame->setPrintDialogHook([&](QDialog& dialog) {
        auto* preview = qobject_cast<QPrintPreviewDialog*>(&dialog);
        ASSERT_NE(preview, nullptr) << dialog.metaObject()->className();
        ++previews;
        Q_EMIT preview->paintRequested(&printer);
    });
    frame->action(CommandId::FilePrintPreview)->trigger();
    ASSERT_EQ(previews, 1);

    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString content = QString::fromLatin1(file.readAll());
    // Counts page objects in the PDF as "/Type /Page" not followed by 's', so the "/Pages" tree
    // node is left out of the count.
    EXPECT_EQ(content.count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?!s)"))), expected);
}

TEST_F(CodewellTest, ToolbarAndStatusBarAreShownAndHiddenFromTheMenu) {
    frame->show();
    // Visibility only means something once the window has been exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    // Each bar's action is a checkable toggle: two triggers hide and then restore the bar, and the
    // check mark follows.
    for (CommandId id : {CommandId::ViewToolbar, CommandId::ViewStatusBar}) {
        QWidget* bar = id == CommandId::ViewToolbar ? static_cast<QWidget*>(frame->toolBar()) : frame->statusBar();
        EXPECT_TRUE(bar->isVisible());
        frame->action(id)->trigger();
        EXPECT_FALSE(bar->isVisible());
        EXPECT_FALSE(frame->action(id)->isChecked());
        frame->action(id)->trigger();
        EXPECT_TRUE(bar->isVisible());
    }
}

}  // namespace
}  // namespace kv::codewell::test
