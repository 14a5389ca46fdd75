/*
 * Defines the macro editor's own message texts, each an id with a warning kind and a printf-style
 * format. editorMessages() combines them with the model's and the desktop's texts into one string
 * table, which the panes use when they throw validation errors.
 */
#include "designer/macroeditor/MacroEditorMessages.h"

#include "base/Message.h"
#include "desktop/Messages.h"
#include "model/ModelMessages.h"

namespace kv::designer::macroeditor {
namespace {

// The %s and %d placeholders are filled from the Message arguments; kMsgDelayRange, for example,
// receives the two range ends that formatDelay produces in the panes.
constexpr MessageText kTexts[] = {
    {kMsgLibraryNotCompatible, MessageKind::Warning,
     "This command library is not compatible with the current device type."},
    {kMsgCannotOpenLibrary, MessageKind::Warning, "Unable to open command library."},
    {kMsgNoInfraredCommands, MessageKind::Warning, "This library does not contain any Infrared commands."},
    {kMsgNoRs232Commands, MessageKind::Warning, "This library does not contain any RS-232 commands."},

    {kMsgDelayRange, MessageKind::Warning, "The delay must be a time between %s and %s seconds."},
    {kMsgDirectByte, MessageKind::Warning, "Byte %d must be one or two hexadecimal digits (00 to FF)."},
    {kMsgRepeatCount, MessageKind::Warning, "The number of times must be between %d and %d."},
    {kMsgRs232Empty, MessageKind::Warning, "The RS-232 string is empty."},
    {kMsgRs232Format, MessageKind::Warning, "Choose a baud rate and a format from the lists."},
    {kMsgUnknownCondition, MessageKind::Warning, "Condition %d is not one the controller can test."},
    {kMsgInternalChoice, MessageKind::Warning, "Choose a function, a unit, a zone and a value from the lists."},
    {kMsgMinimumRepeats, MessageKind::Warning, "The minimum number of repeats must be between 0 and %d."},
    {kMsgIrPort, MessageKind::Warning, "Choose an IR output port from 1 to 4."},
    {kMsgNotEditable, MessageKind::Warning, "This step has no values to edit."},
};

}  // namespace

// The span refers to the static array, so it stays valid for the life of the program.
std::span<const MessageText> macroEditorMessageTexts() { return kTexts; }

const StringTable& editorMessages() {
    // Built once, on the first call, as a function-local static, whose initialisation C++ makes
    // thread-safe; the editor's own texts are listed first.
    static const StringTable table(
        {macroEditorMessageTexts(), model::modelMessageTexts(), desktop::desktopMessageTexts()});
    return table;
}

}  // namespace kv::designer::macroeditor
