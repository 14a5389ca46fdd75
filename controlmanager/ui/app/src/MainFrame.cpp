/*
 * Builds the designer's main window and ties the open system, its device windows and the commands
 * together. The constructor creates one action per command table entry, then the toolbars, the
 * workspace dock and the menus, and connects each action to DesignerCommands, ClipboardCommands or
 * the communications commands. updateTitle and updateCommands recompute the title and which
 * commands are visible and enabled whenever the active window, the selection, a document or the
 * system changes. A system file is read on a worker thread in beginOpenSystem and handed back to
 * the interface thread in finishOpen, which attaches it and emits systemOpenFinished; openSystem
 * waits for that signal in a nested event loop. Change events from the SystemDocument, subscribed
 * to in attachSystem, delete, rename or refresh the device windows that windows_ keeps by slot.
 */
#include "designer/app/MainFrame.h"

#include "base/Cp1252.h"
#include "designer/app/Asker.h"
#include "designer/app/ClipboardCommands.h"
#include "designer/app/DesignerApplication.h"
#include "designer/app/DesignerCommands.h"
#include "designer/app/DeviceWindow.h"
#include "designer/app/ShellMessages.h"
#include "designer/app/WorkspaceModel.h"
#include "designer/commsui/CommunicationsCommands.h"
#include "designer/macroeditor/MacroEditorDialog.h"
#include "designer/reportsui/ConfigurationReportDialog.h"
#include "designer/setup/GeneralSetupDialog.h"
#include "designer/setup/SourceSetupDialog.h"
#include "designer/setup/TunerSetupDialog.h"
#include "designer/setup/ZoneSetupDialog.h"
#include "desktop/CommPorts.h"
#include "platform/HidBackend.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScrollArea>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <thread>

