// The macro editor's behaviour, without widgets.
//
// A controller is made for one slot of a device document: it converts the
// slot's macro to the editing list (model/MacroEditList.h) and offers what
// the dialog does with it -- the step-type list, the insertion panes'
// values (designer/macroeditor/Panes.h), inserting a pane's step where it is
// dropped, moving and copying rows, editing and deleting steps, the library
// pane over a read-only command library, and closing with OK (the model's
// checks and the controller's instruction limit, then the macro is written
// to the document) or Cancel (nothing is written). The dialog is a thin view
// over it; tests drive it directly.
//
// Questions and messages go through an injected `MacroEditorAsker`, so a
// test answers them without a modal loop. The command library is opened
// read-only only when the process registry says no other program holds it,
// and is closed when the editor closes (OK, Cancel or destruction). While it
// is open its path stands in the program's `EditorLibraries` list, from
// which the program answers the other programs' in-use questions.
//
// Settings used: "Macro Editor" / "Command Library", "Manufacturer", "Type",
// "Model"; "Command Library" / "Command Library" (the fallback path) and
// "Directory" (the folder of the last opened library).
//
// Threads: the interface thread only, except EditorLibraries (below). The
// registry question may wait for another program's answer (up to the
// registry's patience).
#pragma once

#include "base/MessageError.h"
#include "designer/macroeditor/Panes.h"
#include "ircode/Library.h"
#include "ircode/RemoteRecord.h"
#include "model/DeviceDocument.h"
#include "model/MacroEditList.h"

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kv::desktop {
class Settings;
class ProcessRegistry;
}  // namespace kv::desktop

namespace kv::designer::macroeditor {

// The user's side of the editor: messages, beeps and questions.
class MacroEditorAsker {
public:
    virtual ~MacroEditorAsker() = default;
    virtual void beep() = 0;
    // A message box (icon by the message's kind) with an OK button.
    virtual void show(const MessageError& message) = 0;
    // 21259, Yes/No/Cancel.
    virtual model::RepeatConflictAnswer askRepeatConflict(const std::string& text) = 0;
    // A closing check (21260-21262, 21265, 21266), OK/Cancel.
    virtual model::CloseAnswer askCloseFinding(int messageId, const std::string& text) = 0;
};

// The command libraries a program's macro editors hold open at this moment.
// The editors add and remove paths on the interface thread; the program's
// process-registry handler reads them on the registry's answering thread
// (desktop::libraryHolderHandler over paths()). A path held twice stays
// listed until both holders let go.
class EditorLibraries {
public:
    void add(const std::string& path);
    void remove(const std::string& path);  // one entry of `path`
    std::vector<std::string> paths() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> paths_;
};

struct EditorEnvironment {
    desktop::Settings* settings = nullptr;          // required
    // The program's own registration; null asks as an unregistered program.
    desktop::ProcessRegistry* registry = nullptr;
    bool engineeringMode = false;
    MacroEditorAsker* asker = nullptr;              // required
    // Where the open library is listed while the editor holds it; optional.
    EditorLibraries* heldLibraries = nullptr;
};

// What the library pane is asked to open: the kind a library must hold.
enum class LibraryKind { Any, Infrared, Rs232 };

// Open flags for a kind: 1, 5 (infrared required) or 9 (RS-232 required).
std::uint32_t libraryOpenFlags(LibraryKind kind);

// One row of the step list as it is drawn.
struct StepRow {
    model::EditKind kind;
    int level;
    std::string line1, line2;  // line2 only for library steps
};

class MacroEditorController {
public:
    // Throws std::invalid_argument when the document has no slot at `place`.
    MacroEditorController(model::DeviceDocument& document, model::SlotPlace place, EditorEnvironment env);
    ~MacroEditorController();
    MacroEditorController(const MacroEditorController&) = delete;
    MacroEditorController& operator=(const MacroEditorController&) = delete;

    // "Macro Editor - [name]" or "Macro Editor".
    std::string title() const;
    // The name of the button being edited (its key text), possibly empty.
    const std::string& buttonName() const { return slotName_; }

    // ---- the step list ----
    const model::EditList& list() const { return editor_.list(); }
    std::vector<StepRow> rows() const;
    int storedSteps() const { return editor_.storedSteps(); }

    // ---- the step-type list ----
    std::vector<StepTypeEntry> offeredTypes() const { return offeredStepTypes(env_.engineeringMode); }
    StepType chosenType() const { return chosen_; }
    // Chooses a type; one not offered chooses the first offered. Remembered
    // for later editors until the program ends.
    void chooseType(StepType type);
    // Forgets what editors remember until the program ends: the step type
    // and the last delay entered (a new program run, for tests).
    static void forgetRememberedChoices();

    // ---- insertion panes ----
    DelayPane delayPane;
    DirectPane directPane;
    Rs232Pane rs232Pane;
    RepeatPane repeatPane;
    StatusTestPane statusPane;
    InternalPane internalPane;
    int irOutputPort = 1;  // the library pane's "IR Output:" choice

