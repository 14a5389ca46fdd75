/*
 * Holds mzatool's own message texts, each with its number, kind and printf-style text, and builds
 * string tables from them. toolMessages covers these texts alone, and toolError uses it to make a
 * MessageError. programMessages combines them with the tools library's texts and those of each
 * core module.
 */
#include "Messages.h"

namespace kv::mzatool {
namespace {

// Each text's placeholders take the values in the order listed beside its number in Messages.h:
// kMsgNoSuchSlot takes the slot as %d, then the group as %s.
constexpr MessageText kTexts[] = {
    {kMsgCannotRead, MessageKind::Error, "cannot read %s"},
    {kMsgCannotWrite, MessageKind::Error, "cannot write %s"},
    {kMsgCannotCreateFolder, MessageKind::Error, "cannot create the folder %s"},
    {kMsgDesignOfOtherType, MessageKind::Error, "the design in %s is for a device of type %d, not %s (%d)"},
    {kMsgNoSuchSlot, MessageKind::Error, "the device has no slot %d in \"%s\""},
    {kMsgNotHexDigit, MessageKind::Error, "%s at character %d is not a hexadecimal digit"},
    {kMsgOddHexDigits, MessageKind::Error,
     "the byte ending at character %d has one hexadecimal digit; a byte takes two"},
    {kMsgFileExists, MessageKind::Error, "%s exists (--force replaces it)"},
    {kMsgStreamOfOtherType, MessageKind::Error,
     "the stream in %s is a device of type %d, but slot %d holds a device of type %d"},
    {kMsgNoSlotInGroup, MessageKind::Error, "the device has no slot %s in group %s"},
    {kMsgSlotHasNoMacro, MessageKind::Error, "slot %s of group %s has no macro"},
};

}  // namespace

std::span<const MessageText> toolMessageTexts() { return kTexts; }

const StringTable& toolMessages() {
    // A function-local static, built on the first call and shared after it.
    static const StringTable table({toolMessageTexts()});
    return table;
}

// The cause travels inside the Message beside the values; with the defaults the message has no
// values and an empty cause.
MessageError toolError(int id, std::vector<MessageArg> values, std::string cause) {
    return MessageError(toolMessages(), Message(id, std::move(values), std::move(cause)));
}

}  // namespace kv::mzatool

#include "base/Message.h"
#include "comms/Messages.h"
#include "compiler/Messages.h"
#include "desktop/Messages.h"
#include "ircode/Messages.h"
#include "libaccess/Messages.h"
#include "model/DeviceMessages.h"
#include "model/MacroMessages.h"
#include "model/MacroText.h"
#include "model/ModelMessages.h"
#include "model/SystemMessages.h"
#include "platform/Messages.h"
#include "reports/ReportMessages.h"
#include "tools/Messages.h"

namespace kv::mzatool {

// Combines twenty text spans, the tool's own first, so one table answers any number the program's
// modules may raise, base texts included.
const StringTable& programMessages() {
    static const StringTable table({toolMessageTexts(), tools::toolMessageTexts(), model::modelMessageTexts(),
                                    model::systemMessageTexts(), model::macroMessageTexts(),
                                    model::deviceMessageTexts(), model::macroTextMessageTexts(),
                                    compiler::compilerMessageTexts(), comms::commsMessageTexts(),
                                    comms::serialLinkMessageTexts(), comms::usbMessageTexts(),
                                    comms::transferMessageTexts(),
                                    platform::platformMessageTexts(), platform::serialPortMessageTexts(),
                                    platform::hidMessageTexts(),
                                    desktop::desktopMessageTexts(), ircode::ircodeMessageTexts(),
                                    libaccess::libaccessMessageTexts(), reports::reportMessageTexts(),
                                    baseMessageTexts()});
    return table;
}

}  // namespace kv::mzatool