namespace kv::designer {

// Runs a setup dialog of the given type modally on the active device window's document, and does
// nothing when no device window is active. Every setup command uses this, so each dialog type must
// take a document, a parent and the settings in that order.
template <class Dialog>
void CMainFrame::runSetup() {
    if (DeviceWindow* w = activeDeviceWindow()) {
        Dialog dialog(w->document(), this, &app_.settings());
        dialog.exec();
    }
}

// What the worker of an open hands back to the interface thread.
struct OpenResult {
    // Filled by the worker when the file opened; left empty when opening threw, and error then
    // holds the exception.
    std::optional<model::SystemFile> file;
    std::exception_ptr error;
    // The worker thread is kept so finishOpen can join it before the result is read. A std::thread
    // that is still joinable when destroyed ends the program, so the join is required.
    std::thread worker;
};

namespace {

QIcon commandIcon(const CommandEntry& entry) {
    // An entry with an empty icon name gets no icon; any other name loads the SVG of that name
    // from the resources.
    if (!*entry.icon) return {};
    return QIcon(QStringLiteral(":/designer/icons/%1.svg").arg(QString::fromUtf8(entry.icon)));
}

// A recent file as the File menu lists it: the home folder shortened to "~".
QString shownPath(const QString& path) {
    const QString home = QDir::homePath();
    // The test includes the slash so that a sibling folder whose name only starts with the home
    // folder's name stays whole. With home /home/u, /home/u/a.mza is shown as ~/a.mza, while
    // /home/u2/a.mza is unchanged.
    if (path.startsWith(home + QLatin1Char('/'))) return QStringLiteral("~") + path.mid(home.size());
    return path;
}

}  // namespace

CMainFrame::CMainFrame(DesignerApplication& app, QWidget* parent)
    : QMainWindow(parent), app_(app), asker_(std::make_unique<DialogAsker>(this, app.settings())) {
    // Order matters here. The actions must exist before the bars and menus that place them, and
    // createMenus needs the workspace dock that createBars makes. Until actions_, workspaceView_
    // and mdi_ all exist, updateCommands returns early, so signals fired during construction do
    // nothing.
    loadDesignerResources();
    setObjectName(QStringLiteral("MainFrame"));
    setWindowIcon(QIcon(QStringLiteral(":/designer/icons/mzaman.svg")));
    setAcceptDrops(true);
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
    commands_ = std::make_unique<DesignerCommands>(*this);
    clipboard_ = std::make_unique<ClipboardCommands>(*this);
    // A change in paste availability re-runs updateCommands, which enables Paste only when a
    // device window is active and the clipboard can paste.
    connect(clipboard_.get(), &ClipboardCommands::pasteAvailableChanged, this, &CMainFrame::updateCommands);
    palette_ = new ToolPalette(this);

    mdi_ = new QMdiArea;
    mdi_->setObjectName(QStringLiteral("DeviceWindows"));
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setBackground(QColor(0x6b, 0x75, 0x80));
    setCentralWidget(mdi_);

    createActions();
    createBars();
    createMenus();
    connectActions();

    engineeringLabel_ = new QLabel(QStringLiteral("Engineering Mode"));
    engineeringLabel_->setObjectName(QStringLiteral("EngineeringMode"));
    engineeringLabel_->setStyleSheet(QStringLiteral("QLabel { color: #a00000; font-weight: bold; padding: 0 6px; }"));
    engineeringLabel_->setVisible(app_.engineeringMode());
    statusBar()->addPermanentWidget(engineeringLabel_);
    connect(&app_, &DesignerApplication::engineeringModeChanged, engineeringLabel_, &QLabel::setVisible);
    statusBar()->showMessage(QStringLiteral("Ready"));

    // Switching device windows changes both the device name in the title and which commands apply.
    connect(mdi_, &QMdiArea::subWindowActivated, this, [this] {
        updateTitle();
        updateCommands();
    });
    connect(&app_.recentFiles(), &desktop::RecentFiles::changed, this, &CMainFrame::rebuildRecentFiles);
    // Fills the recent list in the File menu once now; from then on the changed signal rebuilds
    // it.
    rebuildRecentFiles();
    updateTitle();
    updateCommands();
    // The program is registered while its main window exists; without a
    // registration it still runs, only unasked.
    app_.registerProcess();
}

CMainFrame::~CMainFrame() {
    app_.unregisterProcess();
    // Views hold their device documents, the list holds the system, the
    // communications windows hold the backend: they go first. The widgets
    // whose signals reach this window go while it is still a CMainFrame.
    for (auto& [slot, window] : windows_) delete window;
    windows_.clear();
    // The model drops its system pointer before system_ is destroyed with the other members, so
    // the list never reads a freed system.
    workspace_->setSystem(nullptr);
    delete workspaceBar_;
    workspaceBar_ = nullptr;
    workspaceView_ = nullptr;
    delete mdi_;
    mdi_ = nullptr;
    delete workspace_;
    workspace_ = nullptr;
    // Unsubscribes before system_ goes, so no change event reaches this window while it is being
    // destroyed.
    if (system_) system_->unsubscribe(systemListener_);
    delete communications_;
    communications_ = nullptr;
}

// Replaces the dialog-based asker. The command-line runs install a printing one before they open
// anything.
void CMainFrame::setAsker(std::unique_ptr<Asker> asker) { asker_ = std::move(asker); }

// ---- furniture -------------------------------------------------------------------------

void CMainFrame::createActions() {
    for (const CommandEntry& entry : commandTable()) {
        // The command's prompt text supplies the status tip, the tooltip and the What's This text.
        // Each action is stored in actions_ by id, and action(id) looks it up later.
        auto* action = new QAction(commandIcon(entry), QString::fromUtf8(entry.text), this);
        action->setShortcut(shortcutOf(entry));
        action->setStatusTip(statusTipOf(entry.prompt));
        action->setToolTip(toolTipOf(entry.prompt, entry.text));
        action->setWhatsThis(statusTipOf(entry.prompt));
        actions_[entry.id] = action;
    }
    // These menu roles let platforms that have an application menu move Exit and About into it.
    action(CommandId::FileExit)->setMenuRole(QAction::QuitRole);
    action(CommandId::HelpAbout)->setMenuRole(QAction::AboutRole);
}

void CMainFrame::createBars() {
    standardBar_ = addToolBar(QStringLiteral("Standard"));
    standardBar_->setObjectName(QStringLiteral("Standard"));
    standardBar_->setIconSize(QSize(20, 20));
    // CommandId{-1} marks a separator in this list and is never looked up as an action.
    const CommandId standard[] = {CommandId::FileNew,     CommandId::FileOpen,  CommandId::FileSaveAll,
                                  CommandId::DeviceSave,  CommandId{-1},        CommandId::EditCut,
                                  CommandId::EditCopy,    CommandId::EditPaste, CommandId{-1},
                                  CommandId::DeviceAddNew, CommandId::FileJobInfo, CommandId::DeviceCheckMemory,
                                  CommandId{-1},          CommandId::CommReceive, CommandId::CommSend,
                                  CommandId{-1},          CommandId::LibraryEditor, CommandId{-1},
                                  CommandId::HelpAbout,   CommandId::HelpWhatsThis};
    for (CommandId id : standard) {
        if (int(id) == -1)
            standardBar_->addSeparator();
        else
            standardBar_->addAction(action(id));
    }

    paletteBar_ = addToolBar(QStringLiteral("Tool Palette"));
    paletteBar_->setObjectName(QStringLiteral("ToolPalette"));
    paletteBar_->setIconSize(QSize(20, 20));
    paletteBar_->addActions(palette_->actions());

    // The model is created here because the dock's list needs it; the destructor deletes it
    // explicitly.
    workspace_ = new WorkspaceModel(this);
    workspaceView_ = new QListView;
    workspaceView_->setObjectName(QStringLiteral("WorkspaceList"));
    workspaceView_->setAccessibleName(QStringLiteral("Devices"));
    workspaceView_->setModel(workspace_);
    workspaceView_->setIconSize(QSize(32, 32));
    workspaceView_->setSpacing(2);
    workspaceView_->setUniformItemSizes(true);
    workspaceView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    workspaceView_->setContextMenuPolicy(Qt::ActionsContextMenu);
    workspaceView_->setWhatsThis(QStringLiteral("The devices of the open system. Double-click a device to open it."));
    // Double-clicking a row, or pressing Enter on it, opens that device; a negative slot from
    // slotAt is ignored.
    connect(workspaceView_, &QListView::activated, this, [this](const QModelIndex& index) {
        const int slot = workspace_->slotAt(index.row());
        if (slot >= 0) showDevice(slot);
    });
    connect(workspace_, &QAbstractItemModel::modelReset, this, &CMainFrame::updateCommands);
    workspaceBar_ = new QDockWidget(QStringLiteral("System Workspace"), this);
    workspaceBar_->setObjectName(QStringLiteral("SystemWorkspace"));
    workspaceBar_->setWidget(workspaceView_);
    workspaceBar_->setMinimumWidth(200);
    addDockWidget(Qt::LeftDockWidgetArea, workspaceBar_);
    // The selection model is replaced when setModel runs, so this connection has to follow the
    // setModel call above.
    connect(workspaceView_->selectionModel(), &QItemSelectionModel::currentChanged, this, &CMainFrame::updateCommands);
}

void CMainFrame::createMenus() {
    // File and Edit come first, then the View menu, which the command table does not describe,
    // then the other menus. The menu bar's order follows these two loops.
    for (Menu m : {Menu::File, Menu::Edit}) menus_[m] = menuBar()->addMenu(menuTitle(m));
    viewMenu_ = menuBar()->addMenu(QStringLiteral("&View"));
    viewMenu_->addAction(standardBar_->toggleViewAction());
    viewMenu_->addAction(paletteBar_->toggleViewAction());
    viewMenu_->addAction(workspaceBar_->toggleViewAction());
    for (Menu m : {Menu::Device, Menu::Communications, Menu::Library, Menu::Window, Menu::Help})
        menus_[m] = menuBar()->addMenu(menuTitle(m));
    for (const CommandEntry& entry : commandTable()) {
        QMenu* into = menus_.at(entry.menu);
        // Entries go into their menu in table order. A separatorBefore request is skipped while
        // the menu is still empty, so no menu starts with a separator.
        if (entry.separatorBefore && !into->isEmpty()) into->addSeparator();
        // An extra separator just above Exit marks where rebuildRecentFiles inserts the recent
        // files, between the other File commands and Exit.
        if (entry.id == CommandId::FileExit) recentSeparator_ = into->addSeparator();
        into->addAction(action(entry.id));
    }
    // The workspace list's right-click menu shows these four commands. They act on currentSlot,
    // which is the selected row whenever no device window is active.
    workspaceView_->addActions({action(CommandId::DeviceRename), action(CommandId::DeviceDuplicate),
                                action(CommandId::DeviceDelete), action(CommandId::DeviceCheckMemory)});
    // The list of device windows in the Window menu is rebuilt each time the menu opens rather
    // than kept up to date.
    connect(menus_.at(Menu::Window), &QMenu::aboutToShow, this, &CMainFrame::rebuildWindowMenu);
}

void CMainFrame::connectActions() {
    DesignerCommands* c = commands_.get();
    auto on = [this](CommandId id, auto&& f) { connect(action(id), &QAction::triggered, this, f); };
    on(CommandId::FileNew, [c] { c->newSystem(); });
    on(CommandId::FileOpen, [c] { c->openSystem(); });
    on(CommandId::FileSaveAll, [c] { c->saveAllDevices(); });
    on(CommandId::FileCloseSystem, [this] { closeSystem(); });
    on(CommandId::FileJobInfo, [c] { c->editJobInfo(); });
    on(CommandId::FileExit, [this] { close(); });
    on(CommandId::DeviceAddNew, [c] { c->addNewDevice(); });
    on(CommandId::DeviceImport, [c] { c->importDevice(); });
    // These act on currentSlot: the active device window's slot, otherwise the selected workspace
    // row, or -1.
    on(CommandId::DeviceDelete, [this, c] { c->deleteDevice(currentSlot()); });
    on(CommandId::DeviceRename, [this, c] { c->renameDevice(currentSlot()); });
    on(CommandId::DeviceDuplicate, [this, c] { c->duplicateDevice(currentSlot()); });
    on(CommandId::DeviceClose, [this, c] {
        if (auto* w = activeDeviceWindow()) c->closeDevice(w->slot());
    });
    on(CommandId::DeviceSave, [this, c] {
        if (auto* w = activeDeviceWindow()) c->saveDevice(w->slot());
    });
    on(CommandId::DeviceCheckMemory, [this, c] { c->checkMemoryUsage(currentSlot()); });
    on(CommandId::EditUndo, [c] { c->undo(); });
    // Wraps a command that needs a device window: it runs on the active window and does nothing
    // when none is active.
    auto onWindow = [this, on](CommandId id, auto&& f) {
        on(id, [this, f] {
            if (DeviceWindow* w = activeDeviceWindow()) f(*w);
        });
    };
    ClipboardCommands* clip = clipboard_.get();
    onWindow(CommandId::EditCut, [clip](DeviceWindow& w) { clip->cut(w); });
    onWindow(CommandId::EditCopy, [clip](DeviceWindow& w) { clip->copySelection(w); });
    onWindow(CommandId::EditPaste, [clip](DeviceWindow& w) { clip->paste(w); });
    onWindow(CommandId::EditCopyKeypad, [clip](DeviceWindow& w) { clip->copyKeypad(w); });
    onWindow(CommandId::EditDelete, [clip](DeviceWindow& w) { clip->deleteSelection(w); });
    on(CommandId::EditRemoveSelection, [this] {
        if (auto* w = activeDeviceWindow()) w->view()->removeSelection();
    });
    on(CommandId::CommFirmwareVersion, [this] { communications().getFirmwareVersion(); });
    on(CommandId::CommUpdateFirmware, [this] { communications().updateFirmware(); });
    on(CommandId::CommReceive, [this] {
        if (!system_) return;
        // Receiving may create a device; when a slot comes back, that device is opened in its
        // window.
        if (auto slot = communications().receiveFromDevice(*system_)) showDevice(*slot);
    });
    on(CommandId::CommSend, [this] {
        const int slot = currentSlot();
        if (system_ && slot >= 0) communications().sendToDevice(*system_, slot);
    });
    on(CommandId::FileConfigurationReport, [this] { showConfigurationReport(); });
    on(CommandId::CommDownloadList, [this] {
        if (system_) communications().showDownloadList(*system_);
    });
    on(CommandId::DeviceGeneralSetup, [this] { runSetup<setup::GeneralSetupDialog>(); });
    on(CommandId::DeviceZoneSetup, [this] { runSetup<setup::ZoneSetupDialog>(); });
    on(CommandId::DeviceSourceSetup, [this] { runSetup<setup::SourceSetupDialog>(); });
    on(CommandId::DeviceTunerSetup, [this] { runSetup<setup::TunerSetupDialog>(); });
    on(CommandId::LibraryEditor, [c] { c->startLibraryEditor(); });
    on(CommandId::WindowCascade, [this] { mdi_->cascadeSubWindows(); });
    on(CommandId::WindowArrangeIcons, [this] {
        // Minimised windows in a row along the bottom edge, left to right.
        int x = 0;
        const int bottom = mdi_->viewport()->height();
        for (QMdiSubWindow* w : mdi_->subWindowList(QMdiArea::CreationOrder)) {
            if (!w->isMinimized()) continue;
            // With two minimised windows each 160 wide, the first is placed at x 0 and the second
            // at x 160, each with its bottom edge on the viewport's bottom edge.
            w->move(x, bottom - w->height());
            x += w->width();
        }
    });
    on(CommandId::HelpTopics, [c] { c->helpTopics(); });
    on(CommandId::HelpWhatsThis, [c] { c->whatsThis(); });
    on(CommandId::HelpAbout, [c] { c->about(); });
}

void CMainFrame::rebuildRecentFiles() {
    QMenu* file = menus_.at(Menu::File);
    // The previous recent actions, including the trailing separator, are removed and deleted
    // first, so repeated rebuilds don't pile up entries.
    for (QAction* a : recentActions_) {
        file->removeAction(a);
        delete a;
    }
    recentActions_.clear();
    const QStringList& files = app_.recentFiles().files();
    for (int i = 0; i < files.size(); ++i) {
        const QString path = files[i];
        // For /home/u/a.mza with home /home/u, the first entry reads "&1 ~/a.mza", and the
        // ampersand makes the digit its mnemonic. The status tip and data keep the full path.
        auto* a = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(shownPath(path)), this);
        a->setStatusTip(QStringLiteral("Open this system file: %1").arg(path));
        a->setData(path);
        connect(a, &QAction::triggered, this, [this, path] { openSystem(path); });
        file->insertAction(recentSeparator_, a);
        recentActions_.append(a);
    }
    // A closing separator is added only when the list has entries, so an empty list leaves no
    // doubled separator above Exit.
    if (!files.isEmpty()) {
        auto* separator = new QAction(this);
        separator->setSeparator(true);
        file->insertAction(recentSeparator_, separator);
        recentActions_.append(separator);
    }
    // New actions start enabled, so updateCommands disables them again while an open is running.
    updateCommands();
}

