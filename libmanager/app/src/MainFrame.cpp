/*
 * The main window holds an MDI area of library windows. Its actions, tool bar and menus are built
 * from the command table. The recent-file entries are rebuilt when the list changes, and the
 * window list each time its menu opens. Which commands show and are enabled is recomputed whenever
 * the active window or its current remote changes. Library commands run through onDocument on the
 * active window's document, using LibraryCommands, which setLibraryUi builds around the dialog UI.
 * Opening goes through openLibrary, which reuses a window already open on the same file. attach
 * wires each new window to the open-library list, the recent files, the status bar and the menus.
 * Closing the frame first closes every library window, and stops if one refuses.
 */
#include "codewell/app/MainFrame.h"

#include "codewell/app/AboutBox.h"
#include "codewell/app/CodewellApplication.h"
#include "codewell/app/CommSetupDialog.h"
#include "codewell/app/LibraryWindow.h"
#include "codewell/app/ShellMessages.h"
#include "codewell/LibraryPrintout.h"
#include "codewell/views/DialogInternetUi.h"
#include "codewell/views/DialogLibraryUi.h"
#include "desktop/ProcessRegistry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QWhatsThis>

namespace kv::codewell {

namespace {

QIcon commandIcon(const CommandEntry& entry) {
    // An empty icon name gives no icon; otherwise the name picks an SVG from the compiled-in
    // resources, e.g. "open" gives ":/codewell/icons/open.svg".
    if (!*entry.icon) return {};
    return QIcon(QStringLiteral(":/codewell/icons/%1.svg").arg(QString::fromUtf8(entry.icon)));
}

// A recent file as the File menu lists it: the home folder shortened to "~".
QString shownPath(const QString& path) {
    const QString home = QDir::homePath();
    // Only paths inside the home folder are shortened, with the separator required: with home
    // "/home/u", "/home/u/libs/a.cml" shows as "~/libs/a.cml", while "/home/u2/a.cml" stays whole.
    if (path.startsWith(home + QLatin1Char('/'))) return QStringLiteral("~") + path.mid(home.size());
    return path;
}

// Qt's local 8-bit file-name encoding, the form in which paths go to the commands and the
// open-library list.
std::string encoded(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

CMainFrame::CMainFrame(CodewellApplication& app, QWidget* parent)
    : QMainWindow(parent), app_(app), modifiers_([] { return QGuiApplication::queryKeyboardModifiers(); }) {
    loadCodewellResources();
    setObjectName(QStringLiteral("MainFrame"));
    setWindowIcon(QIcon(QStringLiteral(":/codewell/icons/codewell.svg")));
    setAcceptDrops(true);
    // The library UI comes first, because setLibraryUi builds commands_, which the actions reach.
    setLibraryUi(std::make_unique<DialogLibraryUi>(this, app_.namingAids()));
    internetUi_ = std::make_unique<DialogInternetUi>(this);

    mdi_ = new QMdiArea;
    mdi_->setObjectName(QStringLiteral("LibraryWindows"));
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setBackground(QColor(0x6b, 0x75, 0x80));
    setCentralWidget(mdi_);

    // The order matters: the bars and menus add the actions made by createActions, and
    // connectActions then hooks them to the commands.
    createActions();
    createBars();
    createMenus();
    connectActions();

    administrationLabel_ = new QLabel(QStringLiteral("Administration Mode"));
    administrationLabel_->setObjectName(QStringLiteral("AdministrationMode"));
    administrationLabel_->setStyleSheet(QStringLiteral("QLabel { color: #a00000; font-weight: bold; padding: 0 6px; }"));
    administrationLabel_->setVisible(app_.administration());
    statusBar()->addPermanentWidget(administrationLabel_);
    // The capture page's connection, sized for its longest text.
    auto* connection = new QLabel;
    connection->setObjectName(QStringLiteral("CaptureConnection"));
    connection->setMinimumWidth(connection->fontMetrics().horizontalAdvance(QStringLiteral("Connection: XXXXX")) + 8);
    // Inserted at position 0, so the connection label stands left of the Administration Mode
    // label.
    statusBar()->insertPermanentWidget(0, connection);
    statusBar()->showMessage(QStringLiteral("Ready"));

    connect(mdi_, &QMdiArea::subWindowActivated, this, [this] {
        if (auto* dialogs = dynamic_cast<DialogLibraryUi*>(ui_.get())) {
            LibraryWindow* w = activeLibraryWindow();
            // The dialogs are told which library is active, or none, whenever the active
            // sub-window changes.
            dialogs->setLibrary(w ? &w->document().library() : nullptr);
        }
        updateTitle();
        updateCommands();
    });
    connect(&app_.recentFiles(), &desktop::RecentFiles::changed, this, &CMainFrame::rebuildRecentFiles);
    rebuildRecentFiles();
    updateTitle();
    updateCommands();
}

CMainFrame::~CMainFrame() {
    // The windows own their documents, which the commands and the dialogs
    // reach through: they go first, while this is still a CMainFrame.
    for (QMdiSubWindow* w : mdi_->subWindowList()) {
        // Each window's path leaves the open-library list here, because deleting a window does not
        // run its closeEvent, so its closing signal never fires.
        if (auto* library = qobject_cast<LibraryWindow*>(w)) app_.openLibraries().remove(encoded(library->path()));
        delete w;
    }
    delete mdi_;
    // Cleared, so updateCommands, activeLibraryWindow and libraryWindows find nothing if reached
    // during the rest of teardown.
    mdi_ = nullptr;
}

void CMainFrame::setLibraryUi(std::unique_ptr<LibraryUi> ui) {
    LibraryCommandsOptions options;
    // Options set on the previous commands carry over to the new ones; only administration is
    // refreshed from the application.
    if (commands_) options = commands_->options();
    options.administration = app_.administration();
    commands_ = std::make_unique<LibraryCommands>(*ui, &app_.registry(), options);
    // The new commands_ is built from *ui before ui_ takes ownership. The old commands_ goes at
    // that assignment, before the old UI it used is freed at this one.
    ui_ = std::move(ui);
}

// ---- furniture -------------------------------------------------------------------------

void CMainFrame::createActions() {
    for (const CommandEntry& entry : commandTable()) {
        auto* a = new QAction(commandIcon(entry), QString::fromUtf8(entry.text), this);
        a->setShortcut(shortcutOf(entry));
        a->setStatusTip(statusTipOf(entry.prompt));
        a->setToolTip(toolTipOf(entry.prompt, entry.text));
        a->setWhatsThis(statusTipOf(entry.prompt));
        // actions_ is keyed by command id. action(id) relies on every id the window uses having
        // been created in this loop.
        actions_[entry.id] = a;
    }
    action(CommandId::FileExit)->setMenuRole(QAction::QuitRole);
    action(CommandId::HelpAbout)->setMenuRole(QAction::AboutRole);
    for (CommandId id : {CommandId::ViewToolbar, CommandId::ViewStatusBar}) {
        action(id)->setCheckable(true);
        // Checked from the start, because both bars start visible.
        action(id)->setChecked(true);
    }
}

void CMainFrame::createBars() {
    toolBar_ = addToolBar(QStringLiteral("Toolbar"));
    toolBar_->setObjectName(QStringLiteral("Toolbar"));
    toolBar_->setIconSize(QSize(20, 20));
    // Hidden, so the only switch for the bar is the View/Window action, which keeps its check mark
    // in step.
    toolBar_->toggleViewAction()->setVisible(false);  // View > Toolbar stands for it
    // CommandId{-1} stands for a separator in this list.
    const CommandId bar[] = {CommandId::FileNew,         CommandId::FileOpen,      CommandId::FileSaveAs,
                             CommandId{-1},              CommandId::RemoteNew,     CommandId::RemoteDuplicate,
                             CommandId::RemoteDelete,    CommandId{-1},            CommandId::RemoteImport,
                             CommandId::RemoteExport,    CommandId{-1},            CommandId::FilePrint,
                             CommandId{-1},              CommandId::HelpAbout,     CommandId::HelpWhatsThis};
    for (CommandId id : bar) {
        if (int(id) == -1)
            toolBar_->addSeparator();
        else
            toolBar_->addAction(action(id));
    }
    connect(action(CommandId::ViewToolbar), &QAction::toggled, toolBar_, &QToolBar::setVisible);
    connect(toolBar_, &QToolBar::visibilityChanged, action(CommandId::ViewToolbar), [this](bool visible) {
        // A tool bar hidden with its window is still wanted.
        if (isVisible()) action(CommandId::ViewToolbar)->setChecked(visible);
    });
    connect(action(CommandId::ViewStatusBar), &QAction::toggled, statusBar(), &QStatusBar::setVisible);
}

void CMainFrame::createMenus() {
    for (Menu m : {Menu::File, Menu::Remote, Menu::Options, Menu::View, Menu::Window, Menu::Help})
        menus_[m] = menuBar()->addMenu(menuTitle(m));
    for (const CommandEntry& entry : commandTable()) {
        QMenu* into = menus_.at(entry.menu);
        // A separator is not placed at the very top of a menu.
        if (entry.separatorBefore && !into->isEmpty()) into->addSeparator();
        // The separator before Exit marks where the recent files go; rebuildRecentFiles inserts
        // its entries above it.
        if (entry.id == CommandId::FileExit) recentSeparator_ = into->addSeparator();
        into->addAction(action(entry.id));
    }
    // With a library open, Toolbar and Status Bar are on the Window menu.
    QMenu* window = menus_.at(Menu::Window);
    QAction* first = window->actions().value(0);
    // The same two QAction objects now sit in both View and Window; updateCommands hides the menu
    // that does not apply, so only one shows them.
    window->insertActions(first, {action(CommandId::ViewToolbar), action(CommandId::ViewStatusBar)});
    window->insertSeparator(first);
    // Everything after this separator is the list of open windows, deleted and rebuilt each time
    // the Window menu opens.
    windowListSeparator_ = window->addSeparator();
    connect(window, &QMenu::aboutToShow, this, &CMainFrame::rebuildWindowMenu);
}

void CMainFrame::connectActions() {
    auto on = [this](CommandId id, auto&& f) { connect(action(id), &QAction::triggered, this, f); };
    on(CommandId::FileNew, [this] { newLibrary(); });
    on(CommandId::FileOpen, [this] {
        if (auto path = ui_->chooseOpenFile("Open")) openLibrary(QFile::decodeName(QByteArray::fromStdString(*path)));
    });
    on(CommandId::FileClose, [this] {
        if (LibraryWindow* w = activeLibraryWindow()) w->close();
    });
    on(CommandId::FileSaveAs, [this] { onDocument(CommandId::FileSaveAs, [this](auto& d) { commands_->saveAs(d); }); });
    on(CommandId::FilePrint, [this] { print(); });
    on(CommandId::FilePrintPreview, [this] { printPreview(); });
    on(CommandId::FilePrintSetup, [this] { printSetup(); });
    on(CommandId::FileExit, [this] { close(); });
    on(CommandId::RemoteNew, [this] { onDocument(CommandId::RemoteNew, [this](auto& d) { commands_->newRemote(d); }); });
    on(CommandId::RemoteDuplicate,
       [this] { onDocument(CommandId::RemoteDuplicate, [this](auto& d) { commands_->duplicateRemote(d); }); });
    on(CommandId::RemoteRename,
       [this] { onDocument(CommandId::RemoteRename, [this](auto& d) { commands_->renameRemote(d); }); });
    on(CommandId::RemoteDelete,
       [this] { onDocument(CommandId::RemoteDelete, [this](auto& d) { commands_->deleteRemote(d); }); });
    on(CommandId::RemoteImport, [this] {
        // Administration mode imports a whole folder tree when Shift, Ctrl
        // and Alt are held as Import is chosen.
        const auto all = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
        // Folder import needs administration mode and all three keys held, e.g. Shift+Ctrl+Alt;
        // with Ctrl+Alt only, or outside administration mode, the ordinary import runs.
        const bool folder = app_.administration() && (modifiers_() & all) == all;
        onDocument(CommandId::RemoteImport, [this, folder](auto& d) { commands_->importRemotes(d, folder); });
    });
    on(CommandId::RemoteExport,
       [this] { onDocument(CommandId::RemoteExport, [this](auto& d) { commands_->exportRemotes(d); }); });
    on(CommandId::RemoteImportFile,
       [this] { onDocument(CommandId::RemoteImportFile, [this](auto& d) { commands_->importExchange(d); }); });
    on(CommandId::RemoteExportFile,
       [this] { onDocument(CommandId::RemoteExportFile, [this](auto& d) { commands_->exportExchangeFile(d); }); });
    on(CommandId::RemoteImportInternet,
       [this] { onDocument(CommandId::RemoteImportInternet, [this](auto& d) { importFromInternet(d); }); });
    on(CommandId::RemoteExportInternet,
       [this] { onDocument(CommandId::RemoteExportInternet, [this](auto& d) { exportToInternet(d); }); });
    on(CommandId::OptionsSetComPort, [this] { setComPort(); });
    on(CommandId::OptionsCompact,
       [this] { onDocument(CommandId::OptionsCompact, [this](auto& d) { commands_->compact(d); }); });
    on(CommandId::WindowCascade, [this] { mdi_->cascadeSubWindows(); });
    on(CommandId::WindowTile, [this] { mdi_->tileSubWindows(); });
    on(CommandId::WindowArrangeIcons, [this] {
        // Minimised windows in a row along the bottom edge, left to right.
        int x = 0;
        // For example, three minimised windows 160 wide are placed at x = 0, 160 and 320, each
        // with its lower edge at the viewport's bottom.
        const int bottom = mdi_->viewport()->height();
        for (QMdiSubWindow* w : mdi_->subWindowList(QMdiArea::CreationOrder)) {
            if (!w->isMinimized()) continue;
            w->move(x, bottom - w->height());
            x += w->width();
        }
    });
    on(CommandId::HelpTopics, [this] { showHelp(); });
    on(CommandId::HelpWhatsThis, [] { QWhatsThis::enterWhatsThisMode(); });
    on(CommandId::HelpAbout, [this] { showAbout(); });
}

void CMainFrame::onDocument(CommandId, const std::function<void(ircode::LibraryDocument&)>& command) {
    LibraryWindow* w = activeLibraryWindow();
    // With no active library window, the command does nothing and the enabled state is not
    // touched.
    if (!w) return;
    try {
        command(w->document());
    } catch (const MessageError& e) {
        // The commands show their own failures; one that escapes them (the
        // document refusing) is shown here rather than lost.
        ui_->showMessage(e.message(), MessageIcon::Exclamation);
    }
    // Refreshed afterwards, because the command may have made, renamed or removed the current
    // remote.
    updateCommands();
}

void CMainFrame::rebuildRecentFiles() {
    QMenu* file = menus_.at(Menu::File);
    for (QAction* a : recentActions_) {
        // Old entries are removed from the menu and deleted. The new list is numbered from 1 in
        // list order, e.g. "&1 ~/libs/a.cml", and each entry captures its own full path.
        file->removeAction(a);
        delete a;
    }
    recentActions_.clear();
    const QStringList& files = app_.recentFiles().files();
    for (int i = 0; i < files.size(); ++i) {
        const QString path = files[i];
        auto* a = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(shownPath(path)), this);
        a->setStatusTip(QStringLiteral("Open this library: %1").arg(path));
        a->setData(path);
        connect(a, &QAction::triggered, this, [this, path] { openLibrary(path); });
        file->insertAction(recentSeparator_, a);
        recentActions_.append(a);
    }
}

void CMainFrame::rebuildWindowMenu() {
    QMenu* window = menus_.at(Menu::Window);
    const QList<QAction*> all = window->actions();
    const auto from = all.indexOf(windowListSeparator_);
    // Everything after the window-list separator is an entry from the last time the menu opened.
    for (auto i = from + 1; i < all.size(); ++i) {
        window->removeAction(all[i]);
        delete all[i];
    }
    int n = 1;
    for (LibraryWindow* w : libraryWindows()) {
        QAction* a = window->addAction(QStringLiteral("&%1 %2").arg(n++).arg(w->windowTitle()));
        a->setCheckable(true);
        // The current sub-window's entry is checked; choosing an entry activates its window.
        a->setChecked(w == mdi_->currentSubWindow());
        connect(a, &QAction::triggered, this, [this, w] { mdi_->setActiveSubWindow(w); });
    }
}

// ---- title and commands ------------------------------------------------------------------

void CMainFrame::updateTitle() {
    QString title = longTitle();
    if (LibraryWindow* w = activeLibraryWindow()) title += QStringLiteral(" - ") + w->windowTitle();
    setWindowTitle(title);
}

void CMainFrame::updateCommands() {
    // Called during construction before the actions exist, and possibly after the destructor has
    // cleared mdi_; both cases do nothing.
    if (actions_.empty() || !mdi_) return;
    LibraryWindow* window = activeLibraryWindow();
    const bool open = window != nullptr;
    for (const CommandEntry& entry : commandTable()) action(entry.id)->setVisible(commandPresent(entry, open));
    for (auto& [which, m] : menus_) m->menuAction()->setVisible(menuPresent(which, open));
    // The remote commands (Duplicate, Rename, Delete) need both an active library and a current
    // remote in it.
    const bool remote = open && window->document().current().has_value();
    auto enable = [this](CommandId id, bool on) { action(id)->setEnabled(on); };
    enable(CommandId::FileClose, open);
    enable(CommandId::FileSaveAs, open);
    enable(CommandId::FilePrint, open);
    enable(CommandId::FilePrintPreview, open);
    enable(CommandId::RemoteNew, open);
    enable(CommandId::RemoteDuplicate, remote);
    enable(CommandId::RemoteRename, remote);
    enable(CommandId::RemoteDelete, remote);
    enable(CommandId::RemoteImport, open);
    enable(CommandId::RemoteExport, open);
    enable(CommandId::RemoteImportFile, open);
    enable(CommandId::RemoteExportFile, open);
    enable(CommandId::RemoteImportInternet, open);
    enable(CommandId::RemoteExportInternet, open);
    enable(CommandId::OptionsCompact, open);
    // Written on every update, so a change of administration mode reaches the commands and the
    // status label together.
    commands_->options().administration = app_.administration();
    administrationLabel_->setVisible(app_.administration());
}

// ---- library windows ---------------------------------------------------------------------

LibraryWindow* CMainFrame::libraryWindow(const QString& path) const {
    // The path is made absolute and encoded, then compared by sameLibraryPath, so a relative path
    // finds the window opened under its absolute path.
    const std::string wanted = encoded(QFileInfo(path).absoluteFilePath());
    for (LibraryWindow* w : libraryWindows())
        if (desktop::sameLibraryPath(encoded(w->path()), wanted)) return w;
    return nullptr;
}

LibraryWindow* CMainFrame::activeLibraryWindow() const {
    // The current one, so that the menus stay right while a dialog has the
    // focus.
    auto* w = mdi_ ? qobject_cast<LibraryWindow*>(mdi_->currentSubWindow()) : nullptr;
    // A window that has accepted its close but is not yet deleted counts as none.
    return w && !w->closed() ? w : nullptr;
}

QList<LibraryWindow*> CMainFrame::libraryWindows() const {
    QList<LibraryWindow*> list;
    if (!mdi_) return list;
    for (QMdiSubWindow* w : mdi_->subWindowList(QMdiArea::CreationOrder))
        if (auto* library = qobject_cast<LibraryWindow*>(w); library && !library->closed()) list.append(library);
    return list;
}

LibraryWindow* CMainFrame::openLibrary(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // An already open library is brought forward, restored if minimised, instead of being opened
    // twice; it is not added to the recent files again.
    if (LibraryWindow* existing = libraryWindow(absolute)) {
        if (existing->isMinimized()) existing->showNormal();
        mdi_->setActiveSubWindow(existing);
        return existing;
    }
    std::unique_ptr<ircode::LibraryDocument> document;
    try {
        document = commands_->openLibrary(encoded(absolute));
    } catch (const MessageError& e) {
        // A failure is shown and leaves document empty, so the call returns nullptr.
        ui_->showMessage(e.message(), MessageIcon::Exclamation);
    }
    if (!document) return nullptr;
    LibraryWindow* window = attach(std::move(document));
    // Only a library that actually opened goes into the recent files.
    app_.rememberOpened(absolute);
    return window;
}

LibraryWindow* CMainFrame::newLibrary() {
    std::unique_ptr<ircode::LibraryDocument> document;
    try {
        document = commands_->newLibrary();
    } catch (const MessageError& e) {
        ui_->showMessage(e.message(), MessageIcon::Exclamation);
    }
    if (!document) return nullptr;
    LibraryWindow* window = attach(std::move(document));
    // A new library is remembered under the path its document was given.
    app_.rememberOpened(window->path());
    return window;
}

LibraryWindow* CMainFrame::attach(std::unique_ptr<ircode::LibraryDocument> document) {
    auto* window = new LibraryWindow(std::move(document), app_.namingAids());
    // The frame's close question is handed on, so every window opened after it is set asks with
    // it.
    if (closeQuestion_) window->setCloseQuestion(closeQuestion_);
    app_.openLibraries().add(encoded(window->path()));
    connect(window, &LibraryWindow::currentRemoteChanged, this, &CMainFrame::updateCommands);
    connect(window, &LibraryWindow::connectionTextChanged,
            statusBar()->findChild<QLabel*>(QStringLiteral("CaptureConnection")), &QLabel::setText);
    connect(window, &LibraryWindow::libraryMoved, this, [this](const QString& from, const QString& to) {
        app_.openLibraries().remove(encoded(from));
        app_.openLibraries().add(encoded(to));
        app_.rememberOpened(to);
        updateTitle();
    });
    connect(window, &LibraryWindow::closing, this, [this](const QString& path) {
        app_.openLibraries().remove(encoded(path));
        // The menus follow once the window has gone.
        QTimer::singleShot(0, this, [this] {
            updateTitle();
            updateCommands();
        });
    });
    mdi_->addSubWindow(window);
    const QSize room = mdi_->viewport()->size();
    // For example, a 1200×700 viewport gives 900×560, and a 400×300 viewport is treated as
    // 480×320, so the window gets 480×320.
    window->resize(QSize(900, 560).boundedTo(room.expandedTo(QSize(480, 320))));
    window->show();
    mdi_->setActiveSubWindow(window);
    updateTitle();
    updateCommands();
    return window;
}

bool CMainFrame::closeAllLibraries() {
    // Stops at the first window that refuses to close and returns false; the windows before it are
    // already closed.
    for (LibraryWindow* w : libraryWindows())
        if (!w->close()) return false;
    return true;
}

// ---- commands of the shell ------------------------------------------------------------------

internet::ExchangeOptions CMainFrame::internetOptions() const {
    internet::ExchangeOptions options;
    // The configuration URL and the stored user details both come from the settings store under
    // the program's key.
    options.configUrl = internet::configUrlSetting(app_.settings().store(), kCodewellProgramKey);
    options.userInfoStore = &app_.settings().store();
    return options;
}

void CMainFrame::importFromInternet(ircode::LibraryDocument& doc) {
    internet::InternetExchange exchange(*internetUi_, *commands_, internetOptions());
    exchange.importFromInternet(doc);
}

void CMainFrame::exportToInternet(ircode::LibraryDocument& doc) {
    const std::vector<ircode::RemoteKey> chosen = ui_->selectRemotesToExport(doc.library().remotes());
    // With nothing chosen, no exchange is made.
    if (chosen.empty()) return;
    internet::InternetExchange exchange(*internetUi_, *commands_, internetOptions());
    exchange.exportToInternet(doc, chosen);
}

void CMainFrame::setComPort() {
    CommSetupDialog dialog(app_.settings(), this);
    dialog.exec();
}

QPrinter& CMainFrame::printer() {
    // Made on first use and kept, so page setup choices carry over to printing and preview.
    if (!printer_) printer_ = std::make_unique<QPrinter>();
    return *printer_;
}

int CMainFrame::runPrintDialog(QDialog& dialog) {
    // With a hook set, the hook handles the dialog instead of exec, and the dialog's result is
    // read back afterwards.
    if (printHook_) {
        printHook_(dialog);
        return dialog.result();
    }
    return dialog.exec();
}

void CMainFrame::printSetup() {
    QPageSetupDialog dialog(&printer(), this);
    runPrintDialog(dialog);
}

int CMainFrame::paintPrintout(QPagedPaintDevice& device) {
    LibraryWindow* w = activeLibraryWindow();
    if (!w) return 0;
    // The print-out lists the library's keys; the current remote's are in
    // the library from the moment it was made, so nothing needs writing back.
    const std::vector<ircode::RemoteKey> remotes = w->document().library().remotes();
    // A wait cursor is shown while the pages are painted, and removed again afterwards.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int pages = paintLibraryPrintout(device, remotes, w->windowTitle());
    QApplication::restoreOverrideCursor();
    return pages;
}

void CMainFrame::print() {
    if (!activeLibraryWindow()) return;
    QPrintDialog dialog(&printer(), this);
    if (runPrintDialog(dialog) != QDialog::Accepted) return;
    // A printer that cannot be painted on is said, not passed over.
    if (paintPrintout(printer()) == 0) ui_->showMessage(Message(kMsgPrintFailed), MessageIcon::Exclamation);
}

void CMainFrame::printPreview() {
    if (!activeLibraryWindow()) return;
    QPrintPreviewDialog dialog(&printer(), this);
    // The preview asks for pages through the same routine each time it repaints.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* target) { paintPrintout(*target); });
    runPrintDialog(dialog);
}

void CMainFrame::showHelp() {
    auto* help = new QTextBrowser;
    help->setAttribute(Qt::WA_DeleteOnClose);
    help->setWindowFlag(Qt::Window);
    // A separate top-level window owned by the frame: it is deleted when closed, or with the
    // frame.
    help->setParent(this, Qt::Window);
    help->setObjectName(QStringLiteral("HelpTopics"));
    help->setWindowTitle(QStringLiteral("%1 Help").arg(shortName()));
    help->setSource(QUrl(QStringLiteral("qrc:/codewell/help/index.html")));
    help->resize(640, 520);
    help->show();
}

void CMainFrame::showAbout() {
    AboutBox box(app_, this);
    box.exec();
}

// ---- open requests ----------------------------------------------------------------------------

bool CMainFrame::handleOpenRequest(const QString& path) {
    // Refused while a modal dialog is open or the frame is disabled, with false returned to the
    // caller. An empty path only brings the frame forward.
    if (QApplication::activeModalWidget() || !isEnabled()) return false;
    // Opened from the event loop: the request may come from inside a drop
    // or a socket's notification, and opening may ask questions.
    QTimer::singleShot(0, this, [this, path] {
        if (path.isEmpty()) {
            raise();
            activateWindow();
        } else {
            openLibrary(path);
        }
    });
    return true;
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls()) return;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) {
            // The drag is accepted as soon as one of its URLs is a local file.
            event->acceptProposedAction();
            return;
        }
}

void CMainFrame::dropEvent(QDropEvent* event) {
    bool any = false;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (!url.isLocalFile()) continue;
        any = true;
        // Each local file becomes its own deferred open request.
        handleOpenRequest(url.toLocalFile());
    }
    if (any) event->acceptProposedAction();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // A library that refuses to close keeps the frame open, though the libraries closed before it
    // stay closed.
    if (!closeAllLibraries()) {
        event->ignore();
        return;
    }
    event->accept();
}

}  // namespace kv::codewell