    // The pane of `type` builds its step and it is inserted before row
    // `row` (size() appends); a block comes with its markers. For the
    // library pane use insertLibraryFunction. Failures are shown through the
    // asker (21255 when the macro is full, a pane's value error) and give
    // nullopt; otherwise the row of the new step. The Time Delay pane
    // remembers the delay for the next editor.
    std::optional<std::size_t> insertFromPane(StepType type, std::size_t row);
    // A function of the chosen remote dragged onto the list, with the port
    // of "IR Output:".
    std::optional<std::size_t> insertLibraryFunction(const std::string& function, std::size_t row);

    // Moves the entry at `from` (a block head takes its block) to stand
    // before row `to` (list size appends). False, with a beep, for a marker,
    // or a place inside the moved block itself.
    bool moveRow(std::size_t from, std::size_t to);
    // Copies likewise; 21256 (shown) when the copies do not fit.
    bool copyRow(std::size_t from, std::size_t to);
    // Deletes a step (a block head with its block); a marker beeps.
    bool deleteRow(std::size_t row);

    // Where the caret goes after the last RS-232 string that did not parse
    // (pane or edit dialog); cleared by the next one that parses.
    std::optional<std::size_t> rs232ErrorOffset() const { return rs232ErrorOffset_; }

    // ---- edit dialogs ----
    enum class EditDialog { None, Delay, Rs232, Direct, Repeat, Infrared, StatusTest, Internal };
    EditDialog editDialogFor(std::size_t row) const;
    // Each applies the dialog's values to the step at `row`. False when the
    // dialog stays open: a value error (shown), or Cancel of 21259.
    bool editDelay(std::size_t row, const DelayPane& values);
    bool editRs232(std::size_t row, const Rs232Pane& values);
    bool editDirect(std::size_t row, const DirectPane& values);
    bool editRepeat(std::size_t row, const RepeatPane& values);
    bool editStatusTest(std::size_t row, const StatusTestPane& values);
    bool editInternal(std::size_t row, const InternalPane& values);
    bool editInfrared(std::size_t row, const InfraredEdit& values);

    // ---- the library pane ----
    bool hasLibrary() const { return library_ != nullptr; }
    // The open library's path, or "(none)".
    std::string libraryName() const;
    const std::string& libraryPath() const { return libraryPath_; }
    // The chosen remote's three labels ("(none)" each without a library or
    // remote) and its functions.
    std::array<std::string, 3> remoteLabels() const;
    std::vector<std::string> functionNames() const;
    // "Select Remote from Library": every remote of the library.
    std::vector<ircode::RemoteKey> remotes() const;
    // Takes a remote of the library and remembers it in the settings; false
    // when the library does not hold it.
    bool chooseRemote(const ircode::RemoteKey& key);
    // The folder the "Open Command Library" dialog starts in.
    std::string libraryFolder() const;
    // "Open Library...": 21310 (shown) when another program holds it, and
    // nothing changes; otherwise the library in use is closed and `path`
    // opened read-only for `kind`. On failure the pane is left empty, a beep
    // and 21312 / 21316 / 21315 / 21311; on success the path and folder are
    // stored and the first remote chosen.
    bool openLibrary(const std::string& path, LibraryKind kind = LibraryKind::Any);

    // ---- closing ----
    // OK: the closing checks through the asker and the instruction limit;
    // on success the macro is written to the document (an empty list
    // removes the slot's macro) and the library is closed. False when the
    // editor stays open.
    bool accept();
    // Cancel: nothing is written; the library is closed.
    void reject();

    const model::SlotPlace& place() const { return place_; }
    int deviceType() const { return document_.device().deviceType; }
    MacroEditorAsker& asker() const { return *env_.asker; }
    desktop::Settings& settings() const { return *env_.settings; }

private:
    void openRememberedLibrary();
    // Opens `path` read-only as the editor's library, listed in the held
    // libraries from before the open (so the program never answers "free"
    // for a library it is opening). Throws what the engine throws.
    void takeLibrary(const std::string& path, LibraryKind kind);
    void setRemote(std::optional<ircode::RemoteRecord> remote);
    void closeLibrary();
    bool libraryFree(const std::string& path);
    std::optional<std::size_t> insertStep(model::EditStep step, std::size_t row);
    bool replaceEntry(std::size_t row, const model::EditStep& step);
    bool editWith(std::size_t row, const std::function<void(model::EditStep&)>& apply);
    bool guarded(const std::function<void()>& action);

    model::DeviceDocument& document_;
    model::SlotPlace place_;
    EditorEnvironment env_;
    model::MacroEditor editor_;
    std::string slotName_;
    StepType chosen_ = StepType::Library;

    std::shared_ptr<ircode::Library> library_;
    model::LibraryCodeSource source_;
    std::string libraryPath_;
    std::optional<ircode::RemoteRecord> remote_;
    std::optional<std::size_t> rs232ErrorOffset_;
};

}  // namespace kv::designer::macroeditor