void CMainFrame::rebuildWindowMenu() {
    QMenu* window = menus_.at(Menu::Window);
    // Every action except Cascade and Arrange Icons is taken off the menu. Only actions parented
    // to the menu, which are the separator and window entries added here, are also deleted, so the
    // command actions owned by the main window survive.
    for (QAction* a : window->actions())
        if (a != action(CommandId::WindowCascade) && a != action(CommandId::WindowArrangeIcons)) {
            window->removeAction(a);
            if (a->parent() == window) delete a;
        }
    const auto list = mdi_->subWindowList(QMdiArea::CreationOrder);
    if (list.isEmpty()) return;
    window->addSeparator();
    int n = 1;
    for (QMdiSubWindow* w : list) {
        // The cast assumes each subwindow is a DeviceWindow, which is what showDevice adds.
        auto* device = static_cast<DeviceWindow*>(w);
        QAction* a = window->addAction(QStringLiteral("&%1 %2").arg(n++).arg(device->deviceName()));
        // Parenting the entry to the menu lets the next rebuild recognise it and delete it.
        a->setParent(window);
        a->setCheckable(true);
        a->setChecked(w == mdi_->currentSubWindow());
        connect(a, &QAction::triggered, this, [this, w] { mdi_->setActiveSubWindow(w); });
    }
}

