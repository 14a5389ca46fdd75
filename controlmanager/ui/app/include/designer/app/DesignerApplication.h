// The designer's application object: what its start-up sets up and every
// window reads afterwards -- the settings, the recent-file list, the
// application folder, the pointer-watch hook's notification number and the
// engineering-mode switch.
//
// Start-up runs as steps the program's main calls in order and tests call one
// by one; a step that fails returns false (or an empty result) and start-up
// ends there, with nothing of it left behind: the hook, once installed, is
// removed again when this object goes.
//
// The program registers in the process registry while its main window
// exists (the window calls registerProcess and unregisterProcess; at the
// latest the registration ends when this object goes). Other programs asking whether a
// command library is free are told "in use" for the libraries the open
// macro editors hold (editorLibraries); the answer is given on the
// registry's thread from that list, which the editors keep.
//
// Engineering mode is off at start. It is switched on, with a beep, when the
// About box is closed while Shift, Ctrl and Alt are all held, and stays on
// until the program ends. The modifier query is injectable so that tests can
// hold keys without a keyboard.
//
// Threads: the interface thread only; the registry answers on its own
// thread from editorLibraries(), which is guarded for it.
#pragma once

#include "desktop/qt/RecentFiles.h"
#include "designer/macroeditor/MacroEditorController.h"
#include "desktop/ProcessRegistry.h"
#include "desktop/Settings.h"
#include "desktop/SettingsStore.h"

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>

namespace kv::designer {

class DesignerApplication : public QObject {
    Q_OBJECT
public:
    using ModifierQuery = std::function<Qt::KeyboardModifiers()>;

    // The settings store at `storePath` (the user's store by default).
    explicit DesignerApplication(std::filesystem::path storePath = desktop::SettingsStore::defaultPath(),
                                 QObject* parent = nullptr);
    ~DesignerApplication() override;

    desktop::Settings& settings() { return settings_; }
    desktop::RecentFiles& recentFiles() { return recentFiles_; }

    // ---- start-up steps ----
    // The folder of the running program; empty when it cannot be told.
    static QString findApplicationFolder();
    // Records the folder (found, or given by a test); false for an empty one.
    bool setApplicationFolder(const QString& folder);
    const QString& applicationFolder() const { return applicationFolder_; }

    // When Shift and Ctrl are both in `held`, asks `confirm` (the "Are You
    // Sure?" question of "Reset All Window Settings") and on Yes forgets every
    // dialog's stored size. True when the sizes were reset.
    bool resetDialogSizesIfAsked(Qt::KeyboardModifiers held, const std::function<bool()>& confirm);

    // Installs the pointer-watch hook and keeps its notification number; false
    // when the hook refused (number 0).
    bool installHook();
    unsigned hookMessage() const { return hookMessage_; }

    // "Debug"/"Extended COM Errors" of the common tree.
    bool extendedCommErrors() const;

    // ---- the process registry ----
    // The program's registration; its shared names come from the
    // environment (desktop::RegistryConfig::fromEnvironment).
    desktop::ProcessRegistry& registry() { return *registry_; }
    // The command libraries the open macro editors hold.
    macroeditor::EditorLibraries& editorLibraries() { return editorLibraries_; }
    // Registers the program with the designer's services, answering library
    // questions from editorLibraries(). False when registration failed (a
    // lock time-out): the program then runs unregistered, as nothing depends
    // on being asked.
    bool registerProcess();
    void unregisterProcess();

    // ---- engineering mode ----
    bool engineeringMode() const { return engineeringMode_; }
    void setModifierQuery(ModifierQuery query) { modifiers_ = std::move(query); }
    Qt::KeyboardModifiers heldModifiers() const { return modifiers_(); }
    // The About box has closed: switches engineering mode on when Shift, Ctrl
    // and Alt are held now. True when it was switched on by this call.
    bool aboutBoxClosed();

    // "Saved Directories"/"OpenSave": the folder of the last opened or saved
    // system file.
    QString lastFolder() const;
    void setLastFolder(const QString& folder);
    // A system file was opened or created: it goes to the top of the recent
    // files and its folder becomes the last folder. Nothing when the program
    // runs without remembering (a screenshot run).
    void rememberOpened(const QString& path);
    void setRemembersFiles(bool on) { remembersFiles_ = on; }

Q_SIGNALS:
    void engineeringModeChanged(bool on);

private:
    desktop::SettingsStore store_;
    desktop::Settings settings_;
    // Before the registry: its answering thread reads the list until the
    // registry is gone.
    macroeditor::EditorLibraries editorLibraries_;
    std::unique_ptr<desktop::ProcessRegistry> registry_;
    desktop::RecentFiles recentFiles_;
    QString applicationFolder_;
    unsigned hookMessage_ = 0;
    bool engineeringMode_ = false;
    bool remembersFiles_ = true;
    ModifierQuery modifiers_;
};

}  // namespace kv::designer
