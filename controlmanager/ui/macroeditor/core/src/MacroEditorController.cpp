/*
 * Edits the macro of one command slot in a device document. It copies the slot's macro into a
 * model::MacroEditor, lets the UI insert, move, copy, delete and edit rows in that working copy,
 * and writes the result back only in accept(). Edits that can fail run through guarded(), which
 * turns MessageError and Rs232EntryError into a message shown by the asker and a false or empty
 * result. Moves, replacements and infrared edits work on a copy of the editor and swap it in only
 * on success. Alongside the macro, a command library is held: takeLibrary lists its path in the
 * shared held-library list before opening it, and closeLibrary releases it from accept, reject and
 * the destructor. The chosen step type and the last delay live in file-level globals shared by
 * every editor.
 */
#include "designer/macroeditor/MacroEditorController.h"

#include "compiler/MacroCompiler.h"
#include "designer/macroeditor/MacroEditorMessages.h"
#include "desktop/Messages.h"
#include "desktop/ProcessRegistry.h"
#include "desktop/Settings.h"
#include "libaccess/FunctionSource.h"
#include "model/MacroMessages.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace kv::designer::macroeditor {

using model::EditKind;
using model::EditStep;

namespace {

// The library path is looked up first under the editor's own section, then under the shared
// command-library section; openLibrary writes the path to the first and the folder to the second.
constexpr std::string_view kEditorSection = "Macro Editor";
constexpr std::string_view kLibrarySection = "Command Library";
constexpr std::string_view kLibraryValue = "Command Library";
constexpr std::string_view kDirectoryValue = "Directory";
// Capacities passed to ReadSettingString, the first for paths and the second for the remote's
// manufacturer, type and model names.
constexpr std::size_t kPathCapacity = 260;
constexpr std::size_t kNameCapacity = 21;
// Shown as the library name and as each remote label while nothing is held.
constexpr std::string_view kNone = "(none)";

// Kept until the program ends, shared by every editor.
std::optional<StepType> gRememberedType;
// Set when a delay step is built or edited successfully, and put back to the minimum by
// forgetRememberedChoices.
int gRememberedDelay = kDelayMinTenths;

// The entries a row stands for: a block head with its whole block.
std::pair<std::size_t, std::size_t> rowSpan(const model::EditList& list, std::size_t row) {
    // A row that does not head a block spans only itself.
    if (!list[row].isBlockHead()) return {row, row};
    const std::size_t end = model::blockEnd(list, row);
    // The block end is clamped to the last index, so the span never runs past the list: a head at
    // 3 in a 5-entry list with a reported end of 7 spans 3..4.
    return {row, std::min(end, list.size() - 1)};
}

model::EditList entriesOf(const model::EditList& list, std::pair<std::size_t, std::size_t> span) {
    // The span is inclusive, so second + 1 is the past-the-end position; span.second must be below
    // list.size().
    return {list.begin() + std::ptrdiff_t(span.first), list.begin() + std::ptrdiff_t(span.second + 1)};
}

// Replaces the entry at `row` by `step` of the same kind, keeping its block.
void replaceIn(model::MacroEditor& editor, std::size_t row, const EditStep& step) {
    // The whole block is copied and only the head's data and code are overwritten, so the head's
    // kind and level and every inner entry stay as they were.
    model::EditList entries = entriesOf(editor.list(), rowSpan(editor.list(), row));
    entries.front().data = step.data;
    entries.front().code = step.code;
    // A row that remove refuses is reported by throwing, so callers that work on a copy of the
    // editor leave the original untouched.
    if (!editor.remove(row)) throw std::logic_error("a marker cannot be replaced");
    // The edited block goes back at the same row it was taken from.
    editor.insertCopy(row, entries);
}

}  // namespace

// Every kind opens read-only; Infrared and Rs232 also require a library of that kind, and
// openLibrary turns a wrong-kind failure into a message naming the kind.
std::uint32_t libraryOpenFlags(LibraryKind kind) {
    switch (kind) {
    case LibraryKind::Infrared:
        return ircode::kOpenReadOnly | ircode::kOpenRequireIrKind;
    case LibraryKind::Rs232:
        return ircode::kOpenReadOnly | ircode::kOpenRequireRs232Kind;
    case LibraryKind::Any:
        break;
    }
    return ircode::kOpenReadOnly;
}