// ---- title and commands ------------------------------------------------------------------

void CMainFrame::updateTitle() {
    QString title = applicationTitle();
    // With system /x/house.mza and device Kitchen active, the title becomes the application title
    // followed by " [house.mza] - Kitchen".
    if (system_) title += QStringLiteral(" [%1]").arg(QFileInfo(systemPath_).fileName());
    if (DeviceWindow* w = activeDeviceWindow()) title += QStringLiteral(" - ") + w->deviceName();
    setWindowTitle(title);
}

void CMainFrame::updateCommands() {
    // This runs in two passes. The first sets visibility from the command table and the menus for
    // the kind of active window: controller, keypad or none. The second sets the enabled state
    // from the open system, any running open, the current slot and the active window's selection,
    // undo state and paste state.
    if (actions_.empty() || !workspaceView_ || !mdi_) return;
    const ActiveWindow active = activeWindowKind();
    for (const CommandEntry& entry : commandTable()) action(entry.id)->setVisible(commandPresent(entry, active));
    for (auto& [which, m] : menus_) m->menuAction()->setVisible(menuPresent(which, active));

    DeviceWindow* window = activeDeviceWindow();
    // While opening_ is set the system counts as not open, so no system command can run against a
    // system that is about to be replaced.
    const bool open = system_ != nullptr && !opening_;
    const bool device = open && currentSlot() >= 0;
    auto enable = [this](CommandId id, bool on) { action(id)->setEnabled(on); };
    enable(CommandId::FileNew, !opening_);
    enable(CommandId::FileOpen, !opening_);
    for (QAction* a : recentActions_) a->setEnabled(!opening_);
    enable(CommandId::FileSaveAll, open);
    enable(CommandId::FileCloseSystem, open);
    enable(CommandId::FileJobInfo, open);
    enable(CommandId::DeviceAddNew, open);
    enable(CommandId::DeviceImport, open);
    enable(CommandId::DeviceDelete, device);
    enable(CommandId::DeviceRename, device);
    enable(CommandId::DeviceDuplicate, device);
    enable(CommandId::DeviceCheckMemory, device);
    enable(CommandId::DeviceClose, window != nullptr);
    enable(CommandId::DeviceSave, window != nullptr);
    const bool selection = window && !window->view()->selection().empty();
    enable(CommandId::EditUndo, window && window->document().canUndo());
    enable(CommandId::EditCut, selection);
    enable(CommandId::EditCopy, selection);
    enable(CommandId::EditPaste, window && clipboard_->canPaste());
    enable(CommandId::EditCopyKeypad, window != nullptr);
    enable(CommandId::EditDelete, selection);
    enable(CommandId::EditRemoveSelection, selection);
    enable(CommandId::CommReceive, open);
    enable(CommandId::CommSend, device);
    enable(CommandId::CommDownloadList, open);
    enable(CommandId::FileConfigurationReport, open);
    for (CommandId setup : {CommandId::DeviceGeneralSetup, CommandId::DeviceTunerSetup, CommandId::DeviceZoneSetup,
                            CommandId::DeviceSourceSetup})
        enable(setup, window != nullptr);
}

