/*
 * Holds the macro editor's message texts in one constant table, with each entry giving an id, a
 * kind and the text. A StringTable built from that table on first use answers lookups by id. The
 * fill and error helpers put string arguments into the %s, %d and %c placeholders, either directly
 * through fillMessage or inside a MessageError. The rule code and the editor report problems
 * through these ids. An id missing from the table falls back to empty text instead of failing.
 */
#include "model/MacroMessages.h"

namespace kv::model {
namespace {

// Warnings show the exclamation icon; 21259 asks Yes/No/Cancel; the closing
// checks of the editor (21260-21266) ask OK/Cancel under the exclamation icon.
constexpr MessageText kTexts[] = {
    {kMsgMacroFull, MessageKind::Warning, "The macro is full."},
    {kMsgNotEnoughFreeSteps, MessageKind::Warning, "There are not enough free steps available to complete the copy."},
    {kMsgRepeatPropertyTaken, MessageKind::Question,
     "Only one command per macro can have its \"Repeat while button is pressed\" property set.  "
     "The command \"%s / %s\" in this macro is already set to repeat.  Do you wish to remove the repeat "
     "property from that code and assign it to this one?"},
    {kMsgToggleNested, MessageKind::Warning,
     "Toggle code steps should not be nested together.\n\nClick OK to return to the Macro Editor and fix "
     "this problem.\nClick CANCEL to leave the macro as it is."},
    {kMsgToggleNeedsTwoCodes, MessageKind::Warning,
     "Toggle code steps should have exactly two IR codes within them.\n\nClick OK to return to the Macro "
     "Editor and fix this problem\nClick CANCEL to leave the macro as it is."},
    {kMsgToggleOnlyIrCodes, MessageKind::Warning,
     "Toggle code steps only work with IR codes.\n\nClick OK to return to the Macro Editor and fix this "
     "problem\nClick CANCEL to leave the macro as it is."},
    {kMsgStopFollowedByCommands, MessageKind::Warning,
     "This macro contains one or more Stop Macro steps followed by other commands.  The commands "
     "following the Stop Macro step(s) will never be executed.\n\nClick OK to return to the Macro Editor "
     "and fix this problem\nClick CANCEL to leave the macro as it is."},
    {kMsgStopAtEnd, MessageKind::Warning,
     "This macro contains a Stop Macro at the very end of the macro.  A Stop Macro step is not needed "
     "here, the macro automatically stops when it reaches the end.\n\nClick OK to return to the Macro "
     "Editor and fix this problem\nClick CANCEL to leave the macro as it is."},
    {kMsgRs232BadHexEscape, MessageKind::Warning,
     R"(An invalid character was found in a hexadecimal escape sequence.  Hexadecimal escapes must be of the form: \xHH where H a digit from 0-9 or A-F.  If you meant to use a normal backslash in your string, you must use two backslashes ( \\ ).)"},
    {kMsgRs232BadDecimalEscape, MessageKind::Warning,
     R"(An invalid character was found in a decimal escape sequence.  Decimal escapes must be of the form: \dNNN where N a digit from 0-9.  This number must be padded with leading zeros if there are less than three digits.  If you meant to use a normal backslash in your string, you must use two backslashes ( \\ ).)"},
    {kMsgRs232UnknownEscape, MessageKind::Warning,
     R"(The invalid escape sequence \%c was detected.  Consult the user's manual or help for a list of valid escape sequences.  If you meant to use a normal backslash, you must type it twice ( \\ ).)"},
    {kMsgRs232TooLong, MessageKind::Warning,
     "This RS-232 string is too long.  The maximum length of a single string is %d bytes.  If you need "
     "more than that, you can send multiple RS-232 strings using the macro editor."},
    {kMsgRs232DecimalTooLarge, MessageKind::Warning,
     R"(The number following the \d escape sequence in this string is too large.  The number must be between 000 and 255.)"},
    {kMsgIrCodeUnknownFormat, MessageKind::Warning, "This IR code is in an unknown format."},
    {kMsgIrCodeCorrupted, MessageKind::Warning,
     "This IR code is corrupted.  Please re-learn it with the ZO Redurad Avozare."},
};

}  // namespace

// The span views the static array, so it stays valid for the whole run of the program.
std::span<const MessageText> macroMessageTexts() { return kTexts; }

const StringTable& macroMessages() {
    // The function-local static is built once, on the first call, and every later caller gets the
    // same table.
    static const StringTable table({macroMessageTexts()});
    return table;
}

std::string macroMessageText(int id) {
    // find returns null for an id not in the table.
    const MessageText* e = macroMessages().find(id);
    // An unknown id gives an empty string rather than an error, so filling it produces an empty
    // message.
    return e ? std::string(e->text) : std::string();
}

std::string fillMacroMessage(int id, std::initializer_list<std::string_view> args) {
    // Every argument arrives as text. A %d placeholder, such as the RS-232 length limit, is given
    // the number already turned into a string by the caller, as checkLibraryStep does with
    // std::to_string.
    std::vector<MessageArg> values(args.begin(), args.end());
    return fillMessage(macroMessageText(id), values);
}

MessageError macroMessageError(int id, std::initializer_list<std::string_view> args) {
    // The error is tied to this same table and keeps the id and the argument values, so whoever
    // catches it can look the text up in this table and fill it.
    return MessageError(macroMessages(), Message(id, std::vector<MessageArg>(args.begin(), args.end())));
}

}  // namespace kv::model