MacroEditorController::MacroEditorController(model::DeviceDocument& document, model::SlotPlace place,
                                             EditorEnvironment env)
    : internalPane(document.device().deviceType), document_(document), place_(std::move(place)), env_(env) {
    // Settings and asker are dereferenced without further checks throughout, so a missing one is
    // refused before anything else is done.
    if (!env_.settings || !env_.asker) throw std::invalid_argument("the macro editor needs settings and an asker");
    const model::CommandSlot* slot = document_.slot(place_);
    if (!slot) throw std::invalid_argument("no slot " + std::to_string(place_.slotNumber) + " in " + place_.group);
    // An empty slot starts an empty editor that has the slot's step limit.
    editor_ = slot->macro ? model::MacroEditor(*slot->macro, slot->macroLimit()) : model::MacroEditor(slot->macroLimit());
    slotName_ = slot->text;
    // The port that library commands are sent on starts from the slot's position (see
    // defaultIrPort).
    irOutputPort = defaultIrPort(place_.groupKey, place_.slotNumber);
    delayPane.tenths = gRememberedDelay;

    // The remembered type is used only if the current device still offers it; otherwise the first
    // offered entry is used, so the offered list must not be empty.
    const auto offered = offeredTypes();
    const StepType wanted = gRememberedType.value_or(offered.front().type);
    chosen_ = std::any_of(offered.begin(), offered.end(), [&](const StepTypeEntry& e) { return e.type == wanted; })
                  ? wanted
                  : offered.front().type;

    // Runs last, once the editor and panes are set up; any failure here leaves the editor without
    // a library and shows no message.
    openRememberedLibrary();
}

// Releases the library so its path leaves the held-library list even when neither accept nor
// reject ran.
MacroEditorController::~MacroEditorController() { closeLibrary(); }

std::string MacroEditorController::title() const {
    // A slot named "Volume" gives "Macro Editor - [Volume]"; an unnamed slot gives the bare title.
    return slotName_.empty() ? "Macro Editor" : "Macro Editor - [" + slotName_ + "]";
}

std::vector<StepRow> MacroEditorController::rows() const {
    std::vector<StepRow> out;
    // One row per list entry, block markers included; stepText supplies the two text columns.
    for (const EditStep& step : list()) {
        auto [a, b] = model::stepText(step);
        out.push_back({step.kind, step.level, std::move(a), std::move(b)});
    }
    return out;
}

void MacroEditorController::chooseType(StepType type) {
    const auto offered = offeredTypes();
    const bool isOffered =
        std::any_of(offered.begin(), offered.end(), [&](const StepTypeEntry& e) { return e.type == type; });
    // An unoffered type falls back to the first offered one, and whatever ends up chosen is
    // remembered for later editors.
    chosen_ = isOffered ? type : offered.front().type;
    gRememberedType = chosen_;
}

void MacroEditorController::forgetRememberedChoices() {
    gRememberedType.reset();
    gRememberedDelay = kDelayMinTenths;
}

// ---- inserting, moving, deleting ----------------------------------------------

bool MacroEditorController::guarded(const std::function<void()>& action) {
    // Only these two exception types are caught; anything else passes through to the caller. The
    // RS-232 handler comes first because Rs232EntryError derives from MessageError and would
    // otherwise be caught by the general one.
    try {
        action();
        return true;
    } catch (const Rs232EntryError& e) {
        // The character offset of the fault is stored in rs232ErrorOffset_ before the message is
        // shown.
        rs232ErrorOffset_ = e.offset();
        env_.asker->show(e);
        return false;
    } catch (const MessageError& e) {
        env_.asker->show(e);
        return false;
    }
}

std::optional<std::size_t> MacroEditorController::insertStep(EditStep step, std::size_t row) {
    std::optional<std::size_t> at;
    // An out-of-range row is clamped to the list size, so the step is appended; on failure at
    // stays empty.
    guarded([&] { at = editor_.insert(std::min(row, list().size()), std::move(step)); });
    return at;
}