// ---- device windows ------------------------------------------------------------------------

DeviceWindow* CMainFrame::deviceWindow(int slot) const {
    const auto it = windows_.find(slot);
    return it == windows_.end() ? nullptr : it->second;
}

DeviceWindow* CMainFrame::activeDeviceWindow() const {
    // The current one, so that the menus stay right while another program
    // (or a dialog) has the focus.
    return mdi_ ? qobject_cast<DeviceWindow*>(mdi_->currentSubWindow()) : nullptr;
}

ActiveWindow CMainFrame::activeWindowKind() const {
    const DeviceWindow* w = activeDeviceWindow();
    if (!w) return ActiveWindow::None;
    // A device of type kDeviceTypeMZA1 counts as a controller, and every other device type as a
    // keypad.
    return w->deviceType() == model::kDeviceTypeMZA1 ? ActiveWindow::Controller : ActiveWindow::Keypad;
}

int CMainFrame::currentSlot() const {
    // Returns -1 when there is no system, no list, or no current row. The active device window
    // takes precedence over the workspace selection.
    if (!system_ || !workspaceView_) return -1;
    if (const DeviceWindow* w = activeDeviceWindow()) return w->slot();
    const QModelIndex current = workspaceView_->currentIndex();
    return current.isValid() ? workspace_->slotAt(current.row()) : -1;
}

