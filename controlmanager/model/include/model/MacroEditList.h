// The macro editor's list of steps and the rules it enforces.
//
// `MacroEditor` holds the editing list (model/MacroSteps.h) of one slot's
// macro together with that slot's step limit (64 for buttons, 20 for extra
// commands) and offers the operations of the step list: inserting steps and
// blocks, copying a run of entries, deleting (a block head takes its whole
// block with it), the "repeat while button is pressed" property, adding a
// command from a library, and the checks made when the editor is closed.
//
// Nothing here prompts. Where the editor asks the user, the caller passes a
// decision callback; failures throw kv::MessageError with the string-table
// number (21255, 21256, 21550, 21551).
//
// Whether a macro fits the controller (its instruction count and loop depth)
// is known only to the macro compiler, which sits above this module. The
// checks here reach it through `MacroFitCheck`, declared here and implemented
// by the compiler (compiler/MacroCompiler.h, `CompilerFitCheck`); the caller
// that owns both passes it in.
//
// Objects here are plain values: one thread at a time per editor.
#pragma once

#include "base/MessageError.h"
#include "model/MacroSteps.h"

#include <functional>
#include <optional>
#include <string>

namespace kv::model {

// ---- commands taken from a library ------------------------------------------

struct LibraryKey {
    std::string manufacturer, type, model, function;
};

// The fields of a library function as the macro editor takes them: the
// function header and the code bytes behind it. Filled by whoever reads the
// command library (the model does not open libraries itself).
struct LibraryFunction {
    std::uint8_t codeKind = 0;  // 0 = named placeholder without a code
    std::uint16_t codeFormat = 0;
    std::uint16_t period = 0;
    std::uint8_t categoryCount = 0;
    std::uint16_t repeatStart = 0;
    std::uint16_t repeatLength = 0;
    std::uint8_t minimumRepeats = 0;
    std::uint8_t sustain = 0;
    std::uint8_t dutyCycle = 0;
    std::uint8_t reserved1 = 0;
    std::uint8_t reserved2 = 0;
    std::uint8_t captureProtocolVersion = 0;
    std::vector<std::uint8_t> code;
    // The names as the library spells them (lookups ignore case); empty
    // names are taken as they were asked for.
    LibraryKey names;
};

// Looks a function up in a command library (names compared without regard
// to case); nullopt when the remote or the function is not there.
using LibraryCodeSource = std::function<std::optional<LibraryFunction>(const LibraryKey&)>;

// The check made when a library function is taken into a macro. Throws
// MessageError 21550 for a code format other than 2, 21551 for a code beyond
// the controller's limits (33 or more categories, a sequence longer than 500,
// more than 25 minimum repeats) or whose code bytes do not match its header,
// and MessageError with number 0 for a function without a code.
void checkLibraryFunction(const LibraryFunction& f);

// The same limits for a code object already held by a step: false when the
// IR code breaks them (RS-232 strings: more than 60 bytes, a baud index
// beyond 10 or a byte count that does not match the code).
bool codeObjectWithinLimits(const CodeObject& code);

// The code object of a library function for output `port` (1-6): the check
// above, then flag bit 0 from the function's sustain, minimum repeats raised
// from 1 to 2 for such a code, the port as the port mask.
//
// Field mapping (function header -> code object): period, category count,
// repeat start/length, minimum repeats, duty cycle and code kind as they are;
// sustain -> flags bit 0; reserved 1 -> framing (the byte that holds the
// framing of an RS-232 string); reserved 2 -> reserved2; capture protocol
// version -> reserved1. The names are the library's own spelling where the
// function carries it, else those of `key`.
CodeObject codeObjectFromLibrary(const LibraryKey& key, const LibraryFunction& f, int port);

// ---- decisions asked of the user ---------------------------------------------

// 21259 (Yes/No/Cancel): another library step already has the repeat property.
enum class RepeatConflictAnswer { MoveProperty, LeaveWithout, Cancel };
using RepeatConflictQuestion = std::function<RepeatConflictAnswer(int messageId, const std::string& text)>;

// The closing checks (OK/Cancel): OK returns to the editor, Cancel keeps the
// macro as it is.
enum class CloseAnswer { ReturnToEditor, KeepMacro };
using CloseQuestion = std::function<CloseAnswer(int messageId, const std::string& text)>;

enum class PropertyResult { Set, SetAndMoved, LeftWithout, Cancelled };

// A rule broken by a list, with the message as the editor would show it.
struct RuleFinding {
    int messageId = 0;
    std::string text;
    std::size_t index = 0;  // the step the rule is about
    std::vector<MessageArg> values;  // what fills the text's markers
};

// The toggle rules, tested in list order for each Toggle head: 21260 for a
// Toggle inside a Toggle, 21261 when its block does not hold exactly two
// library steps, 21262 when it holds any other step. Then the Stop Macro
// warnings: 21265 for a Stop followed by another step of its own block (the
// following steps can never run), 21266 for a Stop that is the last step of
// the macro. The first finding, or nullopt.
std::optional<RuleFinding> firstCloseFinding(const EditList& list);

// 21259 as a check of a whole list: a top-level library step with the repeat
// property while another library step has it too. As if the property had
// been set in list order, the finding is about the last such top-level step
// and its message names the first other step that has the property.
std::optional<RuleFinding> repeatPropertyConflict(const EditList& list);

// Whether the controller can hold a stored macro: the error to show when it
// cannot, or nothing.
class MacroFitCheck {
public:
    virtual ~MacroFitCheck() = default;
    virtual std::optional<MessageError> check(const Macro& macro) const = 0;
};

// Saving a list without a dialog (a script, a command line): the checks of
// closing the editor with OK, every question answered "return to the
// editor", and the limits every stored step must keep. In order:
//   21255 when the stored steps (foreign steps kept) exceed `stepLimit`;
//   the first close finding (firstCloseFinding), then the repeat-property
//   conflict (repeatPropertyConflict), thrown with their message;
//   for each library step: number 0 when it has no code, 21551 for an IR
//   code beyond the controller's limits, 21453 (with the 60-byte limit) for
//   an RS-232 string that is too long, number 0 for one whose baud rate or
//   byte count is not valid;
//   then `fits` on the stored macro.
// Returns the stored macro (foreign steps kept); an empty list gives an
// empty macro.
Macro checkedMacroForSaving(const EditList& list, int stepLimit, const MacroFitCheck& fits);

class MacroEditor {
public:
    explicit MacroEditor(int stepLimit = kButtonMacroLimit) : limit_(stepLimit) {}
    MacroEditor(const Macro& macro, int stepLimit) : list_(editListFromMacro(macro)), limit_(stepLimit) {}