std::optional<std::size_t> MacroEditorController::insertFromPane(StepType type, std::size_t row) {
    const auto offered = offeredTypes();
    // Library steps never come from a pane (they go through insertLibraryFunction), and a type the
    // device does not offer is refused with a beep.
    if (type == StepType::Library ||
        std::none_of(offered.begin(), offered.end(), [&](const StepTypeEntry& e) { return e.type == type; })) {
        env_.asker->beep();
        return std::nullopt;
    }
    // A full macro is reported before the pane's values are looked at.
    if (storedSteps() >= editor_.stepLimit()) {
        env_.asker->show(MessageError(model::macroMessages(), Message(model::kMsgMacroFull)));
        return std::nullopt;
    }
    std::optional<EditStep> step;
    const bool built = guarded([&] {
        switch (type) {
        case StepType::Delay:
            // The remembered delay changes only after build has validated it, because build throws
            // first.
            step = delayPane.build();
            gRememberedDelay = delayPane.tenths;
            break;
        case StepType::Direct: step = directPane.build(); break;
        case StepType::Toggle: step = EditStep::toggle(); break;
        case StepType::Stop: step = EditStep::stop(); break;
        case StepType::Rs232:
            step = rs232Pane.build();
            // A successful build clears the offset left by an earlier RS-232 error.
            rs232ErrorOffset_.reset();
            break;
        case StepType::Repeat: step = repeatPane.build(); break;
        case StepType::StatusTest: step = statusPane.build(); break;
        case StepType::Internal: step = internalPane.build(); break;
        // Unreachable, because Library was refused above; it is listed so the switch covers every
        // type.
        case StepType::Library: break;
        }
    });
    if (!built || !step) return std::nullopt;
    return insertStep(std::move(*step), row);
}

std::optional<std::size_t> MacroEditorController::insertLibraryFunction(const std::string& function,
                                                                        std::size_t row) {
    // Both a library and a chosen remote are needed, since the key is built from the remote's
    // names.
    if (!library_ || !remote_) {
        env_.asker->beep();
        return std::nullopt;
    }
    // The key is the remote's manufacturer, type and model plus the chosen function name.
    const model::LibraryKey key{remote_->manufacturer, remote_->type, remote_->model, function};
    std::optional<std::size_t> at;
    guarded([&] { at = editor_.addLibraryCommand(std::min(row, list().size()), source_, key, irOutputPort); });
    return at;
}

bool MacroEditorController::moveRow(std::size_t from, std::size_t to) {
    const model::EditList& l = list();
    // Markers cannot be dragged; to may equal the size, meaning the end of the list.
    if (from >= l.size() || to > l.size() || l[from].isMarker()) {
        env_.asker->beep();
        return false;
    }
    const auto span = rowSpan(l, from);
    // With a block at 2..5, any target from 3 to 5 is refused, while a target of 2 or 6 leaves the
    // list as it is and reports success.
    if (to > span.first && to <= span.second) {  // into the block itself
        env_.asker->beep();
        return false;
    }
    if (to == span.first || to == span.second + 1) return true;  // where it stands
    const model::EditList entries = entriesOf(l, span);
    // The move works on a copy, so a failed insert leaves editor_ unchanged.
    model::MacroEditor moved = editor_;
    if (!guarded([&] {
            moved.remove(from);
            // A target after the span moves back by the span's length: for a block at 2..5 (4
            // entries) and a target of 9, the copy is inserted at 5.
            const std::size_t at = to > span.second ? to - entries.size() : to;
            moved.insertCopy(at, entries);
        }))
        return false;
    editor_ = std::move(moved);
    return true;
}

bool MacroEditorController::copyRow(std::size_t from, std::size_t to) {
    const model::EditList& l = list();
    // The same checks as moveRow; the copy goes in at to and the original block stays where it is.
    if (from >= l.size() || to > l.size() || l[from].isMarker()) {
        env_.asker->beep();
        return false;
    }
    const model::EditList entries = entriesOf(l, rowSpan(l, from));
    return guarded([&] { editor_.insertCopy(to, entries); });
}

bool MacroEditorController::deleteRow(std::size_t row) {
    // The bounds check comes first so remove is never called with an index past the end; a row
    // that remove refuses also beeps.
    if (row >= list().size() || !editor_.remove(row)) {
        env_.asker->beep();
        return false;
    }
    return true;
}