DeviceWindow* CMainFrame::showDevice(int slot) {
    if (!system_) return nullptr;
    // An existing window for the slot is reused: it is restored if minimised and then activated.
    if (DeviceWindow* existing = deviceWindow(slot)) {
        if (existing->isMinimized()) existing->showNormal();
        mdi_->setActiveSubWindow(existing);
        return existing;
    }
    model::DeviceDocument* document = nullptr;
    try {
        // Opening the device document may throw MessageError; the error is shown and null is
        // returned, and no window is made.
        document = &system_->openDevice(slot);
    } catch (const MessageError& e) {
        asker_->showError(e);
        return nullptr;
    }
    const QString name = fromStored(system_->file().record(slot).deviceName);
    // Closing the window goes through DesignerCommands::closeDevice. The window is removed from
    // windows_ and deleted in deleteWindow when the system reports the device closed.
    auto* window = new DeviceWindow(slot, name, *document, *palette_, [this](int s) { commands_->closeDevice(s); });
    windows_[slot] = window;
    // Document edits and selection changes both re-run updateCommands, which keeps Undo, Cut, Copy
    // and the other Edit commands current.
    connect(window, &DeviceWindow::documentChanged, this, &CMainFrame::updateCommands);
    connect(window->view(), &CMZA1DesignView::selectionChanged, this, &CMainFrame::updateCommands);
    clipboard_->attach(*window);
    connect(window->view(), &CMZA1DesignView::macroEditRequested, this,
            [this, window](int button) { openMacroEditor(*window, button); });
    mdi_->addSubWindow(window);
    // The device's picture at its own size where the area allows.
    const QSize wanted = window->view()->sizeHint() + QSize(40, 60);
    const QSize room = mdi_->viewport()->size();
    window->resize(wanted.boundedTo(room.expandedTo(QSize(320, 240))));
    window->show();
    mdi_->setActiveSubWindow(window);
    updateTitle();
    updateCommands();
    return window;
}

