// The designer's main window: the MDI area with one child window per open
// device, the "Standard" and "Tool Palette" tool bars, the "System
// Workspace" bar listing the devices of the open system, the status bar with
// the commands' prompts, and the menus of the command table
// (designer/app/CommandTable.h), whose set follows the active child window.
//
// Title: "Aurelle Zadidad Uzadoda", then " [" + the system file's name + "]"
// while a system is open, then " - " + the active device window's title.
//
// One system is open at a time. Opening reads the file on a worker thread
// while the event loop turns under a wait cursor; the SystemDocument is then
// built, and only ever touched, on the interface thread. `beginOpenSystem`
// returns at once and announces `systemOpenFinished`; `openSystem` waits for
// it. While an open runs, further open requests are refused.
//
// The program is registered in the process registry from the window's
// construction to its destruction (DesignerApplication::registerProcess);
// the macro editors it opens ask the other programs through that
// registration and list the libraries they hold with the application.
//
// Files dropped on the window and open requests of a second start of the
// program are opened like File > Open; a request that arrives while a modal
// dialog is up is acknowledged and dropped.
//
// Threads: the interface thread only; the worker of an open touches nothing
// but the file it opens.
#pragma once

#include "designer/app/CommandTable.h"
#include "designer/view/DesignView.h"
#include "model/SystemDocument.h"

#include <QMainWindow>

#include <map>
#include <memory>

class QDockWidget;
class QLabel;
class QListView;
class QMdiArea;
class QMdiSubWindow;
class QToolBar;

namespace kv::platform { class HidBackend; }

namespace kv::designer {

class Asker;
class ClipboardCommands;
struct OpenResult;
class CommunicationsCommands;
class DesignerApplication;
class DesignerCommands;
class DeviceWindow;
class WorkspaceModel;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit CMainFrame(DesignerApplication& app, QWidget* parent = nullptr);
    ~CMainFrame() override;

    DesignerApplication& application() const { return app_; }
    DesignerCommands& commands() const { return *commands_; }
    ClipboardCommands& clipboard() const { return *clipboard_; }
    Asker& asker() const { return *asker_; }
    // Replaces the asker (tests answer questions directly).
    void setAsker(std::unique_ptr<Asker> asker);

    // ---- the open system ----
    model::SystemDocument* system() const { return system_.get(); }
    const QString& systemPath() const { return systemPath_; }
    // Starts opening `path` (closing the open system first, which may ask to
    // save its devices). False when nothing was started (an open is running,
    // or the open system stayed open); `systemOpenFinished` follows otherwise.
    bool beginOpenSystem(const QString& path);
    // Opens `path` and waits for it, the event loop turning; true when it is
    // the open system now. Failures have been shown.
    bool openSystem(const QString& path);
    bool isOpening() const { return opening_; }
    // Makes `file` (opened or created at `path`) the open system.
    void attachSystem(model::SystemFile file, const QString& path);
    // Closes every device window (asking to save changed devices) and the
    // system; false when the user cancelled.
    bool closeSystem();

    // ---- device windows ----
    // The window of `slot`, opening its device first; brought to the front.
    // nullptr when the device cannot be opened (shown).
    DeviceWindow* showDevice(int slot);
    DeviceWindow* deviceWindow(int slot) const;
    DeviceWindow* activeDeviceWindow() const;
    ActiveWindow activeWindowKind() const;
    // The device the Device commands act on: the active window's, else the
    // one chosen in the workspace list; -1 for none.
    int currentSlot() const;

    // ---- furniture ----
    QAction* action(CommandId id) const { return actions_.at(id); }
    QMenu* menu(Menu which) const { return menus_.at(which); }
    QMdiArea* mdiArea() const { return mdi_; }
    WorkspaceModel& workspaceModel() const { return *workspace_; }
    QListView* workspaceView() const { return workspaceView_; }
    QDockWidget* workspaceBar() const { return workspaceBar_; }
    QToolBar* standardBar() const { return standardBar_; }
    QToolBar* paletteBar() const { return paletteBar_; }
    ToolPalette& palette() const { return *palette_; }
    QList<QAction*> recentFileActions() const { return recentActions_; }

    // The Communications menu's windows, over the simulated or real units.
    CommunicationsCommands& communications();

    // An open request from a dropped file or a second start of the program.
    // False when it was dropped (a modal dialog is up, or an open runs).
    bool handleOpenRequest(const QString& path);

    // Title and menu set again.
    void updateTitle();
    void updateCommands();

Q_SIGNALS:
    void systemOpenFinished(bool opened);
    // A system was attached or closed.
    void systemChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void createActions();
    void createMenus();
    void createBars();
    void connectActions();
    void rebuildRecentFiles();
    void rebuildWindowMenu();
    void systemEvent(const model::SystemChangeEvent& event);
    void finishOpen(const QString& path, std::shared_ptr<OpenResult> result);
    void deleteWindow(int slot);
    // File > System Configuration Report...
    void showConfigurationReport();
    // Create Macro... / Edit Macro... of a key of a device window.
    void openMacroEditor(DeviceWindow& window, int button);
    // Opens a setup dialog of the active device window; OK writes through
    // the device's document, which redraws its view.
    template <class Dialog>
    void runSetup();

    DesignerApplication& app_;
    std::unique_ptr<Asker> asker_;
    std::unique_ptr<DesignerCommands> commands_;
    std::unique_ptr<ClipboardCommands> clipboard_;
    std::unique_ptr<model::SystemDocument> system_;
    QString systemPath_;
    ListenerId systemListener_{};
    bool opening_ = false;

    QMdiArea* mdi_ = nullptr;
    WorkspaceModel* workspace_ = nullptr;
    QListView* workspaceView_ = nullptr;
    QDockWidget* workspaceBar_ = nullptr;
    QToolBar* standardBar_ = nullptr;
    QToolBar* paletteBar_ = nullptr;
    QLabel* engineeringLabel_ = nullptr;
    ToolPalette* palette_ = nullptr;
    std::map<CommandId, QAction*> actions_;
    std::map<Menu, QMenu*> menus_;
    QList<QAction*> recentActions_;
    QAction* recentSeparator_ = nullptr;
    QMenu* viewMenu_ = nullptr;
    std::map<int, DeviceWindow*> windows_;

    std::unique_ptr<platform::HidBackend> hidBackend_;
    CommunicationsCommands* communications_ = nullptr;
};

}  // namespace kv::designer