// ---- edit dialogs ---------------------------------------------------------------

MacroEditorController::EditDialog MacroEditorController::editDialogFor(std::size_t row) const {
    if (row >= list().size()) return EditDialog::None;
    const EditStep& s = list()[row];
    switch (s.kind) {
    case EditKind::Delay: return EditDialog::Delay;
    case EditKind::Direct: return EditDialog::Direct;
    case EditKind::Repeat: return EditDialog::Repeat;
    case EditKind::StatusTest: return EditDialog::StatusTest;
    case EditKind::Internal: return EditDialog::Internal;
    // A library entry without a code has nothing to edit; an RS-232 code opens the RS-232 dialog
    // and any other code opens the infrared one.
    case EditKind::Library:
        if (!s.code) return EditDialog::None;
        return s.isRs232() ? EditDialog::Rs232 : EditDialog::Infrared;
    // Toggle, stop, markers and any other kind get no dialog.
    default: return EditDialog::None;
    }
}

bool MacroEditorController::replaceEntry(std::size_t row, const EditStep& step) {
    // Replacement runs on a copy, so a refused row or a failed insert keeps the current list.
    model::MacroEditor changed = editor_;
    if (!guarded([&] { replaceIn(changed, row, step); })) return false;
    editor_ = std::move(changed);
    return true;
}

bool MacroEditorController::editWith(std::size_t row, const std::function<void(EditStep&)>& apply) {
    if (row >= list().size()) return false;
    // The values are applied to a copy of the entry; if apply throws a validation error, the
    // message is shown, false is returned and the list is not changed.
    EditStep step = list()[row];
    if (!guarded([&] { apply(step); })) return false;
    return replaceEntry(row, step);
}

bool MacroEditorController::editDelay(std::size_t row, const DelayPane& values) {
    if (!editWith(row, [&](EditStep& s) { values.apply(s); })) return false;
    // Remembered only once the edit has been stored.
    gRememberedDelay = values.tenths;
    return true;
}

bool MacroEditorController::editRs232(std::size_t row, const Rs232Pane& values) {
    return editWith(row, [&](EditStep& s) {
        values.apply(s);
        // Runs only after apply returned without throwing, so a failed edit keeps its error
        // offset.
        rs232ErrorOffset_.reset();
    });
}
bool MacroEditorController::editDirect(std::size_t row, const DirectPane& values) {
    return editWith(row, [&](EditStep& s) { values.apply(s); });
}
bool MacroEditorController::editRepeat(std::size_t row, const RepeatPane& values) {
    return editWith(row, [&](EditStep& s) { values.apply(s); });
}
bool MacroEditorController::editStatusTest(std::size_t row, const StatusTestPane& values) {
    return editWith(row, [&](EditStep& s) { values.apply(s); });
}
bool MacroEditorController::editInternal(std::size_t row, const InternalPane& values) {
    return editWith(row, [&](EditStep& s) { values.apply(s); });
}

bool MacroEditorController::editInfrared(std::size_t row, const InfraredEdit& values) {
    if (row >= list().size()) return false;
    EditStep step = list()[row];
    // Field changes and the block replacement both happen on a copy, and the repeat-while-pressed
    // change is made on that same copy afterwards.
    model::MacroEditor changed = editor_;
    if (!guarded([&] {
            values.applyFields(step);
            replaceIn(changed, row, step);
        }))
        return false;
    // applyFields does not touch this flag, so step still shows the old setting and the comparison
    // detects a change made in the dialog.
    if (values.repeatWhilePressed != step.repeatWhilePressed()) {
        const auto result = changed.setRepeatWhilePressed(
            row, values.repeatWhilePressed, [&](int, const std::string& text) { return env_.asker->askRepeatConflict(text); });
        if (result == model::PropertyResult::Cancelled) return false;  // back to the dialog
    }
    editor_ = std::move(changed);
    return true;
}

// ---- the library pane -------------------------------------------------------------

void EditorLibraries::add(const std::string& path) {
    // Every member locks the same mutex, so paths can be added, removed and listed from different
    // threads.
    std::lock_guard<std::mutex> g(mutex_);
    // Duplicates are kept, and remove takes out one occurrence per call, so a path added twice
    // stays listed until it has been removed twice.
    paths_.push_back(path);
}