void CMainFrame::openMacroEditor(DeviceWindow& window, int button) {
    macroeditor::WidgetAsker asker(this);
    // Edits the macro of the requested button in the view's current group under the button-group
    // key. The controller gets the settings, the registry, the engineering mode, a widget asker
    // and the editor libraries, and the dialog runs modally over it.
    macroeditor::MacroEditorController controller(
        window.document(), model::SlotPlace{window.view()->group(), model::kButtonGroupKey, std::uint32_t(button)},
        {&app_.settings(), &app_.registry(), app_.engineeringMode(), &asker, &app_.editorLibraries()});
    macroeditor::MacroEditorDialog dialog(controller, this);
    dialog.exec();
}

void CMainFrame::showConfigurationReport() {
    if (!system_) return;
    try {
        // The stored devices, with the programs of the open windows as they
        // are now, unsaved edits included: the report describes what the
        // installer sees.
        reports::ConfigurationInput input = reports::configurationOf(system_->file());
        // index advances only over slots in use, so the nth slot in use is paired with
        // input.devices[n]. The bound check keeps a shorter list from being overrun.
        std::size_t index = 0;
        for (int slot = 0; slot < system_->file().slotCount(); ++slot) {
            if (!system_->file().inUse(slot)) continue;
            if (const model::DeviceDocument* doc = system_->openedDevice(slot); doc && index < input.devices.size())
                input.devices[index].data = doc->device();
            ++index;
        }
        reportsui::ConfigurationReportDialog dialog(input, app_.settings(), this);
        dialog.exec();
    } catch (const MessageError& e) {
        asker_->showError(e);
    }
}

void CMainFrame::deleteWindow(int slot) {
    // The window is erased from windows_ before it is deleted, so nothing triggered by the
    // deletion finds it by slot.
    const auto it = windows_.find(slot);
    if (it == windows_.end()) return;
    DeviceWindow* window = it->second;
    windows_.erase(it);
    delete window;
}

void CMainFrame::systemEvent(const model::SystemChangeEvent& event) {
    // Keeps the windows in step with the system: a closed or deleted device loses its window, a
    // renamed one takes the stored name, and a saved one refreshes. Every event then updates the
    // title and the commands.
    switch (event.kind) {
    case model::SystemChange::DeviceClosed:
    case model::SystemChange::DeviceDeleted: deleteWindow(event.slot); break;
    case model::SystemChange::DeviceRenamed:
        if (DeviceWindow* w = deviceWindow(event.slot))
            w->setDeviceName(fromStored(system_->file().record(event.slot).deviceName));
        break;
    case model::SystemChange::DeviceSaved:
        if (DeviceWindow* w = deviceWindow(event.slot)) w->refresh();
        break;
    default: break;
    }
    updateTitle();
    updateCommands();
}

// ---- the system ------------------------------------------------------------------------------

