/*
 * Holds the compiler's user-facing message texts and turns message ids into MessageError values.
 * This table and the macro editor's texts are merged into one StringTable on first use. Every
 * helper below looks ids up through that shared table, so an id resolves the same way wherever the
 * error is raised.
 */
#include "compiler/Messages.h"

#include "model/MacroMessages.h"

namespace kv::compiler {
namespace {

// Each entry pairs an id with a severity and a template whose %d, %s and %04X placeholders are
// matched by the values passed with the id; kMsgRebuildMacro, for example, takes two numbers and
// then a string.
constexpr MessageText kTexts[] = {
    {kMsgAllPagesEmpty, MessageKind::Error, "All pages are empty."},
    {kMsgArchiveDoesNotFit, MessageKind::Information,
     "The data in this file is too large to allow it to be completely stored in the remote.  The remote "
     "WILL BE fully functional, but it will NOT be possible to fully download the programming back from "
     "the device.  Be sure to keep a copy of your file on disk in case you need to modify it further."},
    {kMsgMacroTooLong, MessageKind::Warning,
     "This macro needs %d controller instructions, but a macro can hold at most 255.  Remove some steps or "
     "blocks from the macro."},
    {kMsgLoopsTooDeep, MessageKind::Warning,
     "This macro nests %d counted Repeat Steps blocks inside each other, but at most 6 can be nested.  Move "
     "some of the repeated steps out of the inner blocks."},
    {kMsgBanksFull, MessageKind::Error, kAllBanksFull},
    {kMsgCannotReadBack, MessageKind::Error, "The design stored in the device cannot be read back: %s."},
    {kMsgCannotWrite, MessageKind::Error, "cannot write %s"},
    {kMsgCannotCreateFolder, MessageKind::Error, "cannot create the folder %s"},
    {kMsgDigestFailed, MessageKind::Error, "SHA-1 digest failed"},
    {kMsgCompressFailed, MessageKind::Error, "compression of the receive-back archive failed"},
    {kMsgRebuildGeneralData, MessageKind::Error,
     "The design cannot be rebuilt from the device's memory: its general data block %s."},
    {kMsgRebuildBank, MessageKind::Error, "The design cannot be rebuilt from the device's memory: bank %d %s."},
    {kMsgRebuildButton, MessageKind::Error,
     "The design cannot be rebuilt from the device's memory: button record %d of table %d %s."},
    {kMsgRebuildMacro, MessageKind::Error,
     "The design cannot be rebuilt from the device's memory: the macro at %d.%04X %s."},
    {kMsgRebuildIrCode, MessageKind::Error,
     "The design cannot be rebuilt from the device's memory: the IR code at %d.%04X %s."},
};

}  // namespace

std::span<const MessageText> compilerMessageTexts() { return kTexts; }

// The function-local static is built once, on the first call, and C++ runs that initialisation
// only once even if threads reach it together; every later call returns the same table.
const StringTable& compilerMessages() {
    // The code checks (21550, 21551) are the macro editor's own.
    static const StringTable table({compilerMessageTexts(), model::macroMessageTexts()});
    return table;
}

std::string messageText(int id) {
    const MessageText* e = compilerMessages().find(id);
    // An unknown id gives an empty string rather than throwing.
    return e ? std::string(e->text) : std::string();
}

// The error is returned, not thrown: callers throw it or keep it, as PrepareTransfer does with its
// notice.
MessageError messageError(int id, std::vector<MessageArg> values, std::string cause) {
    return MessageError(compilerMessages(), Message(id, std::move(values), std::move(cause)));
}

// The instruction count goes into the message as given, without clamping.
MessageError macroTooLongError(int instructions) {
    return MessageError(compilerMessages(), Message(kMsgMacroTooLong, {instructions}));
}

MessageError loopsTooDeepError(int depth) { return MessageError(compilerMessages(), Message(kMsgLoopsTooDeep, {depth})); }

}  // namespace kv::compiler