void EditorLibraries::remove(const std::string& path) {
    std::lock_guard<std::mutex> g(mutex_);
    const auto it = std::find(paths_.begin(), paths_.end(), path);
    if (it != paths_.end()) paths_.erase(it);
}

std::vector<std::string> EditorLibraries::paths() const {
    std::lock_guard<std::mutex> g(mutex_);
    // Returns a copy made under the lock, so the caller can read it without holding the mutex.
    return paths_;
}

bool MacroEditorController::libraryFree(const std::string& path) {
    // A registry, when one is present, decides; otherwise requireLibraryFree is asked, and its
    // MessageError means the library is in use. Other exceptions pass through.
    if (env_.registry) return env_.registry->IsLibraryFree(path);
    try {
        desktop::requireLibraryFree(path);
        return true;
    } catch (const MessageError&) {
        return false;
    }
}

void MacroEditorController::openRememberedLibrary() {
    desktop::Settings& s = *env_.settings;
    std::string path = s.ReadSettingString(kEditorSection, kLibraryValue, "", kPathCapacity, false);
    // Falls back to the shared command-library section when the editor has not remembered a path
    // of its own.
    if (path.empty()) path = s.ReadSettingString(kLibrarySection, kLibraryValue, "", kPathCapacity, false);
    // Without a library, or with one another program holds, the editor works
    // without one and says nothing.
    if (path.empty() || !libraryFree(path)) return;
    try {
        // Opened for any kind; an open failure is as silent as a missing or busy library.
        takeLibrary(path, LibraryKind::Any);
    } catch (const MessageError&) {
        return;
    }

    const ircode::RemoteKey remembered{s.ReadSettingString(kEditorSection, "Manufacturer", "", kNameCapacity, false),
                                       s.ReadSettingString(kEditorSection, "Type", "", kNameCapacity, false),
                                       s.ReadSettingString(kEditorSection, "Model", "", kNameCapacity, false)};
    // The remembered remote is used if the library has it; otherwise the first remote is used, and
    // an empty library leaves no remote chosen.
    if (library_->exists(remembered)) {
        setRemote(library_->fetch(remembered));
    } else {
        const auto all = library_->remotes();
        if (!all.empty()) setRemote(library_->fetch(all.front()));
    }
}

void MacroEditorController::takeLibrary(const std::string& path, LibraryKind kind) {
    // Listed first: a question that arrives while the file is being opened
    // is answered "in use", never "free" for a library about to be held.
    if (env_.heldLibraries) env_.heldLibraries->add(path);
    try {
        // If the open throws, the path is taken off the list again before rethrowing, so a failed
        // open never leaves it marked as held.
        library_ = std::make_shared<ircode::Library>(path, libraryOpenFlags(kind), false);
    } catch (...) {
        if (env_.heldLibraries) env_.heldLibraries->remove(path);
        throw;
    }
    // Path and source are set only after a successful open. Callers either close the held library
    // first (openLibrary) or hold none yet (the constructor).
    libraryPath_ = path;
    source_ = libaccess::librarySource(library_);
}

void MacroEditorController::setRemote(std::optional<ircode::RemoteRecord> remote) { remote_ = std::move(remote); }

// A second call finds library_ empty and only clears the path, so accept followed by the
// destructor takes the path off the held list only once.
void MacroEditorController::closeLibrary() {
    remote_.reset();
    source_ = nullptr;
    if (library_) {
        library_->close();
        library_.reset();
        if (env_.heldLibraries) env_.heldLibraries->remove(libraryPath_);
    }
    libraryPath_.clear();
}

std::string MacroEditorController::libraryName() const {
    return library_ ? libraryPath_ : std::string(kNone);
}

std::array<std::string, 3> MacroEditorController::remoteLabels() const {
    // Without a remote, each of the three labels reads "(none)".
    if (!remote_) return {std::string(kNone), std::string(kNone), std::string(kNone)};
    return {remote_->manufacturer, remote_->type, remote_->model};
}

std::vector<std::string> MacroEditorController::functionNames() const {
    std::vector<std::string> out;
    if (remote_)
        for (const auto& f : remote_->functions) out.push_back(f.name);
    return out;
}