bool CMainFrame::beginOpenSystem(const QString& path) {
    // Returns false when an open is already running or when closing the current system is refused.
    // Otherwise it marks the open as running, disables the file commands and shows the busy
    // cursor, which finishOpen restores.
    if (opening_) return false;
    if (!closeSystem()) return false;
    opening_ = true;
    updateCommands();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    statusBar()->showMessage(QStringLiteral("Opening %1...").arg(QFileInfo(path).fileName()));

    // The result is shared so that the worker and the queued finishOpen call each keep it alive,
    // whichever ends last.
    auto result = std::make_shared<OpenResult>();
    const std::string file = QFile::encodeName(path).toStdString();
    // Only an older file asks a question while it opens; the worker waits
    // for the answer, which the interface thread gives.
    model::ConfirmConversion confirm = [this](const std::string& question) {
        bool yes = false;
        QMetaObject::invokeMethod(
            this,
            [this, &question, &yes] {
                yes = asker_->question(applicationTitle(), fromStored(question),
                                       QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
            },
            Qt::BlockingQueuedConnection);
        return yes;
    };
    // The worker never touches widgets. It fills result and then posts finishOpen to the interface
    // thread, whether the open succeeded or threw.
    result->worker = std::thread([this, result, file, confirm, path] {
        try {
            result->file.emplace(model::SystemFile::open(file, confirm));
        } catch (...) {
            result->error = std::current_exception();
        }
        QMetaObject::invokeMethod(this, [this, path, result] { finishOpen(path, result); }, Qt::QueuedConnection);
    });
    return true;
}

void CMainFrame::finishOpen(const QString& path, std::shared_ptr<OpenResult> result) {
    // Runs on the interface thread. The join waits only for the worker's last step after posting,
    // then the open flag and cursor are cleared before the system is attached or the error
    // reported.
    result->worker.join();
    opening_ = false;
    QApplication::restoreOverrideCursor();
    statusBar()->showMessage(QStringLiteral("Ready"));
    bool opened = false;
    if (result->file) {
        attachSystem(std::move(*result->file), path);
        app_.rememberOpened(path);
        opened = true;
    } else {
        try {
            // A MessageError is shown as it is; any other std::exception is reported as a
            // cannot-open-system error that names the path.
            std::rethrow_exception(result->error);
        } catch (const MessageError& e) {
            asker_->showError(e);
        } catch (const std::exception& e) {
            asker_->showError(shellError(kMsgCannotOpenSystem, {QFile::encodeName(path).toStdString()}, e.what()));
        }
        updateCommands();
    }
    // Emitted on success and on failure alike, so the loop waiting in openSystem always ends.
    Q_EMIT systemOpenFinished(opened);
}

bool CMainFrame::openSystem(const QString& path) {
    bool opened = false;
    QEventLoop loop;
    // The connection is made before the open starts so the finishing signal cannot be missed. When
    // beginOpenSystem refuses, the loop never runs and false is returned.
    const auto connection = connect(this, &CMainFrame::systemOpenFinished, &loop, [&](bool ok) {
        opened = ok;
        loop.quit();
    });
    if (beginOpenSystem(path)) loop.exec();
    disconnect(connection);
    return opened;
}

void CMainFrame::attachSystem(model::SystemFile file, const QString& path) {
    closeSystem();
    system_ = std::make_unique<model::SystemDocument>(std::move(file));
    systemPath_ = QFileInfo(path).absoluteFilePath();
    // The system is subscribed to before the model gets it. Selecting the first row gives the
    // device commands a current slot at once.
    systemListener_ = system_->subscribe([this](const model::SystemChangeEvent& e) { systemEvent(e); });
    workspace_->setSystem(system_.get());
    workspaceBar_->show();
    if (workspace_->rowCount() > 0) workspaceView_->setCurrentIndex(workspace_->index(0));
    updateTitle();
    updateCommands();
    Q_EMIT systemChanged();
}

bool CMainFrame::closeSystem() {
    if (!system_) return true;
    // Every open device is closed first through DesignerCommands. Any refusal stops there, leaves
    // the system open and returns false.
    for (int slot : system_->openSlots())
        if (!commands_->closeDevice(slot)) return false;
    workspace_->setSystem(nullptr);
    system_->unsubscribe(systemListener_);
    system_.reset();
    systemPath_.clear();
    updateTitle();
    updateCommands();
    Q_EMIT systemChanged();
    return true;
}

CommunicationsCommands& CMainFrame::communications() {
    // Created on first use, together with a HID backend whose simulator socket is read from the
    // settings; hidBackend_ keeps the backend for as long as the commands use it.
    if (!communications_) {
        hidBackend_ = platform::makeHidBackend(desktop::hidSimulatorSocket(app_.settings()));
        communications_ = new CommunicationsCommands(this, *hidBackend_, this);
    }
    return *communications_;
}

// ---- open requests ---------------------------------------------------------------------------

bool CMainFrame::handleOpenRequest(const QString& path) {
    // Refused while a modal dialog is up, an open is running or the window is disabled; otherwise
    // accepted. An empty path only raises and activates the window.
    if (QApplication::activeModalWidget() || opening_ || !isEnabled()) return false;
    // Opened from the event loop: the request may come from inside a drop
    // or a socket's notification, and opening may ask questions.
    QTimer::singleShot(0, this, [this, path] {
        if (path.isEmpty()) {
            raise();
            activateWindow();
        } else {
            beginOpenSystem(path);
        }
    });
    return true;
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls()) return;
    // The drag is accepted when at least one of its URLs is a local file.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) {
            event->acceptProposedAction();
            return;
        }
}

void CMainFrame::dropEvent(QDropEvent* event) {
    // One system is open at a time: the first file dropped is opened.
    for (const QUrl& url : event->mimeData()->urls()) {
        if (!url.isLocalFile()) continue;
        event->acceptProposedAction();
        handleOpenRequest(url.toLocalFile());
        return;
    }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // Closing is refused while an open is running and when the system won't close, for example
    // when a device's close is declined.
    if (opening_ || !closeSystem()) {
        event->ignore();
        return;
    }
    event->accept();
}

}  // namespace kv::designer
