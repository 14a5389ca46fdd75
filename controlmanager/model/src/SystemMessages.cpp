/*
 * Holds a fixed table of numbered system message texts, each with its kind, and offers lookups
 * built on it. The table is exposed as a span and wrapped once in a shared StringTable. Every
 * lookup goes through systemMessages(): systemMessageText returns the raw text, systemMessage
 * fills its %s from one argument, and systemError builds a MessageError from the id. An id missing
 * from the table gives an empty text rather than a failure.
 */
#include "model/SystemMessages.h"

namespace kv::model {
namespace {

// Failures to read or write a file show the stop icon; 21020 and 21162 ask
// Yes/No, 21164 Yes/No/Cancel; a paste that cannot be made shows the
// exclamation icon.
constexpr MessageText kTexts[] = {
    {kMsgUnableToRead, MessageKind::Error, "Unable to read file"},
    {kMsgUnrecoverableInFile, MessageKind::Error, "Unrecoverable error detected in file"},
    {kMsgFileCorrupted, MessageKind::Error, "Unable to open because file is corrupted"},
    {kMsgCannotAddDevice, MessageKind::Warning, "This device cannot be added to the current system."},
    {kMsgConvertOldFile, MessageKind::Question,
     "This file was created in an older version of %s.  Would you like to convert it so it can be "
     "opened with this version?  Once the file is converted, you will no longer be able to open it "
     "with the older version."},
    {kMsgErrorWriting, MessageKind::Error,
     "Unrecoverable error while writing file.  The disk may be full or write-protected."},
    {kMsgUnableToCreate, MessageKind::Error, "Unable to create file.  The disk may be full or write-protected."},
    {kMsgCantPasteOtherType, MessageKind::Warning, "Can't paste %s buttons onto a %s page."},
    {kMsgMultipleButtons, MessageKind::Warning,
     "There are multiple buttons on the clipboard.  Please copy a single button to the clipboard and try this "
     "command again."},
    {kMsgNoMacroOnClipboard, MessageKind::Warning, "There is no Macro available on the clipboard."},
    {kMsgConfirmDeleteDevice, MessageKind::Question,
     "This command will delete the entire device named:\n\n%s\n\nAre you sure?"},
    {kMsgPasteZoneSetup, MessageKind::Question, "Do you want to paste the Zone setup with this keypad?"},
};

}  // namespace

std::span<const MessageText> systemMessageTexts() { return kTexts; }

const StringTable& systemMessages() {
    // A function-local static, so the StringTable is built on the first call only and every later
    // call returns the same object.
    static const StringTable table({systemMessageTexts()});
    return table;
}

std::string systemMessageText(int id) {
    const MessageText* e = systemMessages().find(id);
    // An unknown id returns an empty string, so systemMessage then fills an empty text.
    return e ? std::string(e->text) : std::string();
}

std::string systemMessage(int id, const std::string& arg) {
    return fillMessage(systemMessageText(id), {MessageArg(arg)});
}

MessageError systemError(int id, const std::string& arg) {
    const MessageText* e = systemMessages().find(id);
    // Only a text that contains %s gets the argument. For example, kMsgConfirmDeleteDevice carries
    // the device name, while kMsgMultipleButtons and any unknown id carry no arguments at all.
    const bool takesValue = e && e->text.find("%s") != std::string_view::npos;
    // The error is given the shared table together with the id and its arguments, so its text is
    // resolved from the same entries that the lookups above use.
    return MessageError(systemMessages(),
                        Message(id, takesValue ? std::vector<MessageArg>{arg} : std::vector<MessageArg>{}));
}

}  // namespace kv::model