    const EditList& list() const { return list_; }
    int stepLimit() const { return limit_; }
    // Stored steps the list makes (foreign steps are not stored again).
    int storedSteps() const { return storedStepCount(list_); }

    // Inserts `step` before entry `pos` (0 .. size) at the level of the entry
    // it lands before (level 0 at the end). A block head comes with its
    // markers: an Else (Status Test) and an end marker. Throws 21255 when the
    // macro is full. Returns the index of the inserted step.
    std::size_t insert(std::size_t pos, EditStep step);

    // Inserts copies of list entries (a selection that may hold whole
    // blocks; levels are taken relative to its first entry). Throws 21256
    // when the stored steps would exceed the limit.
    void insertCopy(std::size_t pos, const EditList& entries);

    // Deletes entry `index`; a block head deletes its block up to and
    // including its end marker. False (the editor beeps) for a marker.
    bool remove(std::size_t index);

    // "Command from Library": 21255 when full, otherwise the function is
    // fetched from `source` and checked (see codeObjectFromLibrary), and the
    // step is inserted at `pos`. Throws MessageError 0 when the function is
    // not in the library.
    std::size_t addLibraryCommand(std::size_t pos, const LibraryCodeSource& source, const LibraryKey& key, int port);

    // Sets or clears the "repeat while button is pressed" property of the
    // library step at `index`. Setting it on a top-level step while another
    // library step has it asks 21259: Yes moves the property, No leaves this
    // step without it, Cancel changes nothing.
    PropertyResult setRepeatWhilePressed(std::size_t index, bool on, const RepeatConflictQuestion& ask);

    // The checks of closing with OK, in order; each finding is asked. True
    // when the editor may close (no finding, or a finding answered "keep the
    // macro as it is"), false to return to the editor. A macro the controller
    // cannot hold (`fits`) is not a question: its error is thrown, and the
    // editor stays open.
    bool checkOnClose(const CloseQuestion& ask, const MacroFitCheck& fits) const;

    // The stored macro of the list.
    Macro toMacro() const { return macroFromEditList(list_); }

private:
    EditList list_;
    int limit_;
};

}  // namespace kv::model
