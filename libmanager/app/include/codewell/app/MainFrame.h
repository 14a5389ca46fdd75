// The library editor's main window: the work area with one LibraryWindow per
// open library, the tool bar, the status bar with the commands' prompts, and
// the menus of the command table (codewell/app/CommandTable.h), whose set
// depends on whether a library window is open.
//
// Title: the long title, then " - " and the active library's file name.
//
// Libraries open from File > Open, File New, the recent files, the command
// line, files dropped on the window and a second start of the program; a
// library already open in a window only brings that window to the front.
// The commands behind the menus are the library commands
// (codewell/LibraryCommands.h); what they ask goes through the LibraryUi,
// dialogs by default, replaced by tests. Every library open in a window is
// listed in the application's OpenLibraries, so that the process registry
// answers "open here" for it.
//
// Print and Print Preview paint the active library's print-out
// (codewell/LibraryPrintout.h) on the printer Print Setup configures.
//
// Import from Internet and Export to Internet run one exchange each
// (codewell/internet/InternetExchange.h) with the program's Internet dialogs
// (replaced by tests), the configuration address from the setting
// "Internet"/"Config URL" of the program's tree and the user information in
// the program's settings store. Export first asks which remotes to submit
// ("Select Remotes to Export"); with none chosen nothing happens.
//
// Threads: the interface thread only.
#pragma once

#include "codewell/LibraryCommands.h"
#include "codewell/app/CommandTable.h"
#include "codewell/internet/InternetExchange.h"

#include <QMainWindow>

#include <functional>
#include <map>
#include <memory>

class QDialog;
class QLabel;
class QMdiArea;
class QPagedPaintDevice;
class QPrinter;
class QToolBar;

namespace kv::codewell {

class CodewellApplication;
class LibraryWindow;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    using ModifierQuery = std::function<Qt::KeyboardModifiers()>;
    using CloseQuestion = std::function<bool(const QString& text)>;
    using PrintDialogHook = std::function<void(QDialog&)>;

    explicit CMainFrame(CodewellApplication& app, QWidget* parent = nullptr);
    ~CMainFrame() override;

    CodewellApplication& application() const { return app_; }
    LibraryCommands& commands() const { return *commands_; }
    LibraryUi& libraryUi() const { return *ui_; }
    // Replaces what answers the commands' questions (tests script them).
    void setLibraryUi(std::unique_ptr<LibraryUi> ui);
    internet::InternetUi& internetUi() const { return *internetUi_; }
    // Replaces the Internet exchange's windows (tests script them).
    void setInternetUi(std::unique_ptr<internet::InternetUi> ui) { internetUi_ = std::move(ui); }
    // What an Internet exchange started now is given: the configured address
    // (the built-in one when none is stored) and the settings store.
    internet::ExchangeOptions internetOptions() const;
    // What a library window asks when its remote cannot be written back as
    // it closes (for windows opened from now on).
    void setCloseQuestion(CloseQuestion question) { closeQuestion_ = std::move(question); }
    // The keys held as Import is chosen (tests hold keys without a keyboard).
    void setModifierQuery(ModifierQuery query) { modifiers_ = std::move(query); }
    // Replaces running the print, print preview and page setup dialogs
    // (tests): the hook gets each dialog built and answers it.
    void setPrintDialogHook(PrintDialogHook hook) { printHook_ = std::move(hook); }
    // The printer of Print, Print Preview and Print Setup.
    QPrinter& printer();
    // Paints the active library's print-out on `device`; the pages
    // painted, 0 without a library or when the device refused.
    int paintPrintout(QPagedPaintDevice& device);

    // ---- library windows ----
    // Opens `path` in a window of its own, or brings its window to the front
    // when it is open already. nullptr when it did not open (shown).
    LibraryWindow* openLibrary(const QString& path);
    // File > New.
    LibraryWindow* newLibrary();
    LibraryWindow* libraryWindow(const QString& path) const;
    LibraryWindow* activeLibraryWindow() const;
    QList<LibraryWindow*> libraryWindows() const;
    // Closes every library window; false when one stayed open.
    bool closeAllLibraries();

    // An open request from a dropped file or a second start of the program
    // (an empty path only raises the window). False when it was dropped
    // because a modal dialog is up.
    bool handleOpenRequest(const QString& path);

    // ---- furniture ----
    QAction* action(CommandId id) const { return actions_.at(id); }
    QMenu* menu(Menu which) const { return menus_.at(which); }
    QMdiArea* mdiArea() const { return mdi_; }
    QToolBar* toolBar() const { return toolBar_; }
    QList<QAction*> recentFileActions() const { return recentActions_; }

    void updateTitle();
    void updateCommands();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void createActions();
    void createBars();
    void createMenus();
    void connectActions();
    void rebuildRecentFiles();
    void rebuildWindowMenu();
    LibraryWindow* attach(std::unique_ptr<ircode::LibraryDocument> document);
    // Runs a command on the active window's document, after which the
    // menus follow what it changed.
    void onDocument(CommandId id, const std::function<void(ircode::LibraryDocument&)>& command);
    void importFromInternet(ircode::LibraryDocument& doc);
    void exportToInternet(ircode::LibraryDocument& doc);
    void setComPort();
    void printSetup();
    void print();
    void printPreview();
    int runPrintDialog(QDialog& dialog);
    void showHelp();
    void showAbout();

    CodewellApplication& app_;
    std::unique_ptr<LibraryUi> ui_;
    std::unique_ptr<LibraryCommands> commands_;
    std::unique_ptr<internet::InternetUi> internetUi_;
    CloseQuestion closeQuestion_;
    ModifierQuery modifiers_;
    std::unique_ptr<QPrinter> printer_;
    PrintDialogHook printHook_;

    QMdiArea* mdi_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QLabel* administrationLabel_ = nullptr;
    std::map<CommandId, QAction*> actions_;
    std::map<Menu, QMenu*> menus_;
    QList<QAction*> recentActions_;
    QAction* recentSeparator_ = nullptr;
    QAction* windowListSeparator_ = nullptr;
};

}  // namespace kv::codewell
