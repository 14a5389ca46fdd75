/*
 * Builds the model layer's message catalogue. A constant table pairs each model message id with
 * its kind, error or warning, and a text whose %d and %s mark where the arguments go.
 * modelMessages joins that table with the system, macro, device and macro-text tables into one
 * StringTable, built on first use. modelError turns an id, its arguments and a cause into a
 * MessageError looked up in that joined table, so an id from any of the five lists can be raised
 * through it.
 */
#include "model/ModelMessages.h"

#include "model/MacroText.h"

#include "model/DeviceMessages.h"
#include "model/MacroMessages.h"
#include "model/SystemMessages.h"

namespace kv::model {
namespace {

// A damaged stream or a refused edit stops the operation: the stop icon.
constexpr MessageText kTexts[] = {
    {kMsgStreamError + 0, MessageKind::Error, "stream error 0: write on a loading archive"},
    {kMsgStreamError + 1, MessageKind::Error, "stream error 1: read on a storing archive"},
    {kMsgStreamError + 3, MessageKind::Error, "stream error 3: the stream's read failed"},
    {kMsgStreamError + 4, MessageKind::Error, "stream error 4: the stream's write failed"},
    {kMsgStreamError + 5, MessageKind::Error, "stream error 5: the stream's seek failed"},
    {kMsgStreamError + 6, MessageKind::Error, "stream error 6: value read under a tag of another size class"},
    {kMsgStreamError + 7, MessageKind::Error, "stream error 7: value written under a tag of another size class"},
    {kMsgSlotHoldsNoDevice, MessageKind::Error, "slot %d holds no device"},
    {kMsgFileReadOnly, MessageKind::Error, "The file %s is read-only: it can be read but not changed."},
    {kMsgSlotOutsideSystem, MessageKind::Error, "slot %d is not in the system (it has %d slots)"},
    {kMsgDeviceTypeNotOpened, MessageKind::Error,
     "the device in slot %d is of type %d, which this program does not open"},
    {kMsgNewDeviceNeedsName, MessageKind::Error, "a new device needs a name"},
    {kMsgDeviceNotOpen, MessageKind::Error, "The device of slot %d is not open."},
    {kMsgValueOutOfRange, MessageKind::Error, "%s must be from %d to %d, not %d."},
    {kMsgTextTooLong, MessageKind::Error, "%s is longer than %d characters."},
    {kMsgNoSuchGroup, MessageKind::Error, "The device has no group \"%s\"."},
    {kMsgNoSuchSlot, MessageKind::Error, "The device has no %s."},
    {kMsgNoSuchAddress, MessageKind::Error, "There is no %s on a device."},
    {kMsgSlotExists, MessageKind::Error, "The device already has %s."},
    {kMsgSlotMovesInGroup, MessageKind::Error, "A slot moves only within its group."},
    {kMsgClipboardDamaged, MessageKind::Warning,
     "The clipboard data cannot be pasted: it is damaged or was not copied by this program."},
    {kMsgNothingToCopy, MessageKind::Warning, "There is no macro on %s to copy."},
    {kMsgMacroNeedsButton, MessageKind::Warning, "A macro on the clipboard is pasted onto one button."},
    // The warning before buttons are pasted (a Yes/No box with "Don't show
    // this message next time."); its text is the program's, typing included.
    {kMsgPasteWarning, MessageKind::Warning,
     "The selection being pasted contains one or more keypad buttons.  The buttons on the clipboard will "
     "immediately overwrite any button properties, commands and/or macros on the correspoinding buttons.  Do you "
     "still want to paste the buttons?"},
    {kMsgFunctionHasNoCode, MessageKind::Error, "This function has no code."},
    {kMsgOutputPort, MessageKind::Error, "output port must be 1-6, not %d"},
    {kMsgLibraryStepNoCode, MessageKind::Error, "a library step has no code"},
    {kMsgRs232Invalid, MessageKind::Error, "an RS-232 string whose baud rate or byte count is not valid"},
    {kMsgFunctionNotInLibrary, MessageKind::Error,
     "The function \"%s\" of %s / %s / %s is not in the command library."},
    {kMsgMarkerAlone, MessageKind::Error, "markers come with their block"},
    {kMsgNotLibraryStep, MessageKind::Error, "not a library step"},
    {kMsgMacroOverCapacity, MessageKind::Error, "macro holds more than %d steps"},
    {kMsgCannotOpenFile, MessageKind::Error, "cannot open %s"},
};

}  // namespace

// Returns a view over the whole constant array, so callers read every entry without copying it.
std::span<const MessageText> modelMessageTexts() { return kTexts; }

const StringTable& modelMessages() {
    // As a function-local static, the table is built once on the first call, with its
    // initialisation made thread-safe by the language. Every later caller then shares it. The
    // model texts come first, followed by the system, macro, device and macro-text texts.
    static const StringTable table(
        {modelMessageTexts(), systemMessageTexts(), macroMessageTexts(), deviceMessageTexts(), macroTextMessageTexts()});
    return table;
}

// The arguments and the cause are moved into the Message, so temporaries passed in are handed
// over. Nothing here checks the id against the table.
MessageError modelError(int id, std::vector<MessageArg> values, std::string cause) {
    return MessageError(modelMessages(), Message(id, std::move(values), std::move(cause)));
}

}  // namespace kv::model