std::vector<ircode::RemoteKey> MacroEditorController::remotes() const {
    // Without a library the list is empty.
    return library_ ? library_->remotes() : std::vector<ircode::RemoteKey>{};
}

bool MacroEditorController::chooseRemote(const ircode::RemoteKey& key) {
    if (!library_) return false;
    auto record = library_->fetch(key);
    // A key the library cannot fetch leaves the current remote and the settings unchanged.
    if (!record) return false;
    desktop::Settings& s = *env_.settings;
    // The chosen remote is remembered under the editor's section, where openRememberedLibrary
    // looks for it next time.
    s.WriteSettingString(kEditorSection, "Manufacturer", record->manufacturer, false);
    s.WriteSettingString(kEditorSection, "Type", record->type, false);
    s.WriteSettingString(kEditorSection, "Model", record->model, false);
    setRemote(std::move(record));
    return true;
}

std::string MacroEditorController::libraryFolder() const {
    // The folder that openLibrary stores, read back from the shared section.
    return env_.settings->ReadSettingString(kLibrarySection, kDirectoryValue, "", kPathCapacity, false);
}

bool MacroEditorController::openLibrary(const std::string& path, LibraryKind kind) {
    // The in-use check runs before closeLibrary, so a refused path leaves the currently held
    // library open.
    if (!libraryFree(path)) {
        env_.asker->show(MessageError(desktop::desktopMessages(), Message(desktop::kMsgLibraryInUse, {path})));
        return false;
    }
    // From here on, a failed open leaves the editor with no library at all.
    closeLibrary();
    try {
        takeLibrary(path, kind);
    } catch (const ircode::LibraryOpenError& e) {
        int id = kMsgCannotOpenLibrary;
        // A wrong-kind failure names the kind asked for: opening for Rs232 a library without
        // RS-232 commands gives kMsgNoRs232Commands, and for Any it gives
        // kMsgLibraryNotCompatible.
        if (e.code() == ircode::kOpenErrorWrongKind)
            id = kind == LibraryKind::Rs232      ? kMsgNoRs232Commands
                 : kind == LibraryKind::Infrared ? kMsgNoInfraredCommands
                                                 : kMsgLibraryNotCompatible;
        env_.asker->beep();
        env_.asker->show(MessageError(editorMessages(), Message(id)));
        return false;
    }
    desktop::Settings& s = *env_.settings;
    // Settings are written only after a successful open; the second entry stores the folder that
    // holds the file.
    s.WriteSettingString(kEditorSection, kLibraryValue, path, false);
    s.WriteSettingString(kLibrarySection, kDirectoryValue, std::filesystem::path(path).parent_path().string(), false);
    const auto all = library_->remotes();
    // The first remote is chosen and remembered; an empty library leaves no remote, since
    // closeLibrary reset it.
    if (!all.empty()) chooseRemote(all.front());
    return true;
}

// ---- closing ------------------------------------------------------------------------

bool MacroEditorController::accept() {
    bool mayClose = false;
    if (!guarded([&] {
            // Each finding goes to the asker, whose answer decides whether closing may go on; the
            // compiler's fit check also takes part.
            mayClose = editor_.checkOnClose(
                [&](int id, const std::string& text) { return env_.asker->askCloseFinding(id, text); },
                compiler::CompilerFitCheck());
        }))
        return false;
    if (!mayClose) return false;
    const bool written = guarded([&] {
        // An empty list clears the slot's macro, but only if it had one.
        if (list().empty()) {
            const model::CommandSlot* slot = document_.slot(place_);
            if (slot && slot->macro) document_.clearMacro(place_);
        } else {
            // A key that has never held anything gets its slot first.
            if (!document_.slot(place_))
                document_.addSlot(place_.group, model::CommandSlot(place_.groupKey, place_.slotNumber));
            document_.setMacro(place_, editor_.toMacro());
        }
    });
    if (!written) return false;
    // The library is released only after the document was written, so a failed accept keeps it for
    // further editing.
    closeLibrary();
    return true;
}

// The edits only ever lived in editor_, so discarding them needs nothing more than releasing the
// library.
void MacroEditorController::reject() { closeLibrary(); }

}  // namespace kv::designer::macroeditor
